import { CircleQuestionMark } from "lucide-react";
import { useLocation } from "react-router";
import { useT } from "../i18n/i18n";
import { helpPageForRoute, openDocs } from "./help";

/** "How this page works": opens the docs page of the current route. */
export function HelpButton() {
  const { t } = useT();
  const { pathname } = useLocation();
  return (
    <button
      type="button"
      aria-label={t("help.page")}
      title={`${t("help.page")} — ${t("help.opens")}`}
      onClick={() => openDocs(helpPageForRoute(pathname)).catch(() => undefined)}
      className="flex h-7 w-7 items-center justify-center rounded-md text-fg-muted hover:bg-hover"
    >
      <CircleQuestionMark size={16} aria-hidden="true" />
    </button>
  );
}
