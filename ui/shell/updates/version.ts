// The interface's version and the logo mark.
import logoUrl from "../../../assets/logo-mark.png?url";
import { useT } from "../i18n/i18n";

export const APP_VERSION = "1.4.2";
export const LOGO_URL: string = logoUrl;

export function useVersionLabel(): string {
  const { t } = useT();
  return t("app.version", { version: APP_VERSION });
}
