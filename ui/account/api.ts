// The account commands as the interface calls them, and the one place where
// account error codes meet the dictionary.
import { invoke } from "../shell/bridge";
import { translate } from "../shell/i18n/i18n";

export interface Account {
  id: string;
  email: string;
  fullName: string | null;
}

/** A confirmed sign-in; `notRemembered` when the keyring could not keep the session for the next start. */
export interface SignedInAccount extends Account {
  notRemembered?: boolean;
}

export interface SignUpAnswer {
  needsCode: boolean;
  account: SignedInAccount | null;
}

export type ClaimAnswer = "same" | "claimed" | "switch";

export const ACCOUNT_ERROR_CODES = [
  "invalidCredentials",
  "emailNotConfirmed",
  "weakPassword",
  "samePassword",
  "invalidCode",
  "emailTaken",
  "invalidEmail",
  "emailUndeliverable",
  "signUpClosed",
  "rateLimited",
  "signedOut",
  "termsRequired",
  "offline",
  "notConfigured",
  "keychain",
  "timedOut",
  "providerDisabled",
] as const;

export function errorCode(error: unknown): string {
  if (typeof error === "object" && error !== null && "code" in error) return String((error as { code: unknown }).code);
  return "server";
}

export function accountErrorMessage(error: unknown): string {
  const code = errorCode(error);
  if ((ACCOUNT_ERROR_CODES as readonly string[]).includes(code)) return translate(`account.error.${code}`);
  console.error("Account error", error);
  return translate("account.error.server");
}

export const authSession = () => invoke<Account | null>("auth_session");
export const authSignIn = (email: string, password: string, remember: boolean) =>
  invoke<SignedInAccount>("auth_sign_in", { email, password, remember });
export const authSignUp = (fullName: string, email: string, password: string) =>
  invoke<SignUpAnswer>("auth_sign_up", { fullName, email, password, acceptTerms: true, language: "en" });
export const authVerifyEmail = (email: string, code: string) => invoke<SignedInAccount>("auth_verify_email", { email, code });
export const authResendCode = (email: string) => invoke<null>("auth_resend_code", { email });
export const authRequestPasswordReset = (email: string) => invoke<null>("auth_request_password_reset", { email });
export const authResetPassword = (email: string, code: string, password: string) =>
  invoke<SignedInAccount>("auth_reset_password", { email, code, password });
export const authSignOut = () => invoke<null>("auth_sign_out");
export const authDeleteAccount = () => invoke<null>("auth_delete_account");
export const authSignInGoogle = () => invoke<SignedInAccount>("auth_sign_in_google");
export const authCancelBrowserSignIn = () => invoke<null>("auth_cancel_browser_sign_in");
/** The authorize address of the Google sign-in in progress, and why no browser could show it (null: none known). */
export type BrowserHandOff = { url: string; error: string | null };
/** The hand-off once known; given the one the page shows, only its change (the opener's failure). Null: none in time. */
export const authAwaitBrowserHandOff = (known?: BrowserHandOff | null) =>
  invoke<BrowserHandOff | null>(
    "auth_await_browser_hand_off",
    known ? { knownUrl: known.url, knownError: known.error } : {},
  );

export const localDataClaim = () => invoke<ClaimAnswer>("local_data_claim");
export const localDataForget = (accountId: string) => invoke<number>("local_data_forget", { accountId });
export { restartApp as localDataRestart } from "../shell/bridge";
