import { afterEach, describe, expect, it } from "vitest";
import {
  DICTIONARIES,
  lookupPlural,
  lookupText,
  platformWordsFor,
  setCurrentLocale,
  translate,
  type Locale,
  type Vars,
} from "./lookup";

describe("lookupText", () => {
  const cases: Array<[string, Locale, string, Vars | undefined, string]> = [
    ["plain text", "en", "common.close", undefined, "Close"],
    ["Indonesian text", "id", "common.cancel", undefined, "Batal"],
    ["unknown placeholder kept", "en", "pairs.noMatch", undefined, "No pair matches “{q}”. Add it as a custom symbol below."],
    ["var filled", "en", "pairs.noMatch", { q: "zzz" }, "No pair matches “zzz”. Add it as a custom symbol below."],
    ["inserted value not rescanned", "en", "pairs.noMatch", { q: "{q}" }, "No pair matches “{q}”. Add it as a custom symbol below."],
    ["platform word filled", "en", "journal.showInFinder", undefined, `Show in ${platformWordsFor(navigator.userAgent).fileManager}`],
    ["var wins over platform word", "en", "journal.showInFinder", { fileManager: "Nautilus" }, "Show in Nautilus"],
    ["numbers in plain form", "en", "pairs.moreCustom", { n: 1234.5 }, " · 1234.5 custom"],
    ["key neither dictionary holds", "id", "no.such.key", undefined, "no.such.key"],
  ];
  it.each(cases)("%s", (_name, locale, key, vars, expected) => {
    expect(lookupText(locale, key, vars)).toBe(expected);
  });

  it("falls back to English for a key the Indonesian map lacks", () => {
    const key = "common.close";
    const saved = DICTIONARIES.id[key];
    delete DICTIONARIES.id[key];
    try {
      expect(lookupText("id", key)).toBe("Close");
    } finally {
      DICTIONARIES.id[key] = saved;
    }
  });
});

describe("plural lookup", () => {
  const cases: Array<[Locale, number, string]> = [
    ["en", 0, "0 wins"],
    ["en", 1, "1 win"],
    ["en", 2, "2 wins"],
    ["en", 1.5, "1.5 wins"],
    ["en", -1, "-1 wins"],
    ["id", 2, "2 win"],
    ["id", 1, "1 win"],
  ];
  it.each(cases)("%s n=%s", (locale, n, expected) => {
    expect(lookupPlural(locale, "journal.wins", n)).toBe(expected);
  });

  it("lets a formatted count override n while n picks the form", () => {
    expect(lookupPlural("en", "journal.wins", 1234, { count: "1,234" })).toBe("1,234 wins");
  });
});

describe("platform words", () => {
  it("uses the Linux words on a Linux user agent", () => {
    const words = platformWordsFor("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    expect(words).toEqual({
      paste: "Ctrl+V",
      fileManager: "the file manager",
      keychain: "the system keyring",
      os: "Linux",
      dataFolder: ".local › share › com.fernquill.journal",
      backupFolder: "Fern Quill Backups",
    });
  });

  it("gives the Linux phrases an Indonesian form and keeps the names", () => {
    const words = platformWordsFor("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "id");
    expect(words).toEqual({
      paste: "Ctrl+V",
      fileManager: "pengelola file",
      keychain: "keyring sistem",
      os: "Linux",
      dataFolder: ".local › share › com.fernquill.journal",
      backupFolder: "Fern Quill Backups",
    });
    expect(platformWordsFor("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "id").keychain).toBe("macOS Keychain");
  });

  it.each([
    ["en", "provider.savedInKeychain", "Saved in the system keyring"],
    ["id", "provider.savedInKeychain", "Tersimpan di keyring sistem"],
    ["id", "journal.showInFinder", "Tampilkan di pengelola file"],
    ["id", "account.error.keychain", "Fern Quill tidak bisa memakai keyring sistem. Izinkan akses saat Linux memintanya, lalu coba lagi."],
  ] as const)("a Linux lookup in %s of %s reads %j", (locale, key, text) => {
    expect(lookupText(locale, key)).toBe(text);
  });

  it("uses the macOS words on a Mac user agent", () => {
    const words = platformWordsFor("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15");
    expect(words.paste).toBe("⌘V");
    expect(words.fileManager).toBe("Finder");
    expect(words.keychain).toBe("macOS Keychain");
    expect(words.dataFolder).toBe("Library › Application Support › com.fernquill.journal");
  });
});

describe("translate", () => {
  afterEach(() => setCurrentLocale("en"));

  it("follows the module-level locale", () => {
    expect(translate("common.cancel")).toBe("Cancel");
    setCurrentLocale("id");
    expect(translate("common.cancel")).toBe("Batal");
  });
});
