// The fixed catalogue of well-written checklist rules, and everything done
// with it without asking a model: filling, re-translating, comparing,
// ranking and picking.
import type { Locale } from "../shell/i18n/lookup";

export type RuleTopic = "trend" | "level" | "trigger" | "stop" | "target" | "news" | "session" | "emotion" | "discipline";
export type TradingStyle = "Scalping" | "Intraday" | "Swing";

export interface CatalogueRule {
  id: string;
  topic: RuleTopic;
  required: boolean;
  weight: number;
  about: string;
  text: Record<Locale, string>;
  reason: Record<Locale, string>;
  styles?: readonly TradingStyle[];
  emotions?: readonly string[];
}

export interface SuggestionOptions {
  style: TradingStyle;
  timeframe: string;
  sessions: readonly string[];
  minRR: number | null;
}

// The order is the tie-break of ranking.
export const RULE_CATALOGUE: readonly CatalogueRule[] = [
  {
    id: "trend-aligned",
    topic: "trend",
    required: true,
    weight: 9,
    about: "main and higher timeframe trends agree",
    text: { en: "{htf} and {tf} trends point the same way", id: "Tren {htf} dan {tf} searah" },
    reason: { en: "Trading with the bigger trend works more often.", id: "Searah tren besar lebih sering berhasil." },
  },
  {
    id: "trend-structure",
    topic: "trend",
    required: true,
    weight: 6,
    about: "clear higher highs/lows (or lower for sells) on the main timeframe",
    text: { en: "{tf} makes higher highs and lows (lower for a sell)", id: "{tf} membentuk higher high & higher low (lower untuk sell)" },
    reason: { en: "A clear structure shows who is in control.", id: "Struktur yang jelas menunjukkan siapa yang menguasai harga." },
  },
  {
    id: "trend-daily",
    topic: "trend",
    required: false,
    weight: 5,
    about: "entry agrees with the daily (D1) direction",
    text: { en: "Entry agrees with the D1 direction", id: "Entry searah dengan arah D1" },
    reason: { en: "Swing trades last days; the daily trend carries them.", id: "Swing trade berjalan berhari-hari; tren harian yang membawanya." },
    styles: ["Swing"],
  },
  {
    id: "no-mid-range",
    topic: "level",
    required: false,
    weight: 4,
    about: "price is not in the middle of a range",
    text: { en: "Price is not stuck in the middle of a range", id: "Harga tidak sedang di tengah range" },
    reason: { en: "The middle of a range gives no edge either way.", id: "Tengah range tidak memberi keunggulan ke arah mana pun." },
  },
  {
    id: "level-marked",
    topic: "level",
    required: true,
    weight: 8,
    about: "entry at a support/resistance level marked before the trade",
    text: { en: "Entry is at a level I marked before the trade", id: "Entry di level yang sudah saya tandai sebelum trade" },
    reason: { en: "Levels drawn after the fact justify any entry.", id: "Level yang digambar belakangan bisa membenarkan entry apa pun." },
  },
  {
    id: "level-htf",
    topic: "level",
    required: false,
    weight: 5,
    about: "the level also shows on the higher timeframe",
    text: { en: "The level also shows on {htf}", id: "Level tersebut juga terlihat di {htf}" },
    reason: { en: "Levels seen on a bigger timeframe hold better.", id: "Level yang terlihat di timeframe besar lebih kuat." },
  },
  {
    id: "trigger-close",
    topic: "trigger",
    required: true,
    weight: 8,
    about: "wait for a candle close beyond the level before entry",
    text: { en: "The last {tf} candle closed beyond the level", id: "Candle {tf} sudah close melewati level" },
    reason: { en: "Avoids entering on a wick that reverses.", id: "Menghindari entry di wick yang langsung berbalik." },
  },
  {
    id: "trigger-retest",
    topic: "trigger",
    required: false,
    weight: 6,
    about: "price retested the broken level before entry",
    text: { en: "Price retested the broken level before entry", id: "Harga sudah retest level yang ditembus sebelum entry" },
    reason: { en: "A retest confirms the break and gives a tighter stop.", id: "Retest mengonfirmasi breakout dan memberi stop lebih dekat." },
    styles: ["Intraday", "Swing"],
  },
  {
    id: "trigger-rejection",
    topic: "trigger",
    required: false,
    weight: 5,
    about: "a rejection candle (pin bar or engulfing) formed at the level",
    text: { en: "A rejection candle (pin bar or engulfing) formed at the level", id: "Ada candle rejection (pin bar atau engulfing) di level" },
    reason: { en: "Shows the level is being defended right now.", id: "Menunjukkan level sedang dipertahankan saat ini." },
  },
  {
    id: "no-chase",
    topic: "trigger",
    required: true,
    weight: 6,
    about: "not entering after price already ran far (no chasing)",
    text: { en: "Not entering after a long candle already ran away", id: "Tidak entry setelah candle panjang sudah lari jauh" },
    reason: { en: "Late entries leave a far stop and a short target.", id: "Entry terlambat membuat stop jauh dan target pendek." },
    emotions: ["FOMO"],
  },
  {
    id: "stop-structure",
    topic: "stop",
    required: true,
    weight: 7,
    about: "stop loss beyond the last swing, not at a round number",
    text: { en: "Stop loss sits beyond the last swing, not at a round number", id: "Stop loss di luar swing terakhir, bukan di angka bulat" },
    reason: { en: "Stops at obvious numbers get hit by normal noise.", id: "Stop di angka yang jelas mudah kena oleh gerakan biasa." },
  },
  {
    id: "stop-set",
    topic: "stop",
    required: true,
    weight: 6,
    about: "stop loss and take profit are placed before entering",
    text: { en: "Stop loss and take profit are set before entering", id: "Stop loss dan take profit sudah dipasang sebelum entry" },
    reason: { en: "Decisions made in a running trade are emotional.", id: "Keputusan saat trade berjalan cenderung emosional." },
    emotions: ["FEARFUL", "HESITANT"],
  },
  {
    id: "rr-min",
    topic: "target",
    required: true,
    weight: 8,
    about: "planned reward:risk is at least the trader's minimum",
    text: { en: "Planned reward:risk is at least 1:{rr}", id: "Reward:risk terencana minimal 1:{rr}" },
    reason: { en: "With a good reward:risk you can be wrong often and still grow.", id: "Dengan reward:risk yang baik Anda bisa sering salah dan tetap tumbuh." },
  },
  {
    id: "target-before-level",
    topic: "target",
    required: false,
    weight: 4,
    about: "take profit placed before the next strong level",
    text: { en: "Take profit is before the next strong level", id: "Take profit ditaruh sebelum level kuat berikutnya" },
    reason: { en: "Price often turns at the level, just short of a target past it.", id: "Harga sering berbalik di level, tepat sebelum target yang melewatinya." },
  },
  {
    id: "news-clear",
    topic: "news",
    required: true,
    weight: 8,
    about: "no high-impact news in the next 30 minutes",
    text: { en: "No high-impact news in the next 30 minutes", id: "Tidak ada berita high-impact dalam 30 menit ke depan" },
    reason: { en: "News spikes ignore levels and widen spreads.", id: "Lonjakan berita mengabaikan level dan melebarkan spread." },
  },
  {
    id: "news-settled",
    topic: "news",
    required: false,
    weight: 4,
    about: "at least 15 minutes passed since the last high-impact news",
    text: { en: "At least 15 minutes passed since the last high-impact news", id: "Sudah lewat 15 menit sejak berita high-impact terakhir" },
    reason: { en: "The first move after news often reverses.", id: "Gerakan pertama setelah berita sering berbalik." },
    styles: ["Scalping", "Intraday"],
  },
  {
    id: "session-only",
    topic: "session",
    required: false,
    weight: 6,
    about: "trade only during the trader's sessions",
    text: { en: "Trade only during the {sessions} session", id: "Trade hanya di sesi {sessions}" },
    reason: { en: "Your sessions are when your setups have the volume they need.", id: "Di sesi Anda, setup memiliki volume yang dibutuhkan." },
  },
  {
    id: "session-open",
    topic: "session",
    required: false,
    weight: 3,
    about: "the first 15 minutes of the session have passed",
    text: { en: "The first 15 minutes of the session have passed", id: "15 menit pertama sesi sudah lewat" },
    reason: { en: "Session opens are jumpy before direction settles.", id: "Pembukaan sesi bergejolak sebelum arah terbentuk." },
    styles: ["Scalping", "Intraday"],
  },
  {
    id: "spread-normal",
    topic: "session",
    required: false,
    weight: 5,
    about: "the spread is normal, not widened",
    text: { en: "The spread is normal (not widened)", id: "Spread normal (tidak sedang melebar)" },
    reason: { en: "On small targets a wide spread eats the reward.", id: "Untuk target kecil, spread lebar memakan reward." },
    styles: ["Scalping"],
  },
  {
    id: "calm",
    topic: "emotion",
    required: true,
    weight: 6,
    about: "calm, not chasing a missed move",
    text: { en: "I'm calm and not chasing a move I missed", id: "Saya tenang dan tidak mengejar pergerakan yang terlewat" },
    reason: { en: "Chasing turns a plan into a guess.", id: "Mengejar harga mengubah rencana menjadi tebakan." },
    emotions: ["FOMO", "FEARFUL", "HESITANT"],
  },
  {
    id: "no-revenge",
    topic: "emotion",
    required: true,
    weight: 5,
    about: "not trying to win back the last loss",
    text: { en: "I'm not trying to win back the last loss", id: "Saya tidak sedang membalas loss sebelumnya" },
    reason: { en: "Revenge trades are sized and timed by anger.", id: "Revenge trade ditentukan oleh emosi, bukan rencana." },
    emotions: ["REVENGE"],
  },
  {
    id: "daily-limits",
    topic: "discipline",
    required: true,
    weight: 5,
    about: "daily trade and loss limits not reached",
    text: { en: "Daily trade and loss limits are not reached", id: "Batas trade dan loss harian belum tercapai" },
    reason: { en: "Stopping after the limit keeps one bad day small.", id: "Berhenti setelah batas menjaga satu hari buruk tetap kecil." },
    emotions: ["REVENGE"],
  },
  {
    id: "setup-in-plan",
    topic: "discipline",
    required: false,
    weight: 5,
    about: "the setup is one from the trader's written plan",
    text: { en: "This setup is one from my trading plan", id: "Setup ini ada di rencana trading saya" },
    reason: { en: "Only planned setups have a track record to trust.", id: "Hanya setup terencana yang punya catatan hasil untuk dipercaya." },
  },
  {
    id: "market-moving",
    topic: "session",
    required: false,
    weight: 3,
    about: "the market is moving, not a dead quiet market",
    text: { en: "{tf} candles are moving (not a dead market)", id: "Candle {tf} sedang bergerak (market tidak sepi)" },
    reason: { en: "Quiet markets rarely reach a scalping target.", id: "Market sepi jarang mencapai target scalping." },
    styles: ["Scalping"],
  },
];

/** The timeframe that fills {htf}; any other timeframe gives H4. */
export const RULE_HIGHER_TIMEFRAME: Readonly<Record<string, string>> = {
  M5: "M15",
  M15: "H1",
  M30: "H4",
  H1: "H4",
  H4: "D1",
  D1: "W1",
};

export const SESSION_JOINERS: Record<Locale, string> = { en: " or ", id: " atau " };

const NO_SESSIONS: Record<Locale, string> = { en: "London or New York", id: "London atau New York" };

const LOCALES: readonly Locale[] = ["en", "id"];

type Placeholder = "tf" | "htf" | "rr" | "sessions";

const PLACEHOLDER = /\{(tf|htf|rr|sessions)\}/g;

const CAPTURE: Record<Placeholder, string> = {
  tf: "([A-Z]\\d{1,2})",
  htf: "([A-Z]\\d{1,2})",
  rr: "(\\d+(?:\\.\\d+)?)",
  sessions: "(.+)",
};

const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");

export interface RuleTemplate {
  entry: CatalogueRule;
  locale: Locale;
  placeholders: Placeholder[];
  pattern: RegExp;
}

function templateOf(entry: CatalogueRule, locale: Locale): RuleTemplate {
  const template = entry.text[locale];
  const placeholders: Placeholder[] = [];
  let source = "";
  let last = 0;
  for (const match of template.matchAll(PLACEHOLDER)) {
    source += escapeRegExp(template.slice(last, match.index)) + CAPTURE[match[1] as Placeholder];
    placeholders.push(match[1] as Placeholder);
    last = match.index + match[0].length;
  }
  source += escapeRegExp(template.slice(last));
  return { entry, locale, placeholders, pattern: new RegExp(`^${source}$`) };
}

// English first, then Indonesian, each in catalogue order.
export const RULE_TEMPLATES: readonly RuleTemplate[] = LOCALES.flatMap((locale) =>
  RULE_CATALOGUE.map((entry) => templateOf(entry, locale)),
);

function fill(template: string, values: Partial<Record<Placeholder, string>>): string {
  return template.replace(PLACEHOLDER, (whole, name: Placeholder) => values[name] ?? whole);
}

/** A filled catalogue text rewritten into the language; null when no template matches. */
export function translateRuleText(text: string, locale: Locale): string | null {
  for (const template of RULE_TEMPLATES) {
    const match = template.pattern.exec(text);
    if (!match) continue;
    const values: Partial<Record<Placeholder, string>> = {};
    template.placeholders.forEach((name, i) => {
      values[name] = match[i + 1];
    });
    if (values.sessions !== undefined) {
      values.sessions = values.sessions.split(SESSION_JOINERS[template.locale]).join(SESSION_JOINERS[locale]);
    }
    return fill(template.entry.text[locale], values);
  }
  return null;
}

export function suggestionText(entry: CatalogueRule, locale: Locale, options: SuggestionOptions): string {
  return fill(entry.text[locale], {
    tf: options.timeframe,
    htf: RULE_HIGHER_TIMEFRAME[options.timeframe] ?? "H4",
    rr: String(options.minRR ?? 2),
    sessions: options.sessions.length > 0 ? options.sessions.join(SESSION_JOINERS[locale]) : NO_SESSIONS[locale],
  });
}

export function normalizeRuleText(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
}

export function ruleWords(text: string): Set<string> {
  return new Set(normalizeRuleText(text).split(" ").filter((word) => word !== ""));
}

/** The Jaccard index of the two texts' word sets. */
export function ruleSimilarity(a: string, b: string): number {
  const wordsA = ruleWords(a);
  const wordsB = ruleWords(b);
  let shared = 0;
  for (const word of wordsA) if (wordsB.has(word)) shared += 1;
  const union = wordsA.size + wordsB.size - shared;
  return shared / (union === 0 ? 1 : union);
}

const COVERED_SIMILARITY = 0.6;

export function suggestionsNotInRules(ruleTexts: readonly string[], options: SuggestionOptions): CatalogueRule[] {
  return RULE_CATALOGUE.filter((entry) => {
    const filled = LOCALES.map((locale) => suggestionText(entry, locale, options));
    return !ruleTexts.some((text) => filled.some((candidate) => ruleSimilarity(text, candidate) >= COVERED_SIMILARITY));
  });
}

const addressesEmotion = (entry: CatalogueRule, emotions: readonly string[]): boolean =>
  entry.emotions?.some((emotion) => emotions.includes(emotion)) ?? false;

export function rankSuggestions(
  entries: readonly CatalogueRule[],
  options: SuggestionOptions,
  lossEmotions: readonly string[],
): CatalogueRule[] {
  const score = (entry: CatalogueRule): number => {
    let total = entry.weight;
    if (entry.styles) total += entry.styles.includes(options.style) ? 3 : -4;
    if (addressesEmotion(entry, lossEmotions)) total += 4;
    if (entry.id === "session-only" && options.sessions.length > 0) total += 2;
    return total;
  };
  return entries
    .map((entry, index) => ({ entry, index, score: score(entry) }))
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map(({ entry }) => entry);
}

export function pickSuggestions(
  chosenIds: readonly string[],
  ranked: readonly CatalogueRule[],
  n = 5,
  lossEmotions: readonly string[] = [],
): CatalogueRule[] {
  const list: CatalogueRule[] = [];
  for (const id of chosenIds) {
    const entry = ranked.find((candidate) => candidate.id === id);
    if (entry && !list.includes(entry) && list.length < n) list.push(entry);
  }
  for (const entry of ranked) {
    if (list.length < n && !list.includes(entry) && !list.some((picked) => picked.topic === entry.topic)) list.push(entry);
  }
  for (const entry of ranked) {
    if (list.length < n && !list.includes(entry)) list.push(entry);
  }
  const matching = ranked.find((entry) => addressesEmotion(entry, lossEmotions));
  if (n > 0 && matching && !list.some((entry) => addressesEmotion(entry, lossEmotions))) {
    list[Math.min(list.length, n - 1)] = matching;
  }
  return list;
}
