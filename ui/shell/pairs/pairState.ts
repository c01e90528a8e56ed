// Pure rules of the pair state: start values, the recent list, custom pairs.
import { ALL_PAIRS, DEFAULT_PAIR, knownPair, normalizeSymbol } from "./catalogue";

export const RECENT_PAIRS_MAX = 3;

/** A stored list read tolerantly: only its text items remain. */
export function parsePairList(stored: string | null): string[] {
  if (stored === null) return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed.filter((item): item is string => typeof item === "string") : [];
  } catch {
    return [];
  }
}

export interface StoredPairSettings {
  active_pair: string | null;
  symbol: string | null;
  default_pair: string | null;
}

export function startPair(stored: StoredPairSettings, honourDefault: boolean): string {
  const fallback = stored.default_pair;
  if (honourDefault && fallback && fallback !== "last") return fallback;
  return stored.active_pair || stored.symbol || DEFAULT_PAIR;
}

export function nextRecent(recent: readonly string[], chosen: string): string[] {
  if (chosen === ALL_PAIRS) return [...recent];
  return [chosen, ...recent.filter((code) => code !== chosen)].slice(0, RECENT_PAIRS_MAX);
}

const byCharCode = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The code a custom text stands for and the custom list after adding it.
 * A catalogue code is returned but never kept as a custom pair.
 */
export function withCustom(custom: readonly string[], text: string): { code?: string; list: string[]; changed: boolean } {
  const code = normalizeSymbol(text);
  if (code.length < 3) return { list: [...custom], changed: false };
  if (knownPair(code) || custom.includes(code)) return { code, list: [...custom], changed: false };
  return { code, list: [...custom, code].sort(byCharCode), changed: true };
}

export function defaultSymbolOf(active: string, recent: readonly string[]): string {
  if (active !== ALL_PAIRS) return active;
  return recent[0] ?? DEFAULT_PAIR;
}
