// Shown when the check of whose journal is on this computer fails: going on
// could show one account another account's journal.
import { LogOut, RotateCw } from "lucide-react";
import { useState } from "react";
import { useT } from "../shell/i18n/i18n";
import { Button } from "../shell/kit";
import { ErrorCard } from "../shell/start/ErrorCard";
import { ErrorDetails } from "../shell/start/ErrorDetails";
import { detailsBlock, errorText } from "../shell/start/errorText";
import { accountErrorMessage } from "./api";
import { useAccount } from "./AccountProvider";

export function ClaimFailedScreen({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const { t } = useT();
  const { signOut } = useAccount();
  const [signingOut, setSigningOut] = useState(false);
  const [signOutError, setSignOutError] = useState<string | null>(null);

  const leave = () => {
    setSigningOut(true);
    setSignOutError(null);
    signOut().catch((failure) => {
      setSignOutError(accountErrorMessage(failure));
      setSigningOut(false);
    });
  };

  return (
    <ErrorCard title={t("db.error.title")} fullScreen>
      <p className="text-[13px] text-fg-secondary" data-claim-failed="">
        {t("db.error.safe")}
      </p>
      {signOutError && <p className="text-[12px] text-bear">{signOutError}</p>}
      <div className="flex gap-3">
        <Button variant="primary" icon={RotateCw} onClick={onRetry}>
          {t("db.error.retry")}
        </Button>
        <Button icon={LogOut} loading={signingOut} onClick={leave}>
          {t("settings.account.signOut")}
        </Button>
      </div>
      <ErrorDetails t={t} details={detailsBlock(errorText(error))} />
    </ErrorCard>
  );
}
