import { Link } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { cx } from "../shell/kit/cx";
import type { AiKind } from "./catalogue";

/** Under results of a local model: small models misread charts. */
export function LocalAiNote({ kind, plain = false }: { kind: AiKind; plain?: boolean }) {
  const { t } = useT();
  if (kind !== "local") return null;
  return (
    <p className={cx("text-[12px] text-fg-secondary", !plain && "rounded-lg bg-sidebar px-3 py-2")}>
      {t("ai.localQuality")}{" "}
      <Link to="/settings" className="font-medium text-primary hover:underline">
        {t("ai.localQualityLink")}
      </Link>
    </p>
  );
}
