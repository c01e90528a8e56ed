import { LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { inWindowHost } from "../shell/bridge";
import { useT } from "../shell/i18n/i18n";
import { Input, Notice } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { ErrorDetails } from "../shell/start/ErrorDetails";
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
  // The address to open by hand while the sign-in waits, whatever the opener
  // does (it may fail late, or succeed without showing anything), and its failure.
  const [handOff, setHandOff] = useState<BrowserHandOff | null>(null);
  const attempt = useRef(0);
  useEffect(
    () => () => {
      attempt.current++;
    },
    [],
  );

  // Follows the hand-off of one attempt until its opener failed or the attempt is over.
  const follow = async (mine: number) => {
    let known: BrowserHandOff | null = null;
    while (attempt.current === mine && !known?.error) {
      let answer: BrowserHandOff | null;
      try {
        answer = await authAwaitBrowserHandOff(known);
      } catch (failure) {
        console.error("Could not learn how the browser was opened", failure);
        return;
      }
      if (attempt.current !== mine) return;
      if (answer) {
        known = answer;
        setHandOff(answer);
      }
    }
  };

  const start = async () => {
    const mine = ++attempt.current;
    setWaiting(true);
    setError(null);
    setHandOff(null);
    void follow(mine);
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
      {waiting && handOff?.error && (
        <Notice tone="error">
          <p>{t("auth.social.openFailed")}</p>
          <div className="mt-1.5">
            <ErrorDetails t={t} details={handOff.error} />
          </div>
        </Notice>
      )}
      {waiting && handOff && isWebAddress(handOff.url) && (
        <div data-testid="sign-in-address" className="rounded-lg bg-elevated px-3 py-2.5 text-[12px] text-fg-secondary">
          <p>{t(handOff.error ? "auth.social.openByHand" : "auth.social.notOpened")}</p>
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
        </div>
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

/** Only a web page's address is offered as a link: the one the native side built to the account server. */
const isWebAddress = (url: string): boolean => {
  try {
    const { protocol } = new URL(url);
    return protocol === "https:" || protocol === "http:";
  } catch {
    return false;
  }
};
