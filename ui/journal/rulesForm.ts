// The rules page's editable state: rows with stable keys, the limits form,
// what counts as a change, and reading the typed limits.
import { parseNumber } from "../shell/format";
import type { ChecklistRow, RuleRecord, TradingLimits } from "./rules";

export interface RuleRow {
  key: string;
  id: number | null;
  text: string;
  required: boolean;
}

export interface LimitsForm {
  maxTrades: string;
  maxLosses: string;
  minRR: string;
  lockLogging: boolean;
}

let lastKey = 0;
/** Keys only grow while the module lives, so a row keeps its key through edits and moves. */
export const nextRowKey = (): string => `rule-${++lastKey}`;

export const rowsFromRules = (rules: readonly RuleRecord[]): RuleRow[] =>
  rules.map((rule) => ({ key: nextRowKey(), id: rule.id, text: rule.text, required: rule.required }));

export const newRow = (): RuleRow => ({ key: nextRowKey(), id: null, text: "", required: true });

export const limitsForm = (limits: TradingLimits): LimitsForm => ({
  maxTrades: String(limits.maxTradesPerDay),
  maxLosses: String(limits.maxLossesPerDay),
  minRR: String(limits.minRR),
  lockLogging: limits.lockLogging,
});

/** What a save compares against: the rows in order, and the limits as typed. */
export const snapshotOf = (rows: readonly RuleRow[], form: LimitsForm): string =>
  JSON.stringify([rows.map((row) => [row.id, row.text, row.required]), form]);

/** A whole number of 0 to 999 (0 means no limit), or null. */
export function parseLimitCount(text: string): number | null {
  const trimmed = text.trim();
  return /^\d{1,3}$/.test(trimmed) ? Number(trimmed) : null;
}

const REWARD_RISK = /^(?:1\s*:\s*)?(\d+(?:[.,]\d+)?)$/;

/** "2", "1:2", "1 : 2,5": the reward for a risk of 1, above 0 and at most 20; else null. */
export function parseMinRR(text: string): number | null {
  const match = REWARD_RISK.exec(text.trim());
  if (!match) return null;
  const value = parseNumber(match[1]);
  return value !== undefined && value > 0 && value <= 20 ? value : null;
}

/** The form as limits, or null while any field is invalid. */
export function formLimits(form: LimitsForm): TradingLimits | null {
  const maxTradesPerDay = parseLimitCount(form.maxTrades);
  const maxLossesPerDay = parseLimitCount(form.maxLosses);
  const minRR = parseMinRR(form.minRR);
  if (maxTradesPerDay === null || maxLossesPerDay === null || minRR === null) return null;
  return { maxTradesPerDay, maxLossesPerDay, minRR, lockLogging: form.lockLogging };
}

export const checklistRows = (rows: readonly RuleRow[]): ChecklistRow[] =>
  rows.map(({ id, text, required }) => ({ id, text, required }));

/** The dragged row taken out and put in at the target's former index. */
export function moveRow(rows: readonly RuleRow[], draggedKey: string, targetKey: string): RuleRow[] {
  const from = rows.findIndex((row) => row.key === draggedKey);
  const to = rows.findIndex((row) => row.key === targetKey);
  if (from < 0 || to < 0 || from === to) return [...rows];
  const next = [...rows];
  const [dragged] = next.splice(from, 1);
  next.splice(to, 0, dragged);
  return next;
}

/** Blank rows dropped, then one new row per suggestion. */
export function withSuggestions(rows: readonly RuleRow[], added: readonly { text: string; required: boolean }[]): RuleRow[] {
  return [
    ...rows.filter((row) => row.text.trim() !== ""),
    ...added.map((suggestion) => ({ key: nextRowKey(), id: null, text: suggestion.text, required: suggestion.required })),
  ];
}
