import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Statement } from "./db";

// The rules table as stored, and the page's transactions, held until a test settles them.
const stored = new Map<number, string>();
const held: Array<{ statements: Statement[]; settle: (commit: boolean) => void }> = [];

vi.mock("./db", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./db")>()),
  getDb: async () => ({
    select: async (query: string) => {
      const rows = [...stored].map(([id, text]) => ({ id, text, required: 1 }));
      if (query.startsWith("SELECT id, text FROM rules") || query.startsWith("SELECT id, text, required FROM rules")) return rows;
      throw new Error(`unexpected query ${query}`);
    },
  }),
  dbTransaction: (statements: Statement[]) =>
    new Promise((resolve, reject) => {
      held.push({
        statements,
        settle: (commit) => {
          if (!commit) return reject("database is busy");
          for (const { values } of statements) stored.set(Number(values?.[0]), String(values?.[1]));
          resolve(statements.map((_, i) => i + 1));
        },
      });
    }),
}));

import { defaultRules, loadActiveRules, retranslateRules } from "./rules";

const texts = (locale: "en" | "id") => defaultRules(locale).map((rule) => rule.text);
const turns = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  held.length = 0;
  stored.clear();
  texts("id").forEach((text, i) => stored.set(i + 1, text));
});

describe("rules read while the page re-translates them", () => {
  it.each([
    { outcome: "commits", commit: true, shown: "en" as const },
    { outcome: "fails", commit: false, shown: "id" as const },
  ])("are read once the re-translation $outcome, as stored then", async ({ commit, shown }) => {
    const retranslated = retranslateRules("en");
    await turns();
    expect(held).toHaveLength(1);
    let read: string[] | null = null;
    const reading = loadActiveRules().then((rules) => (read = rules.map((rule) => rule.text)));
    await turns();
    // Read now, they would come in the language the page left.
    expect(read).toBeNull();
    held[0].settle(commit);
    await reading;
    expect(read).toEqual(texts(shown));
    await (commit ? expect(retranslated).resolves.toBe(6) : expect(retranslated).rejects.toBe("database is busy"));
  });

  it("re-translates for a language chosen again after the one before", async () => {
    const toEnglish = retranslateRules("en");
    const backToIndonesian = retranslateRules("id");
    await turns();
    expect(held).toHaveLength(1);
    held[0].settle(true);
    await expect(toEnglish).resolves.toBe(6);
    await turns();
    // The second reads the rules once the first has committed them in English, and puts them back.
    expect(held).toHaveLength(2);
    held[1].settle(true);
    await expect(backToIndonesian).resolves.toBe(6);
    expect((await loadActiveRules()).map((rule) => rule.text)).toEqual(texts("id"));
  });
});
