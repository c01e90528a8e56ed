import { ChevronLeft, ChevronRight, Download, Image as ImageIcon, Plus, SlidersHorizontal, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { invoke, revealItemInDir } from "../shell/bridge";
import { parseLocalIso, timeOfIso, toLocalIso } from "../shell/chartTime";
import { fmtCount, fmtFixed, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Input, PageHeader, PageSkeleton, Popover, ScrollX, Segmented, Select } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { ALL_PAIRS, fmtPrice, usePair } from "../shell/pairs";
import {
  activeFilterCount,
  DEFAULT_TRADE_FILTERS,
  filterTrades,
  JOURNAL_PERIODS,
  listSetups,
  listTrades,
  periodStart,
  plannedRR,
  RESULT_FILTERS,
  tradesCsv,
  tradeStats,
  type JournalPeriod,
  type Outcome,
  type SetupRecord,
  type TradeFilters,
  type TradeRecord,
} from "./api";
import { useStartTrade } from "./checklist";
import { getSetting, setSetting } from "./db";
import { TRADES_CHANGED_EVENT } from "./events";
import { PAGE_SIZES, pageNumbers, storedPageSize } from "./pageNumbers";
import { ReviewCard } from "./ReviewCard";

export const PERIOD_KEYS: Record<JournalPeriod, string> = {
  "This week": "thisWeek",
  "This month": "thisMonth",
  "All time": "allTime",
};

const OUTCOME_STYLES: Record<Outcome | "OPEN", { key: string; className: string }> = {
  WIN: { key: "outcome.win", className: "text-bull" },
  LOSS: { key: "outcome.loss", className: "text-bear" },
  BE: { key: "outcome.be", className: "text-fg-secondary" },
  OPEN: { key: "outcome.open", className: "text-fg-secondary" },
};

interface JournalNotice {
  text: string;
  error: boolean;
  path?: string;
}

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

/** The export's file name: the pair (or all-pairs) and today's local date, in lower case. */
export const exportFileName = (pairFilter: string | null, today: string): string =>
  `fern-quill-journal-${pairFilter ?? "all-pairs"}-${today}.csv`.toLowerCase();

export function JournalPage() {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const pair = usePair();
  const { start, busy } = useStartTrade();
  const [period, setPeriod] = useState<JournalPeriod>("This month");
  const [day, setDay] = useState<string | null>(() => (location.state as { day?: string } | null)?.day ?? null);
  const [filters, setFilters] = useState<TradeFilters>(DEFAULT_TRADE_FILTERS);
  const [trades, setTrades] = useState<TradeRecord[] | null>(null);
  const [setups, setSetups] = useState<SetupRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [panelOpen, setPanelOpen] = useState(false);
  const [notice, setNotice] = useState<JournalNotice | null>(null);
  const [pageSize, setPageSize] = useState(25);
  const [page, setPage] = useState(1);
  const filterButton = useRef<HTMLButtonElement>(null);

  const pairFilter = pair.active === ALL_PAIRS ? null : pair.active;

  const load = useCallback(() => {
    if (!pair.ready) return;
    listTrades({ symbol: pairFilter, since: day ?? periodStart(period) }).then(
      (found) => {
        setTrades(day ? found.filter((trade) => trade.openedAt.startsWith(day)) : found);
        setLoading(false);
      },
      (failure) => {
        setNotice({ text: messageOf(failure), error: true });
        setLoading(false);
      },
    );
  }, [pair.ready, pairFilter, day, period]);

  useEffect(() => {
    load();
    window.addEventListener(TRADES_CHANGED_EVENT, load);
    return () => window.removeEventListener(TRADES_CHANGED_EVENT, load);
  }, [load]);

  useEffect(() => {
    listSetups().then(setSetups, () => undefined);
    getSetting("journal_page_size").then(
      (stored) => {
        const size = storedPageSize(stored);
        if (size !== null) setPageSize(size);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => setPage(1), [pairFilter, period, day, filters]);

  const shown = useMemo(() => filterTrades(trades ?? [], filters), [trades, filters]);
  const stats = useMemo(() => tradeStats(trades ?? []), [trades]);
  const pageCount = Math.max(1, Math.ceil(shown.length / pageSize));
  const current = Math.min(page, pageCount);
  const rows = shown.slice((current - 1) * pageSize, current * pageSize);
  const periodKey = PERIOD_KEYS[period];
  const periodWord = t(`journal.periodNote.${periodKey}`);
  const filterCount = activeFilterCount(filters);

  if (loading) return <PageSkeleton layout="journal" />;

  const exportCsv = async () => {
    try {
      const path = await invoke<string>("export_file", {
        fileName: exportFileName(pairFilter, toLocalIso(new Date()).slice(0, 10)),
        contents: tradesCsv(shown),
      });
      setNotice({ text: tn("journal.exported", shown.length), error: false, path });
    } catch (failure) {
      setNotice({ text: messageOf(failure), error: true });
    }
  };

  const choosePageSize = (size: number) => {
    setPageSize(size);
    setPage(1);
    setSetting("journal_page_size", String(size)).catch((error) => console.error("Failed to save journal_page_size", error));
  };

  const logButton = (
    <Button variant="primary" icon={Plus} loading={busy} onClick={start}>
      {t("journal.logTrade")}
    </Button>
  );

  return (
    <div className="flex flex-col gap-6">
      <PageHeader
        title={t("nav.journal")}
        subtitle={t("journal.subtitle")}
        actions={
          <div className="flex gap-2">
            <Button icon={Download} disabled={shown.length === 0} onClick={exportCsv}>
              {t("journal.exportCsv")}
            </Button>
            {logButton}
          </div>
        }
      />
      {notice && (
        <div
          role={notice.error ? "alert" : "status"}
          data-testid="journal-notice"
          className={cx("flex items-center gap-3 rounded-lg px-3 py-2.5 text-[12px]", notice.error ? "bg-bear-subtle text-bear" : "bg-bull-subtle text-bull")}
        >
          <span className="flex-1">{notice.text}</span>
          {notice.path && (
            <Button size="xs" variant="ghost" onClick={() => revealItemInDir(notice.path!).catch(() => undefined)}>
              {t("journal.showInFinder")}
            </Button>
          )}
          <Button size="xs" variant="ghost" onClick={() => setNotice(null)}>
            {t("common.dismiss")}
          </Button>
        </div>
      )}
      <div className="grid grid-cols-4 gap-4">
        <StatCard label={t("journal.totalTrades")} value={fmtCount(stats.total)} note={t(`journal.period.${periodKey}`)} />
        <StatCard
          label={t("journal.winRate")}
          value={stats.winRate === null ? "—" : `${Math.round(stats.winRate * 100)}%`}
          note={`${tn("journal.wins", stats.wins)} · ${tn("journal.losses", stats.losses)}`}
        />
        <StatCard
          label={t("journal.plannedRR")}
          value={stats.avgRR === null ? "—" : `1 : ${fmtFixed(stats.avgRR, 1)}`}
          note={<span className="text-bull">{t("journal.avgPerTrade")}</span>}
        />
        <StatCard
          label={t("journal.bestSetup")}
          value={stats.bestSetup?.name ?? "—"}
          note={
            stats.bestSetup ? (
              <span className="text-bull">
                {t("journal.bestNote", { wins: stats.bestSetup.wins, closed: stats.bestSetup.closed, period: periodWord })}
              </span>
            ) : (
              <span className="text-fg-muted">{t("journal.bestNeeds")}</span>
            )
          }
        />
      </div>
      {(trades ?? []).length > 0 && (
        <ReviewCard
          scope={`${pairFilter ?? "all"}:${day ?? periodKey}`}
          scopeLabel={day ? fmtWeekdayDate(parseLocalIso(day)) : t(`journal.period.${periodKey}`)}
          trades={trades ?? []}
        />
      )}
      <div className="flex flex-wrap items-center gap-3">
        <Segmented
          label={t("journal.outcomeFilter")}
          options={RESULT_FILTERS}
          value={filters.result}
          format={(value) => t(`journal.result.${value}`)}
          onChange={(result) => setFilters((f) => ({ ...f, result }))}
        />
        <Segmented
          label={t("journal.period")}
          options={JOURNAL_PERIODS}
          value={period}
          format={(value) => t(`journal.period.${PERIOD_KEYS[value]}`)}
          onChange={(value) => {
            setPeriod(value);
            setDay(null);
          }}
        />
        {day && (
          <span className="flex items-center gap-1 rounded-full bg-accent-subtle px-3 py-1 text-[12px] text-accent">
            {fmtWeekdayDate(parseLocalIso(day))}
            <button type="button" aria-label={t("journal.clearDay")} title={t("journal.clearDay")} onClick={() => setDay(null)}>
              <X size={14} aria-hidden="true" />
            </button>
          </span>
        )}
        <span className="flex-1" />
        <Input
          className="w-[280px]"
          placeholder={t("journal.search")}
          aria-label={t("journal.search")}
          value={filters.search}
          onChange={(event) => setFilters((f) => ({ ...f, search: event.target.value }))}
        />
        <Button ref={filterButton} icon={SlidersHorizontal} onClick={() => setPanelOpen((open) => !open)}>
          {filterCount > 0 ? t("journal.filtersCount", { n: filterCount }) : t("journal.filters")}
        </Button>
        {panelOpen && (
          <Popover anchor={filterButton} onClose={() => setPanelOpen(false)} className="w-[340px]">
            <FilterPanel
              filters={filters}
              setups={setups}
              shown={shown.length}
              total={trades?.length ?? 0}
              onChange={setFilters}
            />
          </Popover>
        )}
      </div>
      {trades !== null && trades.length === 0 ? (
        <div className="flex flex-col items-center gap-3 rounded-xl border border-dashed border-line p-10 text-center">
          <p className="text-[15px] font-semibold">
            {t("journal.emptyTitle", { symbol: pairFilter ? `${pairFilter} ` : "", period: periodWord })}
          </p>
          <p className="max-w-md text-[13px] text-fg-secondary">{t("journal.emptyBody")}</p>
          {logButton}
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          {/* Every column fits the smallest window at the usual text size: the cells are tight and, in a
              table narrower than the date and time on one line, the time goes under the date. Larger
              text sizes outgrow it, and the table scrolls sideways. */}
          <ScrollX frameClassName="@container rounded-xl border border-line bg-surface">
            <table className={cx("w-full table-fixed text-[12px]", pairFilter === null ? "min-w-[880px]" : "min-w-[812px]")}>
              <thead className="text-left text-fg-muted">
                <tr className="border-b border-line">
                  <Th width="w-[104px] @min-[960px]:w-[142px]">{t("journal.col.date")}</Th>
                  {pairFilter === null && <Th width="w-[68px]">{t("journal.col.pair")}</Th>}
                  <Th width="w-[68px]">{t("journal.col.direction")}</Th>
                  <Th>{t("journal.col.setup")}</Th>
                  <Th width="w-[96px]">{t("journal.col.entry")}</Th>
                  <Th width="w-[96px]">{t("journal.col.stopLoss")}</Th>
                  <Th width="w-[96px]">{t("journal.col.takeProfit")}</Th>
                  <Th width="w-[70px]">{t("journal.col.outcome")}</Th>
                  <Th width="w-[60px]">{t("journal.col.rr")}</Th>
                  <Th width="w-[80px]">{t("journal.col.plan")}</Th>
                  <Th width="w-[66px]">{t("journal.col.images")}</Th>
                </tr>
              </thead>
              <tbody>
                {rows.map((trade) => {
                  const rr = plannedRR(trade);
                  const outcome = OUTCOME_STYLES[trade.outcome ?? "OPEN"];
                  const open = () => navigate(`/journal/${trade.id}`);
                  return (
                    <tr
                      key={trade.id}
                      tabIndex={0}
                      data-testid="trade-row"
                      onClick={open}
                      onKeyDown={(event) => {
                        if (event.key === "Enter") open();
                      }}
                      className="cursor-pointer border-b border-line last:border-b-0 hover:bg-hover"
                    >
                      <Td wrap>
                        <span className="whitespace-nowrap">{`${fmtWeekdayDate(parseLocalIso(trade.openedAt))} ·`}</span>{" "}
                        <span className="whitespace-nowrap">{timeOfIso(trade.openedAt)}</span>
                      </Td>
                      {pairFilter === null && <Td>{trade.symbol}</Td>}
                      <Td>
                        <Badge tone={trade.direction === "BUY" ? "bull" : "bear"}>{trade.direction}</Badge>
                      </Td>
                      <Td title={trade.setupName ?? undefined}>{trade.setupName ?? <span className="text-fg-muted">—</span>}</Td>
                      <Td>{fmtPrice(trade.symbol, trade.entry)}</Td>
                      <Td>{trade.stopLoss === null ? <span className="text-fg-muted">—</span> : fmtPrice(trade.symbol, trade.stopLoss)}</Td>
                      <Td>{trade.takeProfit === null ? <span className="text-fg-muted">—</span> : fmtPrice(trade.symbol, trade.takeProfit)}</Td>
                      <Td>
                        <span className={outcome.className}>{t(outcome.key)}</span>
                      </Td>
                      <Td>{rr === null ? "—" : `1 : ${fmtFixed(rr, 1)}`}</Td>
                      <Td>
                        <Badge tone={trade.followedPlan ? "bull" : "bear"}>{t(trade.followedPlan ? "journal.followed" : "journal.broken")}</Badge>
                      </Td>
                      <Td>
                        <span className="inline-flex items-center gap-1 text-fg-secondary">
                          <ImageIcon size={14} aria-hidden="true" />
                          {trade.shotCount}
                        </span>
                      </Td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </ScrollX>
          {trades === null ? null : shown.length > 0 ? (
            <Pagination page={current} pageCount={pageCount} size={pageSize} total={shown.length} onPage={setPage} onSize={choosePageSize} />
          ) : (
            <div className="flex flex-col items-center gap-2 py-6 text-[13px] text-fg-secondary">
              <p>{t("journal.noMatch")}</p>
              <Button size="sm" onClick={() => setFilters(DEFAULT_TRADE_FILTERS)}>
                {t("journal.clearFilters")}
              </Button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function Th({ width, children }: { width?: string; children: ReactNode }) {
  return <th className={cx("px-2 py-2.5 font-medium first:pl-3 last:pr-3", width)}>{children}</th>;
}

// A cell cut short with an ellipsis carries its whole text as a tooltip; a cell that may `wrap` breaks only between its parts.
function Td({ title, wrap = false, children }: { title?: string; wrap?: boolean; children: ReactNode }) {
  return (
    <td className={cx("px-2 py-2.5 first:pl-3 last:pr-3", !wrap && "truncate")} title={title}>
      {children}
    </td>
  );
}

function StatCard({ label, value, note }: { label: string; value: string; note: ReactNode }) {
  return (
    <div className="rounded-xl border border-line bg-surface p-4">
      <p className="text-[12px] text-fg-muted">{label}</p>
      <p className="mt-1 text-[22px] font-bold break-words">{value}</p>
      <p className="mt-1 text-[12px] break-words text-fg-secondary">{note}</p>
    </div>
  );
}

const EMOTION_FILTERS = ["Any", "CALM", "FOMO", "REVENGE"] as const;

function FilterPanel({
  filters,
  setups,
  shown,
  total,
  onChange,
}: {
  filters: TradeFilters;
  setups: SetupRecord[];
  shown: number;
  total: number;
  onChange: (update: (filters: TradeFilters) => TradeFilters) => void;
}) {
  const { t } = useT();
  const emotion = (EMOTION_FILTERS as readonly string[]).includes(filters.emotion) ? filters.emotion : "Any";
  return (
    <div className="flex flex-col gap-4 p-4" data-testid="filter-panel">
      <div className="flex items-center justify-between">
        <p className="text-[13px] font-semibold">{t("journal.filters")}</p>
        <Button
          size="xs"
          variant="ghost"
          onClick={() => onChange((f) => ({ ...f, setupIds: [], direction: "All", plan: "All", emotion: "Any" }))}
        >
          {t("common.clearAll")}
        </Button>
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-[12px] text-fg-secondary">{t("journal.setup")}</span>
        <div className="flex flex-wrap gap-2">
          {setups.map((setup) => {
            const on = filters.setupIds.includes(setup.id);
            return (
              <button
                key={setup.id}
                type="button"
                aria-pressed={on}
                onClick={() =>
                  onChange((f) => ({
                    ...f,
                    setupIds: on ? f.setupIds.filter((id) => id !== setup.id) : [...f.setupIds, setup.id],
                  }))
                }
                className={cx(
                  "h-7 rounded-full border px-3 text-[12px]",
                  on ? "border-primary bg-accent-subtle text-accent" : "border-line text-fg-secondary hover:bg-hover",
                )}
              >
                {setup.name}
              </button>
            );
          })}
        </div>
      </div>
      <FilterRow label={t("journal.direction")}>
        <Segmented
          fill
          options={["All", "BUY", "SELL"] as const}
          value={filters.direction}
          format={(v) => t(v === "All" ? "common.all" : v === "BUY" ? "journal.buy" : "journal.sell")}
          onChange={(direction) => onChange((f) => ({ ...f, direction }))}
        />
      </FilterRow>
      <FilterRow label={t("journal.plan")}>
        <Segmented
          fill
          options={["All", "Followed", "Broken"] as const}
          value={filters.plan}
          format={(v) => t(v === "All" ? "common.all" : v === "Followed" ? "journal.followed" : "journal.broken")}
          onChange={(plan) => onChange((f) => ({ ...f, plan }))}
        />
      </FilterRow>
      <FilterRow label={t("journal.emotion")}>
        <Segmented
          fill
          options={EMOTION_FILTERS}
          value={emotion}
          format={(v) => t(v === "Any" ? "journal.any" : `emotion.${v}`)}
          onChange={(value) => onChange((f) => ({ ...f, emotion: value }))}
        />
      </FilterRow>
      <p className="text-[12px] text-fg-muted">{t("journal.showing", { shown, total })}</p>
    </div>
  );
}

function FilterRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <span className="text-[12px] text-fg-secondary">{label}</span>
      {children}
    </div>
  );
}

function Pagination({
  page,
  pageCount,
  size,
  total,
  onPage,
  onSize,
}: {
  page: number;
  pageCount: number;
  size: number;
  total: number;
  onPage: (page: number) => void;
  onSize: (size: number) => void;
}) {
  const { t } = useT();
  const from = total === 0 ? 0 : (page - 1) * size + 1;
  const to = Math.min(total, page * size);
  return (
    <div className="flex items-center gap-4 text-[12px] text-fg-secondary" data-testid="pagination">
      <span>{t("page.range", { from: fmtCount(from), to: fmtCount(to), total: fmtCount(total) })}</span>
      <label className="flex items-center gap-2 whitespace-nowrap">
        {t("page.perPage")}
        <Select className="h-8 w-20" value={size} onChange={(event) => onSize(Number(event.target.value))}>
          {PAGE_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </Select>
      </label>
      <span className="flex-1" />
      <nav aria-label={t("page.nav")} className="flex items-center gap-1">
        <Button size="xs" variant="ghost" aria-label={t("page.prev")} disabled={page <= 1} onClick={() => onPage(page - 1)}>
          <ChevronLeft size={14} aria-hidden="true" />
        </Button>
        {pageNumbers(page, pageCount).map((item, i) =>
          item === "gap" ? (
            <span key={`gap-${i}`} className="px-1">
              …
            </span>
          ) : (
            <Button
              key={item}
              size="xs"
              variant={item === page ? "secondary" : "ghost"}
              aria-current={item === page ? "page" : undefined}
              onClick={() => onPage(item)}
            >
              {fmtCount(item)}
            </Button>
          ),
        )}
        <Button size="xs" variant="ghost" aria-label={t("page.next")} disabled={page >= pageCount} onClick={() => onPage(page + 1)}>
          <ChevronRight size={14} aria-hidden="true" />
        </Button>
      </nav>
    </div>
  );
}
