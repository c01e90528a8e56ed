// The trades store: every page reads and writes trades, their rule checks,
// their screenshot links and the setups through here.
import { dbTransaction, getDb, insertIdOf, type InsertIdRef, type Statement, type StatementValue } from "./db";
import { emitTradesChanged } from "./events";
import { rowToScreenshot, screenshotUrlResolver, type ScreenshotRecord, type ScreenshotRow } from "../timeline/api";
import type { ChartTime } from "../shell/chartTime";
import { translate } from "../shell/i18n/lookup";

export const EMOTIONS = ["CALM", "HESITANT", "FEARFUL", "FOMO", "REVENGE"] as const;
export type Emotion = (typeof EMOTIONS)[number];

export type Direction = "BUY" | "SELL";
export type Outcome = "WIN" | "LOSS" | "BE";
export type ShotKind = "BEFORE" | "AFTER";

export interface TradeInput {
  openedAt: ChartTime;
  symbol: string;
  direction: Direction;
  entry: number;
  stopLoss: number | null;
  takeProfit: number | null;
  lot: number | null;
  outcome: Outcome | null;
  setupId: number | null;
  emotion: Emotion | null;
  followedPlan: boolean;
  overrideReason: string | null;
  notes: string | null;
}

/** A stored trade: what was entered, with its id, the setup's name and how many images it has. */
export interface TradeRecord extends TradeInput {
  id: number;
  setupName: string | null;
  shotCount: number;
}

export interface TradeShotLink {
  id: number;
  kind: ShotKind;
}

export interface TradeScreenshot extends ScreenshotRecord {
  kind: ShotKind;
}

export interface SetupRecord {
  id: number;
  name: string;
}

export const JOURNAL_PERIODS = ["This week", "This month", "All time"] as const;
export type JournalPeriod = (typeof JOURNAL_PERIODS)[number];

export const RESULT_FILTERS = ["All", "Wins", "Losses"] as const;
export type ResultFilter = (typeof RESULT_FILTERS)[number];

export interface TradeFilters {
  result: ResultFilter;
  search: string;
  setupIds: number[];
  direction: "All" | Direction;
  plan: "All" | "Followed" | "Broken";
  emotion: "Any" | Emotion;
}

export const DEFAULT_TRADE_FILTERS: TradeFilters = {
  result: "All",
  search: "",
  setupIds: [],
  direction: "All",
  plan: "All",
  emotion: "Any",
};

export interface TradeStats {
  total: number;
  wins: number;
  losses: number;
  winRate: number | null;
  avgRR: number | null;
  bestSetup: { name: string; wins: number; closed: number } | null;
}

export type ChecklistChecks = Record<string, boolean>;

// --- statements ----------------------------------------------------------------

export const TRADES_SELECT =
  "SELECT t.id, t.opened_at, t.symbol, t.direction, t.entry, t.stop_loss, t.take_profit, t.lot, t.outcome, t.setup_id, " +
  "s.name AS setup_name, t.emotion, t.followed_plan, t.override_reason, t.notes, " +
  "(SELECT COUNT(*) FROM trade_screenshots ts WHERE ts.trade_id = t.id) AS shot_count " +
  "FROM trades t LEFT JOIN setups s ON s.id = t.setup_id";

const LIST_SQL =
  `${TRADES_SELECT} WHERE ($1 IS NULL OR t.symbol = $1) AND ($2 IS NULL OR t.opened_at >= $2) ` +
  "ORDER BY t.opened_at DESC, t.id DESC";
const GET_SQL = `${TRADES_SELECT} WHERE t.id = $1`;
const SHOTS_SQL =
  "SELECT s.id, s.file_path, s.chart_time, s.timeframe, s.symbol, s.source, s.note, ts.kind, " +
  "(SELECT group_concat(t.name, char(31)) FROM screenshot_tags st JOIN tags t ON t.id = st.tag_id WHERE st.screenshot_id = s.id) AS tags " +
  "FROM trade_screenshots ts JOIN screenshots s ON s.id = ts.screenshot_id WHERE ts.trade_id = $1 ORDER BY s.chart_time, s.id";
const INSERT_TRADE =
  "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, lot, outcome, setup_id, emotion, " +
  "followed_plan, override_reason, notes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";
const INSERT_CHECK = "INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)";
const UPDATE_TRADE =
  "UPDATE trades SET opened_at = $2, symbol = $3, direction = $4, entry = $5, stop_loss = $6, take_profit = $7, lot = $8, " +
  "outcome = $9, setup_id = $10, emotion = $11, followed_plan = $12, override_reason = $13, notes = $14 WHERE id = $1";
const DELETE_LINKS = "DELETE FROM trade_screenshots WHERE trade_id = $1";
const INSERT_LINK = "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES ($1, $2, $3)";
const LIST_SETUPS = "SELECT id, name FROM setups WHERE archived = 0 ORDER BY id";
const UPSERT_SETUP = "INSERT INTO setups (name) VALUES ($1) ON CONFLICT (name) DO UPDATE SET archived = 0";
const SETUP_BY_NAME = "SELECT id, name FROM setups WHERE name = $1";

interface TradeRow {
  id: number;
  opened_at: string;
  symbol: string;
  direction: Direction;
  entry: number;
  stop_loss: number | null;
  take_profit: number | null;
  lot: number | null;
  outcome: Outcome | null;
  setup_id: number | null;
  setup_name: string | null;
  emotion: Emotion | null;
  followed_plan: number;
  override_reason: string | null;
  notes: string | null;
  shot_count: number;
}

export function rowToTrade(row: TradeRow): TradeRecord {
  return {
    id: row.id,
    openedAt: row.opened_at,
    symbol: row.symbol,
    direction: row.direction,
    entry: row.entry,
    stopLoss: row.stop_loss ?? null,
    takeProfit: row.take_profit ?? null,
    lot: row.lot ?? null,
    outcome: row.outcome ?? null,
    setupId: row.setup_id ?? null,
    setupName: row.setup_name ?? null,
    emotion: row.emotion ?? null,
    followedPlan: row.followed_plan === 1,
    overrideReason: row.override_reason ?? null,
    notes: row.notes ?? null,
    shotCount: row.shot_count ?? 0,
  };
}

const trimmedOrNull = (text: string | null | undefined): string | null => {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? null : trimmed;
};

/** The 13 column values of a trade, in the column order of the insert. */
export function tradeValues(input: TradeInput): StatementValue[] {
  return [
    input.openedAt,
    input.symbol,
    input.direction,
    input.entry,
    input.stopLoss ?? null,
    input.takeProfit ?? null,
    input.lot ?? null,
    input.outcome ?? null,
    input.setupId ?? null,
    input.emotion ?? null,
    input.followedPlan ? 1 : 0,
    trimmedOrNull(input.overrideReason),
    trimmedOrNull(input.notes),
  ];
}

export function shotLinkStatements(trade: number | InsertIdRef, shots: readonly TradeShotLink[]): Statement[] {
  return [
    { sql: DELETE_LINKS, values: [trade] },
    ...shots.map((shot) => ({ sql: INSERT_LINK, values: [trade, shot.id, shot.kind] })),
  ];
}

export function createTradeStatements(
  input: TradeInput,
  checks: ChecklistChecks | null,
  shots: readonly TradeShotLink[],
): Statement[] {
  const trade = insertIdOf(0);
  return [
    { sql: INSERT_TRADE, values: tradeValues(input) },
    ...Object.entries(checks ?? {}).map(([ruleId, checked]) => ({
      sql: INSERT_CHECK,
      values: [trade, Number(ruleId), checked ? 1 : 0],
    })),
    ...shotLinkStatements(trade, shots),
  ];
}

// --- database operations ---------------------------------------------------------

export async function listTrades({ symbol, since }: { symbol: string | null; since: string | null }): Promise<TradeRecord[]> {
  const db = await getDb();
  const rows = await db.select<TradeRow[]>(LIST_SQL, [symbol, since]);
  return rows.map(rowToTrade);
}

export async function getTrade(id: number): Promise<TradeRecord | null> {
  const db = await getDb();
  const rows = await db.select<TradeRow[]>(GET_SQL, [id]);
  return rows.length > 0 ? rowToTrade(rows[0]) : null;
}

export async function tradeScreenshots(id: number): Promise<TradeScreenshot[]> {
  const db = await getDb();
  const [rows, urlOf] = await Promise.all([
    db.select<(ScreenshotRow & { kind: ShotKind })[]>(SHOTS_SQL, [id]),
    screenshotUrlResolver(),
  ]);
  return rows.map((row) => ({ ...rowToScreenshot(row, urlOf), kind: row.kind }));
}

export async function createTrade(
  input: TradeInput,
  checks: ChecklistChecks | null,
  shots: readonly TradeShotLink[],
): Promise<number> {
  const ids = await dbTransaction(createTradeStatements(input, checks, shots));
  emitTradesChanged();
  return ids[0];
}

export async function updateTrade(id: number, input: TradeInput, shots: readonly TradeShotLink[]): Promise<void> {
  // An update of a deleted trade would change nothing and still succeed.
  const db = await getDb();
  const found = await db.select<{ id: number }[]>("SELECT id FROM trades WHERE id = $1", [id]);
  if (found.length === 0) throw translate("trade.gone");
  await dbTransaction([{ sql: UPDATE_TRADE, values: [id, ...tradeValues(input)] }, ...shotLinkStatements(id, shots)]);
  emitTradesChanged();
}

export async function deleteTrade(id: number): Promise<void> {
  await dbTransaction([
    { sql: "DELETE FROM trade_rule_checks WHERE trade_id = $1", values: [id] },
    { sql: "DELETE FROM trade_screenshots WHERE trade_id = $1", values: [id] },
    { sql: "DELETE FROM trades WHERE id = $1", values: [id] },
  ]);
  emitTradesChanged();
}

export async function listSetups(): Promise<SetupRecord[]> {
  const db = await getDb();
  return db.select<SetupRecord[]>(LIST_SETUPS);
}

/** The setup of that name (compared without letter case), created or un-archived. */
export async function createSetup(name: string): Promise<SetupRecord> {
  const trimmed = name.trim();
  const db = await getDb();
  await db.execute(UPSERT_SETUP, [trimmed]);
  const rows = await db.select<SetupRecord[]>(SETUP_BY_NAME, [trimmed]);
  return rows[0];
}

// --- pure helpers ------------------------------------------------------------------

export function plannedRR(trade: { entry: number; stopLoss: number | null; takeProfit: number | null }): number | null {
  if (trade.stopLoss === null || trade.takeProfit === null) return null;
  const risk = Math.abs(trade.entry - trade.stopLoss);
  if (risk === 0) return null;
  return Math.abs(trade.takeProfit - trade.entry) / risk;
}

export function tradeStats(trades: readonly TradeRecord[]): TradeStats {
  let wins = 0;
  let losses = 0;
  let rrSum = 0;
  let rrCount = 0;
  const groups = new Map<string, { name: string; wins: number; closed: number; order: number }>();
  for (const trade of trades) {
    if (trade.outcome === "WIN") wins += 1;
    if (trade.outcome === "LOSS") losses += 1;
    const rr = plannedRR(trade);
    if (rr !== null) {
      rrSum += rr;
      rrCount += 1;
    }
    if (trade.setupName !== null && (trade.outcome === "WIN" || trade.outcome === "LOSS")) {
      let group = groups.get(trade.setupName);
      if (!group) {
        group = { name: trade.setupName, wins: 0, closed: 0, order: groups.size };
        groups.set(trade.setupName, group);
      }
      group.closed += 1;
      if (trade.outcome === "WIN") group.wins += 1;
    }
  }
  const best = [...groups.values()]
    .filter((group) => group.closed >= 2 && group.wins >= 1)
    .sort((a, b) => b.wins - a.wins || b.wins / b.closed - a.wins / a.closed || a.order - b.order)[0];
  return {
    total: trades.length,
    wins,
    losses,
    winRate: wins + losses === 0 ? null : wins / (wins + losses),
    avgRR: rrCount === 0 ? null : rrSum / rrCount,
    bestSetup: best ? { name: best.name, wins: best.wins, closed: best.closed } : null,
  };
}

const pad2 = (n: number): string => String(n).padStart(2, "0");
const localDay = (d: Date): string => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

/** The first day of the period as YYYY-MM-DD, or null for all time. Weeks start on Monday. */
export function periodStart(period: string, now: Date = new Date()): string | null {
  if (period === "All time") return null;
  if (period === "This month") return localDay(new Date(now.getFullYear(), now.getMonth(), 1));
  return localDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7)));
}

export function filterTrades(trades: readonly TradeRecord[], filters: TradeFilters): TradeRecord[] {
  const q = filters.search.trim().toLowerCase();
  const setups = new Set(filters.setupIds);
  return trades.filter((trade) => {
    if (filters.result === "Wins" && trade.outcome !== "WIN") return false;
    if (filters.result === "Losses" && trade.outcome !== "LOSS") return false;
    if (setups.size > 0 && (trade.setupId === null || !setups.has(trade.setupId))) return false;
    if (filters.direction !== "All" && trade.direction !== filters.direction) return false;
    if (filters.plan === "Followed" && !trade.followedPlan) return false;
    if (filters.plan === "Broken" && trade.followedPlan) return false;
    if (filters.emotion !== "Any" && trade.emotion !== filters.emotion) return false;
    if (q === "") return true;
    return [trade.setupName, trade.notes, trade.symbol].some((text) => text !== null && text.toLowerCase().includes(q));
  });
}

export function activeFilterCount(filters: TradeFilters): number {
  return (
    (filters.setupIds.length > 0 ? 1 : 0) +
    (filters.direction !== "All" ? 1 : 0) +
    (filters.plan !== "All" ? 1 : 0) +
    (filters.emotion !== "Any" ? 1 : 0)
  );
}

const CSV_HEADER = [
  "opened_at",
  "symbol",
  "direction",
  "entry",
  "stop_loss",
  "take_profit",
  "lot",
  "planned_rr",
  "outcome",
  "setup",
  "emotion",
  "followed_plan",
  "override_reason",
  "notes",
  "images",
];

export function csvField(value: string | number | null): string {
  if (value === null) return "";
  const text = typeof value === "number" ? String(value) : value;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** Half up at 2 decimals, on the decimal value so 1.005 becomes 1.01. */
export function roundHalfUp2(n: number): string {
  const scaled = Number((Number(Math.abs(n).toPrecision(15)) * 100).toPrecision(15));
  return ((Math.sign(n) * Math.round(scaled)) / 100).toFixed(2);
}

export function tradesCsv(trades: readonly TradeRecord[]): string {
  const lines = [CSV_HEADER.join(",")];
  for (const trade of trades) {
    const rr = plannedRR(trade);
    const fields: (string | number | null)[] = [
      trade.openedAt.replace("T", " "),
      trade.symbol,
      trade.direction,
      trade.entry,
      trade.stopLoss,
      trade.takeProfit,
      trade.lot,
      rr === null ? null : roundHalfUp2(rr),
      trade.outcome ?? "OPEN",
      trade.setupName,
      trade.emotion,
      trade.followedPlan ? "yes" : "no",
      trade.overrideReason,
      trade.notes,
      trade.shotCount,
    ];
    lines.push(fields.map(csvField).join(","));
  }
  return lines.join("\r\n") + "\r\n";
}
