import { useT } from "../shell/i18n/i18n";
import { useElapsed } from "../shell/kit";

/** A text with {s} = whole seconds since `start`, counting up while shown. */
export function ElapsedText({ start, textKey }: { start: number; textKey: string }) {
  const { t } = useT();
  return <>{t(textKey, { s: useElapsed(start) })}</>;
}
