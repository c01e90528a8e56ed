// Dictionary lookup shared by components (useT) and plain code (translate).
import { en } from "./en";
import { id } from "./id";

export type Locale = "en" | "id";
export type Vars = Record<string, string | number>;

export const LOCALE_TAGS: Record<Locale, string> = { en: "en-US", id: "id-ID" };

export const LANGUAGES: ReadonlyArray<{ code: Locale; label: string }> = [
  { code: "en", label: "English" },
  { code: "id", label: "Bahasa Indonesia" },
];

export const DICTIONARIES: Record<Locale, Record<string, string>> = { en, id };

const APP_IDENTIFIER = "com.fernquill.journal";
const BACKUP_FOLDER = "Fern Quill Backups";

export type PlatformWords = Record<
  "paste" | "fileManager" | "keychain" | "os" | "dataFolder" | "backupFolder",
  string
>;

// Off macOS the file manager and the keyring are plain phrases, so each language has its own.
const GENERIC_WORDS: Record<Locale, Pick<PlatformWords, "fileManager" | "keychain">> = {
  en: { fileManager: "the file manager", keychain: "the system keyring" },
  id: { fileManager: "pengelola file", keychain: "keyring sistem" },
};

/** The host's own words for paste, file manager, keychain and folders, in one language. */
export function platformWordsFor(userAgent: string, locale: Locale = "en"): PlatformWords {
  if (/Mac OS X|Macintosh/.test(userAgent)) {
    return {
      paste: "⌘V",
      fileManager: "Finder",
      keychain: "macOS Keychain",
      os: "macOS",
      dataFolder: `Library › Application Support › ${APP_IDENTIFIER}`,
      backupFolder: BACKUP_FOLDER,
    };
  }
  return {
    paste: "Ctrl+V",
    ...GENERIC_WORDS[locale],
    os: "Linux",
    dataFolder: `.local › share › ${APP_IDENTIFIER}`,
    backupFolder: BACKUP_FOLDER,
  };
}

const USER_AGENT = typeof navigator === "undefined" ? "" : navigator.userAgent;
export const PLATFORM_WORDS: Record<Locale, PlatformWords> = {
  en: platformWordsFor(USER_AGENT, "en"),
  id: platformWordsFor(USER_AGENT, "id"),
};

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function lookupText(locale: Locale, key: string, vars?: Vars): string {
  const text = DICTIONARIES[locale][key] ?? en[key] ?? key;
  if (!text.includes("{")) return text;
  const words = PLATFORM_WORDS[locale];
  const values: Record<string, string | number> = vars ? { ...words, ...vars } : words;
  // One pass: inserted values are never scanned again.
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** Plural form: `.one` only for exactly 1, `.other` for everything else. */
export function lookupPlural(locale: Locale, key: string, n: number, vars?: Vars): string {
  return lookupText(locale, `${key}.${n === 1 ? "one" : "other"}`, { count: n, ...vars });
}

let current: Locale = "en";

export const currentLocale = (): Locale => current;

/** Only the language provider changes the module-level locale. */
export function setCurrentLocale(locale: Locale): void {
  current = locale;
}

export const translate = (key: string, vars?: Vars): string => lookupText(current, key, vars);

export const translatePlural = (key: string, n: number, vars?: Vars): string =>
  lookupPlural(current, key, n, vars);
