import { describe, expect, it, vi } from "vitest";

vi.mock("../journal/db", () => ({ getSetting: vi.fn(async () => { throw "no database"; }) }));

import { loadActiveSessions, parseActiveSessions } from "./sessions";

describe("active sessions", () => {
  const cases: Array<[string | null, string[]]> = [
    ['["LONDON","NEW_YORK"]', ["LONDON", "NEW_YORK"]],
    ['["NEW_YORK","ASIA"]', ["NEW_YORK", "ASIA"]],
    ['["LONDON","SYDNEY",3]', ["LONDON"]],
    [null, []],
    ["not json", []],
    ['{"LONDON":true}', []],
  ];
  it.each(cases)("%j", (stored, expected) => {
    expect(parseActiveSessions(stored)).toEqual(expected);
  });

  it("gives none when the setting cannot be read", async () => {
    await expect(loadActiveSessions()).resolves.toEqual([]);
  });
});
