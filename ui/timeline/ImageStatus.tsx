import { useT } from "../shell/i18n/i18n";
import { cx } from "../shell/kit/cx";

/** What stands in for an image until it is ready, or when it cannot be opened. */
export function ImageStatus({ failed, dark = false }: { failed: boolean; dark?: boolean }) {
  const { t } = useT();
  return (
    <div role="status" className="flex h-full w-full items-center justify-center">
      {failed ? (
        <p className={cx("text-[13px]", dark ? "text-white/70" : "text-fg-secondary")}>{t("viewer.loadError")}</p>
      ) : (
        <div className={cx("h-2/3 w-2/3 animate-pulse rounded-xl", dark ? "bg-white/10" : "bg-elevated")}>
          <span className="sr-only">{t("viewer.loading")}</span>
        </div>
      )}
    </div>
  );
}
