// All listed screenshots, oldest first, grouped by day; a click selects one.
import { useEffect, useRef } from "react";
import { timeOfIso } from "../shell/chartTime";
import { fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, ScrollX } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import type { ScreenshotRecord } from "./api";
import { dayDate, filmstripGroups, relativeDay } from "./timelineView";

export interface FilmstripProps {
  items: readonly ScreenshotRecord[];
  selectedId: number | null;
  onSelect: (id: number) => void;
}

export function Filmstrip({ items, selectedId, onSelect }: FilmstripProps) {
  const { t } = useT();
  const strip = useRef<HTMLDivElement>(null);

  // The selected tile comes into view by the nearest edge; only the strip scrolls, never the page.
  useEffect(() => {
    const box = strip.current;
    const tile = selectedId === null ? null : box?.querySelector<HTMLElement>(`[data-tile="${selectedId}"]`);
    if (!box || !tile) return;
    const left = tile.getBoundingClientRect().left - box.getBoundingClientRect().left + box.scrollLeft;
    const right = left + tile.offsetWidth;
    const target = left < box.scrollLeft ? left - 12 : right > box.scrollLeft + box.clientWidth ? right - box.clientWidth + 12 : null;
    if (target !== null) box.scrollTo?.({ left: target, behavior: "smooth" });
  }, [selectedId, items]);

  const now = new Date();
  return (
    <ScrollX ref={strip} frameClassName="rounded-xl border border-line bg-surface" className="flex gap-3 p-3" data-filmstrip="">
      {filmstripGroups(items).map((group, i) => {
        const weekday = fmtWeekdayDate(dayDate(group.day)).toUpperCase();
        const relative = relativeDay(group.day, now);
        const heading = relative ? `${t(relative === "today" ? "timeline.today" : "timeline.yesterday")} · ${weekday}` : weekday;
        return (
          <div key={group.day} className={cx("flex shrink-0 flex-col gap-1.5", i > 0 && "border-l border-line pl-3")} data-day={group.day}>
            <p className="text-[11px] font-semibold tracking-wide text-fg-muted">{heading}</p>
            <div className="flex gap-2">
              {group.shots.map((shot) => (
                <button
                  key={shot.id}
                  type="button"
                  title={shot.note ?? undefined}
                  onClick={() => onSelect(shot.id)}
                  aria-pressed={shot.id === selectedId}
                  data-tile={shot.id}
                  className={cx(
                    "flex shrink-0 flex-col gap-1 rounded-lg border p-1 text-left",
                    shot.id === selectedId ? "border-primary bg-primary/10" : "border-transparent hover:bg-hover",
                  )}
                >
                  <img src={shot.url} alt="" loading="lazy" className="h-[70px] w-[116px] rounded bg-elevated object-contain" />
                  <span className="flex items-center justify-between gap-1 px-0.5 text-[11px]">
                    <span className="tabular-nums">{timeOfIso(shot.chartTime)}</span>
                    <Badge>{shot.timeframe}</Badge>
                  </span>
                </button>
              ))}
            </div>
          </div>
        );
      })}
    </ScrollX>
  );
}
