import { describe, expect, it } from "vitest";
import { RULES_CHANGED_EVENT, TRADES_CHANGED_EVENT, emitRulesChanged, emitTradesChanged } from "./events";

describe("journal change events", () => {
  it("dispatches each event synchronously on the window", () => {
    const seen: string[] = [];
    const listen = (event: Event) => seen.push(event.type);
    window.addEventListener(TRADES_CHANGED_EVENT, listen);
    window.addEventListener(RULES_CHANGED_EVENT, listen);
    emitTradesChanged();
    emitRulesChanged();
    window.removeEventListener(TRADES_CHANGED_EVENT, listen);
    window.removeEventListener(RULES_CHANGED_EVENT, listen);
    expect(seen).toEqual(["fernquill:trades-changed", "fernquill:rules-changed"]);
  });
});
