import { Trash2 } from "lucide-react";
import { useState } from "react";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, Field, Input, Modal } from "../shell/kit";
import { SettingsRow } from "../shell/settings/SettingsRow";
import { useAccount } from "./AccountProvider";
import { accountErrorMessage } from "./api";

/** The typed word matches the confirm word, trimmed, whatever the letter case. */
export const confirmWordMatches = (typed: string, word: string): boolean =>
  typed.trim().toUpperCase() === word.toUpperCase();

export function AccountCard() {
  const { t } = useT();
  const { account, signOut } = useAccount();
  const [signingOut, setSigningOut] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  if (!account) return null;

  const leave = async () => {
    setSigningOut(true);
    setError(null);
    try {
      await signOut();
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setSigningOut(false);
    }
  };

  return (
    <>
      <Card title={t("settings.account")}>
        <SettingsRow
          title={account.fullName || account.email}
          desc={t("settings.account.signedInWithEmail", { email: account.email })}
        >
          <Button size="sm" loading={signingOut} onClick={leave}>
            {t("settings.account.signOut")}
          </Button>
        </SettingsRow>
        {error && <p className="mt-3 rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">{error}</p>}
      </Card>
      <Card tone="danger">
        <SettingsRow
          title={<span className="text-bear">{t("settings.account.deleteTitle")}</span>}
          desc={<span className="text-bear/70">{t("settings.account.deleteDesc")}</span>}
        >
          <Button size="sm" variant="dangerGhost" icon={Trash2} onClick={() => setDeleting(true)}>
            {t("settings.account.deleteButton")}
          </Button>
        </SettingsRow>
      </Card>
      {deleting && <DeleteAccountDialog onClose={() => setDeleting(false)} />}
    </>
  );
}

export function DeleteAccountDialog({ onClose }: { onClose: () => void }) {
  const { t } = useT();
  const { deleteAccount } = useAccount();
  const [typed, setTyped] = useState("");
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const word = t("settings.reset.word");
  const close = () => {
    if (!deleting) onClose();
  };

  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteAccount();
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setDeleting(false);
    }
  };

  return (
    <Modal
      title={t("settings.account.deleteDialogTitle")}
      icon={Trash2}
      iconTone="danger"
      width={540}
      onClose={close}
      footer={
        <div className="ml-auto flex gap-3">
          <Button variant="ghost" disabled={deleting} onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button variant="danger" loading={deleting} disabled={!confirmWordMatches(typed, word)} onClick={remove}>
            {t("settings.account.deleteButton")}
          </Button>
        </div>
      }
    >
      <p className="text-[13px] text-fg-secondary">{t("settings.account.deleteBody")}</p>
      <p className="rounded-lg bg-elevated px-3 py-2.5 text-[12px] text-fg-muted">{t("settings.account.deleteDataStays")}</p>
      <Field label={t("settings.reset.typeWord", { word })}>
        <Input autoFocus placeholder={word} disabled={deleting} value={typed} onChange={(event) => setTyped(event.target.value)} />
      </Field>
      {error && <p className="rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">{error}</p>}
    </Modal>
  );
}
