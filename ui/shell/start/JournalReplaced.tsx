// What a page says when the journal it showed was replaced in another window
// (a restore, a reset or an erase): over the whole page while it is about to
// reload, and once more in a row above the page after the reload.
import { RefreshCw } from "lucide-react";
import { useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { lookupText, useT } from "../i18n/i18n";
import { journalReloading, onJournalReloading, takeReloadNote } from "../journal";
import { Button } from "../kit";
import { TOP_ROW_PROPERTY } from "../kit/layers";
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
 * the page showed before it (a reset takes the language setting with it). A
 * row of its own above the interface: the page lies below it, and dialogs and
 * the image viewer, which the page may open at once, begin below it too.
 */
export function JournalReplacedNotice() {
  const [note, setNote] = useState(takeReloadNote);
  const row = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const root = document.documentElement.style;
    const measure = () => root.setProperty(TOP_ROW_PROPERTY, `${el.offsetHeight}px`);
    measure();
    const sizes = new ResizeObserver(measure);
    sizes.observe(el);
    return () => {
      sizes.disconnect();
      root.removeProperty(TOP_ROW_PROPERTY);
    };
  }, [note]);
  if (note === null) return null;
  return (
    <div
      ref={row}
      role="status"
      lang={note.locale}
      data-testid="journal-reloaded"
      className="flex shrink-0 items-start gap-3 border-b border-line bg-elevated px-4 py-3 text-[12px] text-fg"
    >
      <span className="min-w-0 flex-1">{noticeWords(note)}</span>
      <Button size="xs" variant="ghost" onClick={() => setNote(null)}>
        {lookupText(note.locale, "common.dismiss")}
      </Button>
    </div>
  );
}
