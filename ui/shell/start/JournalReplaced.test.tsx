import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const settings = new Map<string, string>();
vi.mock("../../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => settings.get(key) ?? null),
  setSetting: vi.fn(async (key: string, value: string) => void settings.set(key, value)),
}));

import { invoke, journalNow } from "../bridge";
import { I18nProvider } from "../i18n/i18n";
import { setCurrentLocale } from "../i18n/lookup";
import { openJournal, resetJournalState } from "../journal";
import { lookAtJournal } from "../journalWatch";
import { resetTyping, watchTyping } from "../typing";
import { JournalReplacedNotice, JournalReplacedOverlay } from "./JournalReplaced";

type Change = "restore" | "reset" | "erase" | null;

// The host stands on journal "j2", made by `replacedBy`; it refuses what the page sends for "j1".
function hostReplacedBy(replacedBy: Change) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) =>
      url === "ipc/journal_id"
        ? new Response(JSON.stringify({ journal: "j2", replacedBy }), { headers: { "content-type": "application/json" } })
        : new Response(JSON.stringify({ code: "journalReplaced", message: "replaced", replacedBy }), {
            status: 400,
            headers: { "content-type": "application/json" },
          }),
    ),
  );
}

async function showInterface(language: string | null, children: React.ReactNode) {
  if (language === null) settings.delete("language");
  else settings.set("language", language);
  const shown = render(<I18nProvider>{children}</I18nProvider>);
  await screen.findByTestId("page");
  return shown;
}

beforeAll(() => watchTyping());

beforeEach(() => {
  settings.clear();
  sessionStorage.clear();
  resetJournalState();
  resetTyping();
  vi.stubGlobal("location", { ...window.location, protocol: "http:", reload: vi.fn() });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setCurrentLocale("en");
});

// How the page learned of it × how the journal was replaced × the language it showed × whether the trader typed.
const CASES: ReadonlyArray<[reason: "refused" | "replaced", replacedBy: Change, language: "en" | "id", typed: boolean, overlay: string, notice: string]> = [
  [
    "refused", "restore", "en", true,
    "It was restored from a backup there. What this window was saving was not written. Anything typed in this window and not saved won’t be kept. This window reloads to show the journal as it is now.",
    "This window reloaded: its journal was restored from a backup in another window. What it was saving then was not written. Anything typed in this window and not saved was not kept.",
  ],
  [
    "refused", "reset", "id", true,
    "Pengaturannya direset di sana. Yang sedang disimpan jendela ini tidak ditulis. Apa pun yang Anda ketik di jendela ini dan belum disimpan akan hilang. Jendela ini dimuat ulang untuk menampilkan jurnal yang sekarang.",
    "Jendela ini dimuat ulang: pengaturan jurnalnya direset di jendela lain. Yang sedang disimpannya saat itu tidak ditulis. Apa pun yang Anda ketik di jendela ini dan belum disimpan sudah hilang.",
  ],
  [
    "refused", null, "en", false,
    "It was restored from a backup, reset or erased there. What this window was saving was not written. This window reloads to show the journal as it is now.",
    "This window reloaded: its journal was restored from a backup, reset or erased in another window. What it was saving then was not written.",
  ],
  [
    "replaced", "erase", "en", false,
    "It was erased there. This window reloads to show the journal as it is now.",
    "This window reloaded: its journal was erased in another window.",
  ],
  [
    "replaced", "reset", "id", false,
    "Pengaturannya direset di sana. Jendela ini dimuat ulang untuk menampilkan jurnal yang sekarang.",
    "Jendela ini dimuat ulang: pengaturan jurnalnya direset di jendela lain.",
  ],
  [
    "replaced", "restore", "id", true,
    "Jurnal dipulihkan dari backup di sana. Apa pun yang Anda ketik di jendela ini dan belum disimpan akan hilang. Jendela ini dimuat ulang untuk menampilkan jurnal yang sekarang.",
    "Jendela ini dimuat ulang: jurnalnya dipulihkan dari backup di jendela lain. Apa pun yang Anda ketik di jendela ini dan belum disimpan sudah hilang.",
  ],
  [
    "replaced", "erase", "id", false,
    "Jurnal dihapus di sana. Jendela ini dimuat ulang untuk menampilkan jurnal yang sekarang.",
    "Jendela ini dimuat ulang: jurnalnya dihapus di jendela lain.",
  ],
  [
    "replaced", null, "id", false,
    "Jurnal dipulihkan dari backup, direset, atau dihapus di sana. Jendela ini dimuat ulang untuk menampilkan jurnal yang sekarang.",
    "Jendela ini dimuat ulang: jurnalnya dipulihkan dari backup, direset, atau dihapus di jendela lain.",
  ],
];

describe("a page whose journal was replaced in another window", () => {
  it.each(CASES)(
    "%s, replaced by %s, in %s (typed: %s): names the change over the page and, after the reload, in the same language",
    async (reason, replacedBy, language, typed, overlay, notice) => {
      hostReplacedBy(replacedBy);
      const before = await showInterface(
        language,
        <div data-testid="page">
          <JournalReplacedOverlay />
          <textarea aria-label="notes" />
          <input type="checkbox" aria-label="rule" />
        </div>,
      );
      openJournal("j1");
      // A tick is not typing; only text typed into a field is.
      fireEvent.input(screen.getByLabelText("rule"));
      if (typed) fireEvent.input(screen.getByLabelText("notes"), { target: { value: "a note not saved" } });
      vi.useFakeTimers();
      await act(async () => {
        if (reason === "refused") await invoke("plugin:sql|execute", {}).catch(() => undefined);
        else await lookAtJournal(journalNow);
      });
      const overlayText = screen.getByTestId("journal-replaced").textContent;
      expect(overlayText).toBe(`${language === "en" ? "This journal was replaced in another window" : "Jurnal ini telah diganti di jendela lain"}${overlay}`);
      before.unmount();
      vi.useRealTimers();

      // The reload: a fresh page, whose language setting a reset took with it.
      resetJournalState();
      resetTyping();
      await showInterface(
        null,
        <div data-testid="page">
          <JournalReplacedNotice />
        </div>,
      );
      const shown = screen.getByTestId("journal-reloaded");
      expect(shown.getAttribute("lang")).toBe(language);
      expect(shown.querySelector("span")?.textContent).toBe(notice);
      fireEvent.click(screen.getByRole("button", { name: language === "en" ? "Dismiss" : "Tutup" }));
      expect(screen.queryByTestId("journal-reloaded")).toBeNull();
    },
  );

});
