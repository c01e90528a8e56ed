import { describe, expect, it } from "vitest";
import {
  formLimits,
  limitsForm,
  moveRow,
  newRow,
  parseLimitCount,
  parseMinRR,
  rowsFromRules,
  snapshotOf,
  withSuggestions,
} from "./rulesForm";

describe("parseLimitCount", () => {
  it.each([
    ["0", 0],
    ["3", 3],
    [" 999 ", 999],
    ["007", 7],
    ["1000", null],
    ["-1", null],
    ["2.5", null],
    ["", null],
    ["  ", null],
    ["3 trades", null],
  ])("reads %j as %s", (text, expected) => {
    expect(parseLimitCount(text)).toBe(expected);
  });
});

describe("parseMinRR", () => {
  it.each([
    ["1:2", 2],
    ["1 : 2", 2],
    ["2", 2],
    ["1,5", 1.5],
    ["2.5", 2.5],
    ["1 : 1,5", 1.5],
    [" 20 ", 20],
    ["0", null],
    ["0,0", null],
    ["21", null],
    ["1:2:3", null],
    ["2:1", null],
    ["1:", null],
    ["", null],
    ["two", null],
  ])("reads %j as %s", (text, expected) => {
    expect(parseMinRR(text)).toBe(expected);
  });
});

const rules = [
  { id: 1, text: "Trend aligned", required: true },
  { id: 2, text: "At a level", required: true },
  { id: 3, text: "No news", required: false },
];
const limits = { maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 2, lockLogging: true };

describe("the rules page's changes", () => {
  it("is clean again after a typed rule is deleted, and changed by a move", () => {
    const rows = rowsFromRules(rules);
    const form = limitsForm(limits);
    const saved = snapshotOf(rows, form);
    const typed = rows.map((row) => (row.id === 2 ? { ...row, text: "At a level!" } : row));
    expect(snapshotOf(typed, form)).not.toBe(saved);
    expect(snapshotOf(typed.map((row) => (row.id === 2 ? { ...row, text: "At a level" } : row)), form)).toBe(saved);
    expect(snapshotOf(moveRow(rows, rows[0].key, rows[2].key), form)).not.toBe(saved);
    expect(snapshotOf(rows, { ...form, lockLogging: false })).not.toBe(saved);
    // A fresh load of the same rules has new keys but the same snapshot.
    expect(snapshotOf(rowsFromRules(rules), limitsForm(limits))).toBe(saved);
  });

  it("moves a dragged row into the place of the row it is dragged over", () => {
    const rows = rowsFromRules(rules);
    const ids = (list: typeof rows) => list.map((row) => row.id);
    expect(ids(moveRow(rows, rows[0].key, rows[1].key))).toEqual([2, 1, 3]);
    expect(ids(moveRow(rows, rows[0].key, rows[2].key))).toEqual([2, 3, 1]);
    expect(ids(moveRow(rows, rows[2].key, rows[0].key))).toEqual([3, 1, 2]);
    expect(ids(moveRow(rows, rows[1].key, rows[1].key))).toEqual([1, 2, 3]);
    expect(new Set(rowsFromRules(rules).map((row) => row.key)).size).toBe(3);
  });

  it("drops blank rows before it appends suggestions", () => {
    const rows = [...rowsFromRules(rules.slice(0, 1)), newRow(), { ...newRow(), text: "   " }];
    const added = withSuggestions(rows, [{ text: "Stop loss set before entry", required: true }, { text: "Spread normal", required: false }]);
    expect(added.map(({ id, text, required }) => [id, text, required])).toEqual([
      [1, "Trend aligned", true],
      [null, "Stop loss set before entry", true],
      [null, "Spread normal", false],
    ]);
  });

  it("turns the typed limits into limits only when all three read", () => {
    expect(formLimits({ maxTrades: "0", maxLosses: "2", minRR: "1 : 1,5", lockLogging: false })).toEqual({
      maxTradesPerDay: 0,
      maxLossesPerDay: 2,
      minRR: 1.5,
      lockLogging: false,
    });
    expect(formLimits({ maxTrades: "", maxLosses: "2", minRR: "2", lockLogging: true })).toBeNull();
    expect(formLimits({ maxTrades: "3", maxLosses: "2", minRR: "0", lockLogging: true })).toBeNull();
  });
});
