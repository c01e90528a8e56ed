// The words of a page whose journal was replaced in another window: how it
// was replaced (general words when that is not known), whether a write of the
// page was lost with it, and whether typing of the page is lost with the reload.
import { lookupText, type Locale } from "../i18n/lookup";
import type { JournalChange, JournalReload, ReloadNote } from "../journal";

const how = (change: JournalChange | null): string => change ?? "unknown";

const sentences = (locale: Locale, keys: (string | false)[]): string =>
  keys
    .filter((key): key is string => key !== false)
    .map((key) => lookupText(locale, key))
    .join(" ");

/** Over the page, while it is about to reload. */
export function overlayWords(locale: Locale, reload: JournalReload): { title: string; body: string } {
  return {
    title: lookupText(locale, "replacedJournal.title"),
    body: sentences(locale, [
      `replacedJournal.how.${how(reload.change)}`,
      reload.reason === "refused" && "replacedJournal.notWritten",
      reload.typed && "replacedJournal.typedLost",
      "replacedJournal.reloads",
    ]),
  };
}

/** Once after the reload, in the language the page showed before it. */
export function noticeWords(note: ReloadNote): string {
  return sentences(note.locale, [
    `replacedJournal.reloaded.${how(note.change)}`,
    note.reason === "refused" && "replacedJournal.reloadedNotWritten",
    note.typed && "replacedJournal.reloadedTypedLost",
  ]);
}
