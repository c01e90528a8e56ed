// A failure text of the AI key and connection commands. A keyring failure is
// told in the dictionary's words; the keyring's own text stays in the details.
import { useT } from "../shell/i18n/i18n";
import { ErrorDetails } from "../shell/start/ErrorDetails";

// Every failure of the system keyring starts so (src/platform/keychain.cpp).
const KEYRING_FAILURE = "Secret Service: ";

export const isKeyringFailure = (message: string): boolean => message.startsWith(KEYRING_FAILURE);

export function KeyringAwareError({ message }: { message: string }) {
  const { t } = useT();
  if (!isKeyringFailure(message)) return <>{message}</>;
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <p>{t("provider.keyringFailed")}</p>
      <ErrorDetails t={t} details={message} />
    </div>
  );
}
