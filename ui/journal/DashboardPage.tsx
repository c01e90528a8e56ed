// The home page: how the trading goes (four figures and the activity
// calendar) and what is on today (screenshots, checklist, latest trades), with
// quick upload and Log Trade.
import { Check, ImagePlus, Plus, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { dayOfIso, parseLocalIso, timeOfIso, toLocalIso } from "../shell/chartTime";
import { fmtDate, fmtLongDate, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card, PageHeader, PageSkeleton } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { ALL_PAIRS, usePair } from "../shell/pairs";
import { listScreenshots, listTags, type ScreenshotRecord } from "../timeline/api";
import type { IncomingImage } from "../timeline/chartTimeGuess";
import { imageFromPaste } from "../timeline/incomingImage";
import { tagTone } from "../timeline/tags";
import { UploadModal } from "../timeline/UploadModal";
import { ActivityHeatmap } from "./ActivityHeatmap";
import { listTrades, type TradeRecord } from "./api";
import { dashboardStats, loadChecklistDraft, useStartTrade, type DashboardStats } from "./checklist";
import { dashboardTiles, marketState, shownDayShots } from "./dashboard";
import { DashboardTile } from "./DashboardTile";
import { useDailyLimits } from "./dailyLimits";
import { getSetting } from "./db";
import { RULES_CHANGED_EVENT } from "./events";
import { loadActiveRules, type RuleRecord } from "./rules";
import { useChecklistTicks } from "./useChecklistTicks";

const OUTCOME_TEXT: Record<string, { key: string; className: string }> = {
  WIN: { key: "outcome.win", className: "text-bull" },
  LOSS: { key: "outcome.loss", className: "text-bear" },
  BE: { key: "outcome.be", className: "text-fg-secondary" },
  OPEN: { key: "outcome.open", className: "text-fg-secondary" },
};

interface Loaded {
  stats: DashboardStats;
  dayShots: ScreenshotRecord[];
  recent: TradeRecord[];
  defaultTimeframe: string | null;
  tags: string[];
}

export function DashboardPage() {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const { active, ready } = usePair();
  const { start, busy } = useStartTrade();
  const limits = useDailyLimits();
  const symbol = active === ALL_PAIRS ? null : active;

  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [rules, setRules] = useState<RuleRecord[]>([]);
  const ticks = useChecklistTicks();
  const [upload, setUpload] = useState<{ image: IncomingImage | null } | null>(null);
  const [reloads, setReloads] = useState(0);
  const loads = useRef(0);

  const now = new Date();
  const today = dayOfIso(toLocalIso(now));

  useEffect(() => {
    if (!ready) return;
    let live = true;
    const seq = ++loads.current;
    Promise.all([
      dashboardStats(symbol),
      listScreenshots({ untilDay: today, timeframe: null, symbol, limit: 60 }),
      listTrades({ symbol, since: null }),
      loadActiveRules(),
      loadChecklistDraft(),
      getSetting("default_timeframe"),
      listTags(),
    ]).then(
      ([stats, shots, trades, activeRules, draft, timeframe, tags]) => {
        // A load that was overtaken, or whose page was left, changes nothing.
        if (!live || seq !== loads.current) return;
        const dayShots = shownDayShots(shots, today);
        setLoaded({ stats, dayShots, recent: trades.slice(0, 5), defaultTimeframe: timeframe || null, tags });
        setSelectedId(dayShots.length > 0 ? dayShots[dayShots.length - 1].id : null);
        setRules(activeRules);
        ticks.setLoaded(draft);
      },
      (error) => {
        console.error("Failed to load the dashboard", error);
        if (live) setLoadError(error);
      },
    );
    return () => {
      live = false;
    };
    // `ticks.setLoaded` is stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, symbol, today, reloads]);

  // Rules follow saves elsewhere and return to the window; the ticks stay.
  useEffect(() => {
    let live = true;
    const reloadRules = () => {
      loadActiveRules().then(
        (found) => live && setRules(found),
        (error) => console.error("Failed to reload the checklist rules", error),
      );
    };
    window.addEventListener(RULES_CHANGED_EVENT, reloadRules);
    window.addEventListener("focus", reloadRules);
    return () => {
      live = false;
      window.removeEventListener(RULES_CHANGED_EVENT, reloadRules);
      window.removeEventListener("focus", reloadRules);
    };
  }, []);

  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      const image = imageFromPaste(event.clipboardData);
      if (!image) return;
      event.preventDefault();
      setUpload({ image });
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, []);

  if (loaded === null) {
    // The first load failed: the route's error page tells it.
    if (loadError !== null) throw loadError;
    return <PageSkeleton layout="dashboard" />;
  }

  const state = marketState(now);
  const subtitle = `${fmtLongDate(now)} · ${state === "closed" ? t("dashboard.marketClosed") : t(`dashboard.session.${state}`)}`;
  const openUpload = () => setUpload({ image: null });
  const tiles = dashboardTiles(loaded.stats, limits, t, tn);

  return (
    <div className="flex flex-col gap-6">
      <PageHeader
        title={t("dashboard.title")}
        subtitle={subtitle}
        actions={
          <div className="flex gap-2">
            <Button icon={Upload} onClick={openUpload}>
              {t("timeline.upload")}
            </Button>
            <Button variant="primary" icon={Plus} loading={busy} onClick={start}>
              {t("journal.logTrade")}
            </Button>
          </div>
        }
      />
      <div className="grid grid-cols-4 gap-4">
        {tiles.map((tile) => (
          <DashboardTile key={tile.label} {...tile} />
        ))}
      </div>
      <ActivityHeatmap symbol={symbol} />
      {/* Too narrow for both side by side (a larger text size), the cards go under the timeline. */}
      <div className="flex min-h-[560px] flex-wrap items-stretch gap-5">
        <TimelineCard
          shots={loaded.dayShots}
          today={today}
          selectedId={selectedId}
          onSelect={setSelectedId}
          onUpload={openUpload}
          onOpen={(shot) => navigate("/timeline", { state: { focus: { id: shot.id, chartTime: shot.chartTime, symbol: shot.symbol } } })}
        />
        <div className="flex w-[400px] shrink-0 flex-col gap-5">
          <ChecklistCard rules={rules} checks={ticks.checks} onToggle={ticks.toggle} />
          <RecentJournalCard trades={loaded.recent} allPairs={symbol === null} />
        </div>
      </div>
      {upload && (
        <UploadModal
          image={upload.image}
          defaultTimeframe={loaded.defaultTimeframe ?? "H1"}
          tagSuggestions={loaded.tags}
          onImage={(image) => setUpload({ image })}
          onClose={() => setUpload(null)}
          onSaved={() => {
            setUpload(null);
            setReloads((n) => n + 1);
          }}
        />
      )}
    </div>
  );
}

function TimelineCard({
  shots,
  today,
  selectedId,
  onSelect,
  onUpload,
  onOpen,
}: {
  shots: ScreenshotRecord[];
  today: string;
  selectedId: number | null;
  onSelect: (id: number) => void;
  onUpload: () => void;
  onOpen: (shot: ScreenshotRecord) => void;
}) {
  const { t, tn } = useT();
  const first = shots[0];
  const isToday = !first || dayOfIso(first.chartTime) === today;
  const title = isToday
    ? t("dashboard.todaysTimeline")
    : t("dashboard.latestTimeline", { day: fmtWeekdayDate(parseLocalIso(first.chartTime)) });
  const selected = shots.find((shot) => shot.id === selectedId) ?? shots[shots.length - 1];
  const thumbnails = shots.slice(-4);
  const line = selected
    ? `${fmtDate(parseLocalIso(selected.chartTime))}, ${timeOfIso(selected.chartTime)}${selected.note ? ` — ${selected.note}` : ""}`
    : "";

  return (
    <Card
      title={title}
      action={shots.length > 0 ? <Badge>{tn("dashboard.screenshots", shots.length)}</Badge> : undefined}
      className="flex min-w-[420px] flex-[1_1_420px] flex-col"
    >
      {!selected ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
          <ImagePlus size={32} strokeWidth={1.5} className="text-primary" aria-hidden="true" />
          <p className="text-[15px] font-semibold">{t("dashboard.noShotsTitle")}</p>
          <p className="max-w-sm text-[13px] text-fg-secondary">{t("dashboard.noShotsBody")}</p>
          <Button variant="primary" icon={Upload} onClick={onUpload}>
            {t("timeline.upload")}
          </Button>
        </div>
      ) : (
        <div className="flex flex-1 flex-col gap-3">
          {/* As tall as a chart of its width, not as the row: in a box stretched to the cards beside
              it, the image would be centred far below the part of it in view. */}
          <button
            type="button"
            title={t("dashboard.openInTimeline")}
            onClick={() => onOpen(selected)}
            data-testid="dashboard-preview"
            className="relative flex aspect-video min-h-[240px] w-full items-center justify-center overflow-hidden rounded-lg bg-elevated"
          >
            <img
              src={selected.url}
              alt={t("timeline.chartAlt", { symbol: selected.symbol, tf: selected.timeframe, time: timeOfIso(selected.chartTime) })}
              className="absolute inset-0 h-full w-full object-contain"
            />
            <span className="absolute top-2 left-2 rounded-md bg-black/60 px-2 py-0.5 text-[11px] font-semibold text-white">
              {[selected.symbol, selected.timeframe, timeOfIso(selected.chartTime)].join(" · ")}
            </span>
          </button>
          <div className="flex min-w-0 flex-wrap items-center gap-2 text-[12px] text-fg-secondary">
            <span className="min-w-0 truncate" title={line}>
              {line}
            </span>
            {selected.tags.map((tag) => (
              <Badge key={tag} tone={tagTone(tag)}>
                {tag}
              </Badge>
            ))}
          </div>
          <div className="grid grid-cols-4 gap-3">
            {thumbnails.map((shot) => {
              const on = shot.id === selected.id;
              return (
                <button
                  key={shot.id}
                  type="button"
                  aria-pressed={on}
                  onClick={() => onSelect(shot.id)}
                  className={cx(
                    "flex min-w-0 flex-col gap-1 rounded-lg border p-1.5 text-left",
                    on ? "border-accent bg-elevated" : "border-line hover:bg-hover",
                  )}
                >
                  <img src={shot.url} alt="" loading="lazy" className="h-[84px] w-full rounded object-cover" />
                  <span className={cx("truncate text-[11px]", on ? "font-semibold" : "text-fg-secondary")}>
                    {`${timeOfIso(shot.chartTime)} · ${shot.timeframe}`}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      )}
    </Card>
  );
}

function ChecklistCard({
  rules,
  checks,
  onToggle,
}: {
  rules: RuleRecord[];
  checks: Record<string, boolean>;
  onToggle: (id: number) => void;
}) {
  const { t } = useT();
  const ticked = rules.filter((rule) => checks[rule.id] === true).length;
  return (
    <Card
      title={t("checklist.title")}
      action={rules.length > 0 ? <Badge>{`${ticked} / ${rules.length}`}</Badge> : undefined}
    >
      <div className="flex flex-col gap-2" data-testid="dashboard-checklist">
        {rules.length === 0 && <p className="text-[13px] text-fg-secondary">{t("checklist.noRules")}</p>}
        {rules.map((rule) => {
          const on = checks[rule.id] === true;
          return (
            <label
              key={rule.id}
              className={cx(
                "flex min-h-[46px] cursor-pointer items-center gap-3 rounded-lg border px-3 py-2",
                on ? "border-bull" : "border-line hover:bg-hover",
              )}
            >
              <input type="checkbox" className="peer sr-only" checked={on} onChange={() => onToggle(rule.id)} />
              <span
                aria-hidden="true"
                className={cx(
                  "flex h-5 w-5 shrink-0 items-center justify-center rounded-[5px] border-2 peer-focus-visible:ring-2 peer-focus-visible:ring-primary",
                  on ? "border-bull bg-bull text-white" : "border-line",
                )}
              >
                {on && <Check size={14} strokeWidth={3} />}
              </span>
              <span className={cx("min-w-0 flex-1 text-[13px]", on ? "text-fg" : "text-fg-secondary")}>{rule.text}</span>
              {!rule.required && <span className="text-[11px] text-fg-muted">{t("common.optional")}</span>}
            </label>
          );
        })}
      </div>
      <p className="mt-3 text-[12px] text-fg-muted">{t("dashboard.checklistNote")}</p>
    </Card>
  );
}

function RecentJournalCard({ trades, allPairs }: { trades: TradeRecord[]; allPairs: boolean }) {
  const { t } = useT();
  const navigate = useNavigate();
  return (
    <Card
      title={t("dashboard.recentJournal")}
      action={
        <Button size="xs" variant="ghost" onClick={() => navigate("/journal")}>
          {t("dashboard.viewAll")}
        </Button>
      }
    >
      {trades.length === 0 ? (
        <p className="text-[13px] text-fg-secondary">{t("dashboard.noTrades")}</p>
      ) : (
        <div className="flex flex-col gap-1" data-testid="recent-trades">
          {trades.map((trade) => {
            const outcome = OUTCOME_TEXT[trade.outcome ?? "OPEN"];
            const when = `${fmtWeekdayDate(parseLocalIso(trade.openedAt))} · ${timeOfIso(trade.openedAt)}`;
            const name = trade.setupName ?? trade.symbol;
            const meta = allPairs ? `${when} · ${trade.symbol}` : when;
            return (
              <button
                key={trade.id}
                type="button"
                onClick={() => navigate(`/journal/${trade.id}`)}
                className="flex items-center gap-3 rounded-lg px-2 py-2 text-left hover:bg-hover"
              >
                <Badge tone={trade.direction === "BUY" ? "bull" : "bear"}>{trade.direction}</Badge>
                <span className="flex min-w-0 flex-1 flex-col">
                  {/* Cut short in a narrow card: the whole line is its tooltip. */}
                  <span className="truncate text-[13px] font-medium" title={name}>
                    {name}
                  </span>
                  <span className="truncate text-[12px] text-fg-muted" title={meta}>
                    {meta}
                  </span>
                </span>
                <span className={cx("text-[14px] font-bold", outcome.className)}>{t(outcome.key)}</span>
              </button>
            );
          })}
        </div>
      )}
    </Card>
  );
}
