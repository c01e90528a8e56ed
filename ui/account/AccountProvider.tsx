// The account of the whole interface: the session read at start, sign-in by a
// page, sign-out, deletion, and the claim of the journal on this computer.
import { X } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { eraseAllData } from "../backup/reset";
import { useT } from "../shell/i18n/i18n";
import { journalReplacedHere } from "../shell/journal";
import { Button } from "../shell/kit";
import { errorText } from "../shell/start/errorText";
import {
  authDeleteAccount,
  authSignOut,
  localDataClaim,
  localDataForget,
  localDataRestart,
  type Account,
  type SignedInAccount,
} from "./api";
import { ClaimFailedScreen } from "./ClaimFailedScreen";
import { sessionAtStart } from "./sessionRead";
import { SwitchingScreen } from "./SwitchingScreen";

export type AccountStatus = "loading" | "signedIn" | "signedOut";

export interface AccountContextValue {
  status: AccountStatus;
  account: Account | null;
  signedIn: (account: SignedInAccount) => void;
  signOut: () => Promise<void>;
  deleteAccount: () => Promise<void>;
}

type ClaimState = { account: Account; state: "checking" | "switching" | "ready" | "failed"; error?: unknown } | null;

export const SWITCH_RESTART_DELAY_MS = 1200;

/** Session storage key of an erase's failure, shown once after the reload that follows a deletion. */
const ERASE_FAILED_KEY = "fernquill:erase-failed";

function takeEraseFailure(): string | null {
  try {
    const text = sessionStorage.getItem(ERASE_FAILED_KEY);
    sessionStorage.removeItem(ERASE_FAILED_KEY);
    return text;
  } catch {
    return null;
  }
}

/** The erase made the journal another one: the interface starts again, signed out. */
function reloadSignedOut(eraseFailure: string | null): void {
  try {
    if (eraseFailure !== null) sessionStorage.setItem(ERASE_FAILED_KEY, eraseFailure);
  } catch {
    // The notice is only a courtesy.
  }
  location.hash = "#/sign-in";
  location.reload();
}

const AccountContext = createContext<AccountContextValue | null>(null);

export function AccountProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<AccountStatus>("loading");
  const [account, setAccount] = useState<Account | null>(null);
  const [claim, setClaim] = useState<ClaimState>(null);
  const [claimRun, setClaimRun] = useState(0);
  const [notRemembered, setNotRemembered] = useState(false);
  const [eraseFailure, setEraseFailure] = useState<string | null>(takeEraseFailure);

  useEffect(() => {
    let live = true;
    sessionAtStart.take().then(
      (found) => {
        if (!live) return;
        setAccount(found);
        setStatus(found ? "signedIn" : "signedOut");
      },
      (error) => {
        console.error("Could not read the session", error);
        if (live) setStatus("signedOut");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // The claim runs for every new account object; an answer for an older one is dropped.
  useEffect(() => {
    if (status !== "signedIn" || !account) return;
    let live = true;
    setClaim({ account, state: "checking" });
    localDataClaim().then(
      (answer) => {
        if (!live) return;
        if (answer === "switch") {
          setClaim({ account, state: "switching" });
          // Not cleared on unmount: the switching screen promised the restart.
          setTimeout(() => {
            localDataRestart().catch((error) => console.error("Could not restart", error));
          }, SWITCH_RESTART_DELAY_MS);
        } else {
          setClaim({ account, state: "ready" });
        }
      },
      (error) => {
        // Not failing open: the journal here may belong to another account.
        console.error("Could not check whose journal is here", error);
        if (live) setClaim({ account, state: "failed", error });
      },
    );
    return () => {
      live = false;
    };
  }, [status, account, claimRun]);

  const signedIn = useCallback(({ notRemembered: lost, ...next }: SignedInAccount) => {
    setAccount(next);
    setStatus("signedIn");
    setNotRemembered(lost === true);
  }, []);

  const signOut = useCallback(async () => {
    await authSignOut();
    setAccount(null);
    setStatus("signedOut");
    setClaim(null);
    setNotRemembered(false);
  }, []);

  const deleteAccount = useCallback(async () => {
    let id = account?.id;
    let failure: string | null = null;
    await authDeleteAccount();
    try {
      await eraseAllData();
    } catch (error) {
      // The journal keeps its owner marker, so it never passes to the next
      // account that signs in here.
      console.error("Could not erase this account's data on the computer", error);
      failure = errorText(error);
      id = undefined;
    }
    try {
      if (id) await localDataForget(id);
    } catch (error) {
      console.error("Could not erase this account's data on the computer", error);
    }
    if (journalReplacedHere()) {
      reloadSignedOut(failure);
      return;
    }
    if (failure !== null) setEraseFailure(failure);
    setAccount(null);
    setStatus("signedOut");
    setClaim(null);
  }, [account]);

  const value = useMemo<AccountContextValue>(
    () => ({ status, account, signedIn, signOut, deleteAccount }),
    [status, account, signedIn, signOut, deleteAccount],
  );

  let content: ReactNode = children;
  if (status === "signedIn" && account) {
    const current = claim?.account === account ? claim : null;
    if (current?.state === "switching") content = <SwitchingScreen email={account.email} />;
    else if (current?.state === "failed")
      content = (
        <ClaimFailedScreen error={current.error} onRetry={() => setClaimRun((n) => n + 1)} />
      );
    else if (current?.state !== "ready") content = null;
  }
  return (
    <AccountContext.Provider value={value}>
      {eraseFailure && <EraseFailedNotice error={eraseFailure} onDismiss={() => setEraseFailure(null)} />}
      {/* The notice takes a row of its own under the page, so it never covers any of it. */}
      <div className="grid h-full grid-cols-[minmax(0,1fr)] grid-rows-[minmax(0,1fr)_auto]">
        <div className="h-full min-h-0">{content}</div>
        {notRemembered && status === "signedIn" && <NotRememberedNotice onDismiss={() => setNotRemembered(false)} />}
      </div>
    </AccountContext.Provider>
  );
}

/** Signed in, but only for this run: says so under whatever page the sign-in led to. */
function NotRememberedNotice({ onDismiss }: { onDismiss: () => void }) {
  const { t } = useT();
  return (
    <div
      role="status"
      data-testid="session-not-remembered"
      className="flex items-start gap-3 border-t border-line bg-elevated px-4 py-3 text-[12px] text-fg"
    >
      <p className="min-w-0 flex-1">{t("account.notRemembered")}</p>
      <button
        type="button"
        aria-label={t("common.dismiss")}
        title={t("common.dismiss")}
        onClick={onDismiss}
        className="shrink-0 rounded-md p-0.5 text-fg-muted hover:bg-hover"
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

/** After a deletion whose erase of this computer's journal failed. */
function EraseFailedNotice({ error, onDismiss }: { error: string; onDismiss: () => void }) {
  const { t } = useT();
  return (
    <div
      role="alert"
      className="fixed inset-x-0 top-4 z-50 mx-auto flex w-[560px] max-w-[calc(100%-2rem)] items-start gap-3 rounded-lg bg-bear-subtle px-4 py-3 text-[12px] text-bear shadow-lg"
    >
      <span className="flex-1">{t("settings.account.eraseFailed", { error })}</span>
      <Button size="xs" variant="ghost" onClick={onDismiss}>
        {t("common.dismiss")}
      </Button>
    </div>
  );
}

export function useAccount(): AccountContextValue {
  const context = useContext(AccountContext);
  if (context === null) throw new Error("useAccount must be used inside <AccountProvider>");
  return context;
}
