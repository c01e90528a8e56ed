// The fixed pair catalogue, pair names, symbol normalising and price digits.
import { currentLocale, LOCALE_TAGS, translate } from "../i18n/lookup";

export type PairGroup = "metals" | "majors" | "crosses";
export interface CatalogueEntry {
  code: string;
  group: PairGroup;
}

const GROUP_CODES: Record<PairGroup, string[]> = {
  metals: ["XAUUSD", "XAGUSD"],
  majors: ["EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF", "USDCAD", "NZDUSD"],
  crosses: [
    "EURGBP", "EURJPY", "EURCHF", "EURAUD", "EURCAD", "EURNZD", "GBPJPY",
    "GBPCHF", "GBPAUD", "GBPCAD", "GBPNZD", "AUDJPY", "AUDCHF", "AUDCAD",
    "AUDNZD", "NZDJPY", "NZDCHF", "NZDCAD", "CADJPY", "CADCHF", "CHFJPY",
  ],
};

export const PAIR_GROUPS: readonly PairGroup[] = ["metals", "majors", "crosses"];

export const PAIRS: readonly CatalogueEntry[] = PAIR_GROUPS.flatMap((group) =>
  GROUP_CODES[group].map((code) => ({ code, group })),
);

export const GROUP_LABEL_KEYS: Record<PairGroup | "custom", string> = {
  metals: "pairs.metals",
  majors: "pairs.majors",
  crosses: "pairs.crosses",
  custom: "pairs.custom",
};

export const ALL_PAIRS = "ALL";
export const DEFAULT_PAIR = "XAUUSD";

const BY_CODE = new Map(PAIRS.map((entry) => [entry.code, entry]));

export const knownPair = (code: string): CatalogueEntry | undefined => BY_CODE.get(code);

export const CURRENCY_NICKNAMES: Record<string, string> = {
  EUR: "Euro",
  GBP: "Pound",
  JPY: "Yen",
  AUD: "Aussie",
  CAD: "Loonie",
  NZD: "Kiwi",
  CHF: "Franc",
};

export function currencyName(currency: string): string {
  if (currency === "USD" || currency === "XAU" || currency === "XAG") return translate(`currency.${currency}`);
  return CURRENCY_NICKNAMES[currency] ?? currency;
}

export function pairName(code: string): string {
  const entry = knownPair(code);
  if (!entry) return translate("pairs.customSymbol");
  const base = currencyName(code.slice(0, 3));
  return entry.group === "metals" ? base : `${base} / ${currencyName(code.slice(3))}`;
}

export function priceDigits(code: string): number | undefined {
  if (!knownPair(code)) return undefined;
  if (code === "XAUUSD") return 2;
  if (code === "XAGUSD" || code.endsWith("JPY")) return 3;
  return 5;
}

const MAX_CODE_LENGTH = 16;

export function normalizeSymbol(text: string): string {
  const cleaned = text.toUpperCase().replace(/[^A-Z0-9!]/g, "").slice(0, MAX_CODE_LENGTH);
  // Catalogue codes are six letters and none is a prefix of another.
  const known = cleaned.length >= 6 ? knownPair(cleaned.slice(0, 6)) : undefined;
  return known ? known.code : cleaned;
}

const FILE_NAME_PAIR = /^([A-Za-z0-9!._:]+?)_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}/;

export function pairFromFileName(name: string): string | undefined {
  const match = FILE_NAME_PAIR.exec(name);
  if (!match) return undefined;
  const parts = match[1].split(/[:_]/);
  const code = normalizeSymbol(parts[parts.length - 1]);
  return code.length >= 3 ? code : undefined;
}

export function fmtPrice(symbol: string, n: number): string {
  const digits = priceDigits(symbol);
  return new Intl.NumberFormat(LOCALE_TAGS[currentLocale()], {
    minimumFractionDigits: digits ?? 0,
    maximumFractionDigits: digits ?? 5,
  }).format(n);
}

export function fmtPriceFixed(symbol: string, n: number): string {
  const digits = priceDigits(symbol);
  return digits === undefined ? String(n) : n.toFixed(digits);
}
