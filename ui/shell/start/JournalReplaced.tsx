// What a page says when the journal it showed was replaced in another window
// (a restore, a reset or an erase): over the whole page while it is about to
// reload, and once more at the top of the page after the reload.
import { RefreshCw } from "lucide-react";
import { useState, useSyncExternalStore } from "react";
import { lookupText, useT } from "../i18n/i18n";
import { journalReloading, onJournalReloading, takeReloadNote } from "../journal";
import { Button } from "../kit";
import { noticeWords, overlayWords } from "./journalReplacedWords";

export function JournalReplacedOverlay() {
  const { locale } = useT();
  const reload = useSyncExternalStore(onJournalReloading, journalReloading);
  if (reload === null) return null;
  const { title, body } = overlayWords(locale, reload);
  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="journal-replaced-title"
      data-testid="journal-replaced"
      className="fixed inset-0 z-[100] grid place-items-center bg-black/40 p-6"
    >
      <div className="flex w-[440px] max-w-full items-start gap-3 rounded-xl border border-line bg-elevated p-5 shadow-xl">
        <RefreshCw size={18} aria-hidden="true" className="mt-0.5 shrink-0 animate-spin text-accent" />
        <div className="min-w-0">
          <p id="journal-replaced-title" className="text-[14px] font-semibold text-fg">
            {title}
          </p>
          <p className="mt-1 text-[12px] text-fg-secondary">{body}</p>
        </div>
      </div>
    </div>
  );
}

/**
 * Shown once after the reload that a replaced journal caused, in the language
 * the page showed before it (a reset takes the language setting with it). It
 * sits above dialogs and popovers, which the page may open at once, and below
 * the overlay.
 */
export function JournalReplacedNotice() {
  const [note, setNote] = useState(takeReloadNote);
  if (note === null) return null;
  return (
    <div
      role="status"
      lang={note.locale}
      data-testid="journal-reloaded"
      className="fixed inset-x-0 top-4 z-[90] mx-auto flex w-[560px] max-w-[calc(100%-2rem)] items-start gap-3 rounded-lg border border-line bg-elevated px-4 py-3 text-[12px] text-fg shadow-lg"
    >
      <span className="min-w-0 flex-1">{noticeWords(note)}</span>
      <Button size="xs" variant="ghost" onClick={() => setNote(null)}>
        {lookupText(note.locale, "common.dismiss")}
      </Button>
    </div>
  );
}
