import { RotateCcw, Trash2 } from "lucide-react";
import { useState } from "react";
import { confirmWordMatches } from "../account/AccountCard";
import { useT } from "../shell/i18n/i18n";
import { journalReplacedHere } from "../shell/journal";
import { errorText } from "../shell/start/errorText";
import { Button, Field, Input, Modal } from "../shell/kit";
import { eraseAllData, resetSettings } from "./reset";

export type ResetMode = "settings" | "erase";

/** After a reset or an erase the interface starts again from the start page. */
function reloadAtStart(): void {
  location.hash = "#/";
  location.reload();
}

export function ResetDialog({ mode, backupText, onClose }: { mode: ResetMode; backupText: string; onClose: () => void }) {
  const { t } = useT();
  const erase = mode === "erase";
  const word = t("settings.reset.word");
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirmable = !erase || confirmWordMatches(typed, word);
  // An erase that failed after it emptied the journal leaves this page on a
  // journal that is gone: closing starts the interface again.
  const close = () => {
    if (busy) return;
    if (journalReplacedHere()) reloadAtStart();
    else onClose();
  };

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await (erase ? eraseAllData() : resetSettings());
      reloadAtStart();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal
      title={erase ? t("settings.reset.eraseTitle") : t("settings.reset.settingsTitle")}
      icon={erase ? Trash2 : RotateCcw}
      iconTone={erase ? "danger" : "default"}
      width={480}
      onClose={close}
      footer={
        <div className="ml-auto flex gap-3">
          <Button variant="ghost" disabled={busy} onClick={close}>
            {t("common.cancel")}
          </Button>
          <Button variant={erase ? "danger" : "primary"} loading={busy} disabled={!confirmable} onClick={confirm}>
            {erase ? t("settings.reset.eraseConfirm") : t("settings.reset.settingsConfirm")}
          </Button>
        </div>
      }
    >
      <p className="text-[13px] text-fg-secondary">{erase ? t("settings.reset.eraseBody") : t("settings.reset.settingsBody")}</p>
      {erase && (
        <>
          <p className="rounded-lg bg-elevated px-3 py-2.5 text-[12px] text-fg-muted">{backupText}</p>
          <Field label={t("settings.reset.typeWord", { word })}>
            <Input autoFocus placeholder={word} disabled={busy} value={typed} onChange={(event) => setTyped(event.target.value)} />
          </Field>
        </>
      )}
      {error && <p className="rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">{error}</p>}
    </Modal>
  );
}
