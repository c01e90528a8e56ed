// A failure text of a command that reads or writes the AI keys. A keyring
// failure, and the keys held back after an account switch, are told in the
// dictionary's words; the native text stays in the details.
import { useT } from "../shell/i18n/i18n";
import { ErrorDetails } from "../shell/start/ErrorDetails";

// Every failure of the system keyring starts so (src/platform/keychain.cpp).
const KEYRING_FAILURE = "Secret Service: ";
// Every use of the AI keys fails so for a run whose start could not move them
// to the account that now owns the journal (src/account_data/startup_switch.cpp).
const KEYS_NOT_SWITCHED = "Could not switch AI keys: ";

/** The dictionary key that words this failure, or null for a text shown as it came. */
export function keyringFailureWords(message: string): string | null {
  if (message.startsWith(KEYS_NOT_SWITCHED)) return "provider.keysNotSwitched";
  if (message.startsWith(KEYRING_FAILURE)) return "provider.keyringFailed";
  return null;
}

export function KeyringAwareError({ message }: { message: string }) {
  const { t } = useT();
  const words = keyringFailureWords(message);
  if (words === null) return <>{message}</>;
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <p>{t(words)}</p>
      <ErrorDetails t={t} details={message} />
    </div>
  );
}
