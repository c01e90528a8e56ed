// The trader's own trades of one pair on one local day, for a match's detail.
import { getDb } from "../journal/db";

export interface DayTrade {
  id: number;
  openedAt: string;
  direction: string;
  outcome: string | null;
  setupName: string | null;
  followedPlan: boolean;
  notes: string | null;
}

interface DayTradeRow {
  id: number;
  opened_at: string;
  direction: string;
  outcome: string | null;
  setup_name: string | null;
  followed_plan: number | null;
  notes: string | null;
}

const DAY_TRADES_SQL =
  "SELECT t.id, t.opened_at, t.direction, t.outcome, s.name AS setup_name, t.followed_plan, t.notes FROM trades t LEFT JOIN setups s ON s.id = t.setup_id WHERE t.symbol = $1 AND substr(t.opened_at, 1, 10) = $2 ORDER BY t.opened_at";

/** `day` is YYYY-MM-DD. */
export async function tradesOfDay(symbol: string, day: string): Promise<DayTrade[]> {
  const db = await getDb();
  const rows = await db.select<DayTradeRow[]>(DAY_TRADES_SQL, [symbol, day]);
  return rows.map((row) => ({
    id: row.id,
    openedAt: row.opened_at,
    direction: row.direction,
    outcome: row.outcome ?? null,
    setupName: row.setup_name ?? null,
    followedPlan: row.followed_plan === 1,
    notes: row.notes ?? null,
  }));
}
