// What a page says when the journal it showed was replaced in another window
// (a restore, a reset or an erase): over the whole page while it is about to
// reload, and once more at the top of the page after the reload.
import { RefreshCw } from "lucide-react";
import { useState, useSyncExternalStore } from "react";
import { useT } from "../i18n/i18n";
import { journalReloading, onJournalReloading, takeJournalReplacedReason } from "../journal";
import { Button } from "../kit";

export function JournalReplacedOverlay() {
  const { t } = useT();
  const reason = useSyncExternalStore(onJournalReloading, journalReloading);
  if (reason === null) return null;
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
            {t("replacedJournal.title")}
          </p>
          <p className="mt-1 text-[12px] text-fg-secondary">
            {t(reason === "refused" ? "replacedJournal.refusedBody" : "replacedJournal.body")}
          </p>
        </div>
      </div>
    </div>
  );
}

/** Shown once after the reload that a replaced journal caused. */
export function JournalReplacedNotice() {
  const { t } = useT();
  const [reason, setReason] = useState(takeJournalReplacedReason);
  if (reason === null) return null;
  return (
    <div
      role="status"
      data-testid="journal-reloaded"
      className="fixed inset-x-0 top-4 z-50 mx-auto flex w-[560px] max-w-[calc(100%-2rem)] items-start gap-3 rounded-lg border border-line bg-elevated px-4 py-3 text-[12px] text-fg shadow-lg"
    >
      <span className="min-w-0 flex-1">{t(reason === "refused" ? "replacedJournal.reloadedRefused" : "replacedJournal.reloaded")}</span>
      <Button size="xs" variant="ghost" onClick={() => setReason(null)}>
        {t("common.dismiss")}
      </Button>
    </div>
  );
}
