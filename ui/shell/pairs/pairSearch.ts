// Which pairs the picker's search text matches.
import { PAIRS, pairName } from "./catalogue";

export function matchesPair(code: string, query: string): boolean {
  const upper = query.toUpperCase();
  const codeQuery = upper.replace(/[^A-Z0-9!]/g, "");
  return code.includes(codeQuery) || pairName(code).toUpperCase().includes(upper);
}

/** Catalogue pairs first, then custom pairs, each in list order. */
export function searchPairs(query: string, custom: readonly string[]): string[] {
  return [...PAIRS.map((entry) => entry.code), ...custom].filter((code) => matchesPair(code, query));
}
