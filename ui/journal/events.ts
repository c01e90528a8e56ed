// Window events that tell pages showing journal figures to read them again.

export const TRADES_CHANGED_EVENT = "fernquill:trades-changed";
export const RULES_CHANGED_EVENT = "fernquill:rules-changed";

export function emitTradesChanged(): void {
  window.dispatchEvent(new Event(TRADES_CHANGED_EVENT));
}

export function emitRulesChanged(): void {
  window.dispatchEvent(new Event(RULES_CHANGED_EVENT));
}
