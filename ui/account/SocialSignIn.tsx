import { LoaderCircle } from "lucide-react";
import { useRef, useState } from "react";
import { inWindowHost } from "../shell/bridge";
import { useT } from "../shell/i18n/i18n";
import { Input, Notice } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { useAccount } from "./AccountProvider";
import {
  accountErrorMessage,
  authAwaitBrowserHandOff,
  authCancelBrowserSignIn,
  authSignInGoogle,
  type BrowserHandOff,
  errorCode,
} from "./api";
import { LinkButton } from "./controls";
import googleLogo from "./google-g.svg?url";

/** "Continue with Google" above the e-mail form, with its waiting state and divider. */
export function SocialSignIn({ divider }: { divider: string }) {
  const { t } = useT();
  const { signedIn } = useAccount();
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A browser that could not be opened: the address to open by hand while the sign-in waits.
  const [handOff, setHandOff] = useState<BrowserHandOff | null>(null);
  const attempt = useRef(0);

  const start = async () => {
    const mine = ++attempt.current;
    setWaiting(true);
    setError(null);
    setHandOff(null);
    authAwaitBrowserHandOff().then(
      (answer) => attempt.current === mine && answer?.error && setHandOff(answer),
      (failure) => console.error("Could not learn how the browser was opened", failure),
    );
    try {
      signedIn(await authSignInGoogle());
    } catch (failure) {
      if (errorCode(failure) !== "cancelled") setError(accountErrorMessage(failure));
      attempt.current++;
      setHandOff(null);
      setWaiting(false);
    }
  };

  return (
    <>
      <div className="flex gap-3">
        <button
          type="button"
          disabled={waiting}
          onClick={start}
          className={cx(
            "flex h-10 flex-1 items-center justify-center gap-2.5 rounded-xl border border-line bg-surface text-[13px] font-semibold transition hover:bg-hover",
            "disabled:cursor-default disabled:opacity-60",
          )}
        >
          {waiting ? (
            <LoaderCircle size={18} aria-hidden="true" className="animate-spin text-fg-muted" />
          ) : (
            <img src={googleLogo} alt="" aria-hidden="true" className="h-[18px] w-[18px]" />
          )}
          {waiting ? t("auth.social.waiting") : t("auth.social.google")}
        </button>
      </div>
      <p className="-mt-2 text-center text-[12px] text-fg-muted">
        {waiting ? (
          <>
            {t("auth.social.waitingHint")}{" "}
            <LinkButton onClick={() => authCancelBrowserSignIn().catch((failure) => console.error("Cancel failed", failure))}>
              {t("common.cancel")}
            </LinkButton>
          </>
        ) : (
          t("auth.social.terms")
        )}
      </p>
      {waiting && handOff && (
        <Notice tone="error">
          <p>{t("auth.social.openFailed", { error: handOff.error ?? "" })}</p>
          <p className="mt-1">{t("auth.social.openByHand")}</p>
          <Input
            readOnly
            value={handOff.url}
            aria-label={t("auth.social.address")}
            onFocus={(event) => event.currentTarget.select()}
            className="mt-2 h-8 text-[12px]"
          />
          {/* The window host opens no other window; a browser tab can. */}
          {!inWindowHost() && (
            <a href={handOff.url} target="_blank" rel="noreferrer" className="mt-1.5 inline-block font-semibold underline">
              {t("auth.social.openLink")}
            </a>
          )}
        </Notice>
      )}
      {error && <Notice tone="error">{error}</Notice>}
      <div className="flex items-center gap-3 text-[12px] text-fg-muted">
        <span className="h-px flex-1 bg-line" />
        {divider}
        <span className="h-px flex-1 bg-line" />
      </div>
    </>
  );
}
