import { afterEach, describe, expect, it } from "vitest";
import { setCurrentLocale, type Locale } from "../shell/i18n/lookup";
import { backupDisplayName } from "./backupNames";

afterEach(() => setCurrentLocale("en"));

describe("a backup folder's name on screen", () => {
  it.each<[Locale, string, string]>([
    ["id", "2026-03-07 1405 before restore", "2026-03-07 1405 sebelum pemulihan"],
    ["id", "2026-03-07 1405 before restore (3)", "2026-03-07 1405 sebelum pemulihan (3)"],
    ["id", "2026-03-07 1405 before update", "2026-03-07 1405 sebelum pembaruan"],
    ["en", "2026-03-07 1405 before restore (2)", "2026-03-07 1405 before restore (2)"],
    // Names without one of our labels are shown as they are on disk.
    ["id", "2026-03-07 1405", "2026-03-07 1405"],
    ["id", "2026-03-07 1405 (2)", "2026-03-07 1405 (2)"],
    ["id", "2026-03-07 1405 before restores", "2026-03-07 1405 before restores"],
    ["id", "my before restore", "my before restore"],
    ["id", "Copy of 2026-03-07 1405 before restore", "Copy of 2026-03-07 1405 before restore"],
  ])("in %s, %s shows as %s", (locale, name, shown) => {
    setCurrentLocale(locale);
    expect(backupDisplayName(name)).toBe(shown);
  });
});
