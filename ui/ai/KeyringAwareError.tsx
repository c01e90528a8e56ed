// A failure text of the AI key and connection commands. A keyring failure, and
// the keys held back after an account switch, are told in the dictionary's
// words; the native text stays in the details.
import { useT } from "../shell/i18n/i18n";
import { ErrorDetails } from "../shell/start/ErrorDetails";

// Every failure of the system keyring starts so (src/platform/keychain.cpp).
const KEYRING_FAILURE = "Secret Service: ";
// Every use of the AI keys fails so for a run whose start could not move them
// to the account that now owns the journal (src/account_data/startup_switch.cpp).
const KEYS_NOT_SWITCHED = "Could not switch AI keys: ";

export const isKeyringFailure = (message: string): boolean => message.startsWith(KEYRING_FAILURE);

export function KeyringAwareError({ message }: { message: string }) {
  const { t } = useT();
  const words = message.startsWith(KEYS_NOT_SWITCHED)
    ? "provider.keysNotSwitched"
    : isKeyringFailure(message)
      ? "provider.keyringFailed"
      : null;
  if (words === null) return <>{message}</>;
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <p>{t(words)}</p>
      <ErrorDetails t={t} details={message} />
    </div>
  );
}
