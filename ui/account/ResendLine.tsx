import { useT } from "../shell/i18n/i18n";
import { formatCountdown } from "./checks";
import { LinkButton } from "./controls";

/** The countdown until a new code may be asked for, then the resend link. */
export function ResendLine({ left, onResend }: { left: number; onResend: () => void }) {
  const { t } = useT();
  return (
    <p className="text-[13px] text-fg-secondary">
      {left > 0 ? (
        t("auth.resendIn", { time: formatCountdown(left) })
      ) : (
        <>
          {t("auth.notReceived")} <LinkButton onClick={onResend}>{t("auth.resend")}</LinkButton>
        </>
      )}
    </p>
  );
}
