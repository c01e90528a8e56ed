// The calendar of the last twelve months of trading days (Monday to Friday);
// a day with trades opens the journal on that day.
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { ScrollX, Segmented } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { dailyStats, type DayStats } from "./checklist";
import {
  cellDate,
  cellOpacity,
  CELL_PX,
  dayKey,
  dayTone,
  fullDateText,
  GRID_WIDTH_PX,
  HEATMAP_DAYS,
  HEATMAP_WEEKS,
  heatmapStart,
  heatmapSummary,
  LABEL_COLUMN_PX,
  monthLabels,
  PITCH_PX,
  tooltipPlace,
  weekdayLabels,
  type DayTone,
  type HeatmapMode,
} from "./dashboard";
import { TRADES_CHANGED_EVENT } from "./events";

const MODES: readonly HeatmapMode[] = ["result", "plan"];
const TONE_COLOURS: Record<DayTone, string> = { win: "bg-bull", loss: "bg-bear", even: "bg-fg-muted" };
const MONTH_ROW_PX = 22;
const WEEKS_WIDTH_PX = GRID_WIDTH_PX - LABEL_COLUMN_PX;

function Square({ className, opacity }: { className: string; opacity?: number }) {
  return <span className={cx("inline-block h-3 w-3 rounded-[3px]", className)} style={opacity === undefined ? undefined : { opacity }} />;
}

export function ActivityHeatmap({ symbol }: { symbol: string | null }) {
  const { t, tn, locale } = useT();
  const navigate = useNavigate();
  const [mode, setMode] = useState<HeatmapMode>("result");
  const [rows, setRows] = useState<Map<string, DayStats>>(new Map());
  const [hovered, setHovered] = useState<{ c: number; r: number } | null>(null);
  const loads = useRef(0);
  const scroller = useRef<HTMLDivElement>(null);

  // In a card narrower than the year, the latest weeks are the ones in view, and stay so as the
  // card changes width: the box keeps its distance from the end, which only the trader's own
  // scrolling changes. The page may still be hidden behind its skeleton (no size, nothing to
  // scroll): the scroll waits until the calendar is laid out.
  const fromEnd = useRef(0);
  const placed = useRef<number | null>(null);
  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const observer = new ResizeObserver(() => {
      if (box.clientWidth === 0) return;
      box.scrollLeft = box.scrollWidth - box.clientWidth - fromEnd.current;
      placed.current = box.scrollLeft;
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);
  const onScroll = () => {
    const box = scroller.current;
    if (!box || box.clientWidth === 0) return;
    // The scroll that placing the box made is not the trader's.
    if (box.scrollLeft !== placed.current) fromEnd.current = Math.max(0, box.scrollWidth - box.clientWidth - box.scrollLeft);
    placed.current = null;
  };

  const now = new Date();
  const today = dayKey(now);
  const start = heatmapStart(now);
  const startKey = dayKey(start);

  useEffect(() => {
    let live = true;
    const load = () => {
      // Overlapping loads: only the newest may set the rows.
      const seq = ++loads.current;
      dailyStats(symbol, startKey).then(
        (found) => {
          if (live && seq === loads.current) setRows(new Map(found.map((row) => [row.day, row])));
        },
        (error) => console.error("Failed to load trading activity", error),
      );
    };
    load();
    window.addEventListener(TRADES_CHANGED_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(TRADES_CHANGED_EVENT, load);
    };
  }, [symbol, startKey]);

  // The start only moves once a week; labels follow it and the language.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const months = useMemo(() => monthLabels(start, locale), [startKey, locale]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const weekdays = useMemo(() => weekdayLabels(start, locale), [startKey, locale]);

  const ordered = [...rows.values()].sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
  const summary = heatmapSummary(ordered, mode);
  const summaryLine = [
    tn("activity.days", summary.days),
    tn("dashboard.trades", summary.trades),
    tn(mode === "result" ? "activity.streak" : "activity.planStreak", summary.streak),
  ].join(" · ");

  const hoveredDate = hovered ? cellDate(start, hovered.c, hovered.r) : null;
  const hoveredKey = hoveredDate ? dayKey(hoveredDate) : null;
  const tooltip =
    hovered && hoveredDate && hoveredKey !== null && hoveredKey <= today
      ? { place: tooltipPlace(hovered.c, hovered.r), title: fullDateText(hoveredDate, locale), row: rows.get(hoveredKey) }
      : null;

  return (
    <section className="rounded-xl border border-line bg-surface p-5" data-testid="activity-heatmap">
      <header className="mb-4 flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-[15px] font-semibold">{t("activity.title")}</h2>
          <p className="mt-0.5 text-[12px] text-fg-secondary" data-testid="activity-summary">
            {summaryLine}
          </p>
        </div>
        <Segmented
          label={t("activity.title")}
          options={MODES}
          value={mode}
          format={(value) => t(`activity.mode.${value}`)}
          onChange={setMode}
        />
        <span className="self-center rounded-md bg-elevated px-2 py-1 text-[11px] font-semibold text-fg-secondary">
          {t("activity.range")}
        </span>
      </header>
      {/* The weekday names stay put; the weeks scroll. The scrolling box is a whole number of
          weeks wide, so that the latest weeks in view start on a whole column. */}
      <div className="flex">
        <div className="shrink-0" style={{ width: LABEL_COLUMN_PX, paddingTop: MONTH_ROW_PX }} aria-hidden="true">
          {weekdays.map((label, r) => (
            <div key={r} className="text-[11px] leading-4 text-fg-muted" style={{ height: PITCH_PX }}>
              {label}
            </div>
          ))}
        </div>
        <ScrollX
          ref={scroller}
          onScroll={onScroll}
          frameStyle={{ flex: "none", width: `calc(${CELL_PX}px + round(down, 100% - ${LABEL_COLUMN_PX + CELL_PX}px, ${PITCH_PX}px))` }}
        >
          <div className="relative" style={{ width: WEEKS_WIDTH_PX }} onMouseLeave={() => setHovered(null)}>
            <div className="relative" style={{ height: MONTH_ROW_PX }} aria-hidden="true">
              {months.map((label, c) =>
                label === null ? null : (
                  // Starts at its column and may run over the next ones.
                  <span key={c} className="absolute top-0 whitespace-nowrap text-[11px] text-fg-muted" style={{ left: c * PITCH_PX }}>
                    {label}
                  </span>
                ),
              )}
            </div>
            {Array.from({ length: HEATMAP_DAYS }, (_, r) => (
              <div key={r} className="flex" style={{ height: PITCH_PX, columnGap: PITCH_PX - CELL_PX }}>
                {Array.from({ length: HEATMAP_WEEKS }, (_, c) => {
                  const date = cellDate(start, c, r);
                  const key = dayKey(date);
                  const row = rows.get(key);
                  const future = key > today;
                  const tone = row ? dayTone(row, mode) : null;
                  return (
                    <button
                      key={c}
                      type="button"
                      data-day={key}
                      aria-label={fullDateText(date, locale)}
                      aria-disabled={row ? undefined : true}
                      aria-hidden={future || undefined}
                      tabIndex={row && !future ? 0 : -1}
                      onMouseEnter={() => setHovered({ c, r })}
                      onClick={() => {
                        if (row && !future) navigate("/journal", { state: { day: key } });
                      }}
                      className={cx(
                        "shrink-0 rounded-[3px]",
                        tone ? TONE_COLOURS[tone] : "bg-hover",
                        row && !future ? "cursor-pointer" : "cursor-default",
                        key === today && "ring-1 ring-fg ring-offset-1 ring-offset-surface",
                      )}
                      // A day after today is transparent rather than hidden, so that the pointer
                      // over it still counts (and hides the tooltip of the day it came from).
                      style={{
                        width: CELL_PX,
                        height: CELL_PX,
                        opacity: future ? 0 : row && tone ? cellOpacity(row, tone) : undefined,
                      }}
                    />
                  );
                })}
              </div>
            ))}
            {tooltip && (
              <div
                role="tooltip"
                className="pointer-events-none absolute z-10 whitespace-nowrap rounded-lg bg-fg px-2.5 py-1.5 text-[11px] text-app shadow-lg"
                style={{
                  // Placed from the calendar's left edge, weekday names included.
                  left: tooltip.place.left - LABEL_COLUMN_PX,
                  top: tooltip.place.top,
                  transform: `translate(${tooltip.place.shiftX * 100}%, ${tooltip.place.shiftY * 100}%)`,
                }}
              >
                <p className="font-semibold">{tooltip.title}</p>
                <p>
                  {tooltip.row
                    ? [
                        tn("dashboard.trades", tooltip.row.trades),
                        `${tooltip.row.wins}W ${tooltip.row.losses}L`,
                        tooltip.row.followed === tooltip.row.trades
                          ? t("activity.allFollowed")
                          : t("activity.someFollowed", { n: tooltip.row.followed, total: tooltip.row.trades }),
                      ].join(" · ")
                    : t("activity.noTrades")}
                </p>
              </div>
            )}
          </div>
        </ScrollX>
      </div>
      <footer className="mt-4 flex flex-wrap items-center gap-x-4 gap-y-2 text-[11px] text-fg-muted">
        <span className="min-w-0 flex-1">{t("activity.note")}</span>
        <span className="flex items-center gap-1.5">
          <Square className="bg-hover" />
          {t("activity.legend.none")}
        </span>
        {mode === "result" ? (
          <>
            <span className="flex items-center gap-1">
              {[0.35, 0.65, 1].map((o) => (
                <Square key={o} className="bg-bear" opacity={o} />
              ))}
              <span className="ml-0.5">{t("activity.legend.loss")}</span>
            </span>
            <span className="flex items-center gap-1.5">
              <Square className="bg-fg-muted" opacity={0.5} />
              {t("activity.legend.even")}
            </span>
            <span className="flex items-center gap-1">
              {[0.35, 0.65, 1].map((o) => (
                <Square key={o} className="bg-bull" opacity={o} />
              ))}
              <span className="ml-0.5">{t("activity.legend.win")}</span>
            </span>
          </>
        ) : (
          <>
            <span className="flex items-center gap-1.5">
              <Square className="bg-bear" />
              {t("activity.legend.broke")}
            </span>
            <span className="flex items-center gap-1.5">
              <Square className="bg-bull" />
              {t("activity.legend.onPlan")}
            </span>
          </>
        )}
      </footer>
    </section>
  );
}
