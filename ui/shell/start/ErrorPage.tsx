import { LayoutDashboard, RotateCw, SearchX } from "lucide-react";
import { isRouteErrorResponse, useLocation, useNavigate, useRouteError } from "react-router";
import { useT } from "../i18n/i18n";
import { Button } from "../kit";
import { ErrorCard } from "./ErrorCard";
import { ErrorDetails } from "./ErrorDetails";
import { EarlierRunCard, useFromEarlierRun } from "./EarlierRun";
import { detailsBlock, errorSummary } from "./errorText";

/** The error element of the routes: not found, or a page that failed. */
export function ErrorPage({ fullScreen = false }: { fullScreen?: boolean }) {
  const { t } = useT();
  const error = useRouteError();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const notFound = isRouteErrorResponse(error) && error.status === 404;
  const { summary, stack } = errorSummary(error);
  const earlierRun = useFromEarlierRun();

  if (earlierRun) return <EarlierRunCard t={t} fullScreen={fullScreen} />;
  return (
    <ErrorCard
      fullScreen={fullScreen}
      icon={notFound ? SearchX : undefined}
      badge={notFound ? "bg-elevated text-fg-secondary" : undefined}
      title={notFound ? t("error.notFoundTitle") : t("error.title")}
    >
      <p className="text-[13px] text-fg-secondary">{notFound ? t("error.notFoundBody") : t("error.body")}</p>
      <div className="flex gap-3">
        {!notFound && (
          <Button variant="primary" icon={RotateCw} onClick={() => location.reload()}>
            {t("error.reload")}
          </Button>
        )}
        <Button variant={notFound ? "primary" : "secondary"} icon={LayoutDashboard} onClick={() => navigate("/")}>
          {t("error.home")}
        </Button>
      </div>
      {!notFound && <ErrorDetails t={t} details={detailsBlock(`Page: ${pathname}`, summary, stack)} />}
    </ErrorCard>
  );
}
