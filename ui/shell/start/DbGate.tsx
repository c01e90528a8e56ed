import { RotateCw } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { getDb } from "../../journal/db";
import { useT } from "../i18n/i18n";
import { Button, FullPageSkeleton } from "../kit";
import { checkForUpdate, openUpdate, updateErrorKind } from "../updates/updateStore";
import { ErrorCard } from "./ErrorCard";
import { ErrorDetails } from "./ErrorDetails";
import { dbErrorKind, detailsBlock, errorText } from "./errorText";
import { SUPPORT_EMAIL } from "./supportEmail";

type GateState = { kind: "opening" } | { kind: "ready" } | { kind: "failed"; message: string };

/** Renders its children only once the journal is open. */
export function DbGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<GateState>({ kind: "opening" });

  useEffect(() => {
    let live = true;
    getDb().then(
      () => live && setState({ kind: "ready" }),
      (error) => live && setState({ kind: "failed", message: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  if (state.kind === "opening") return <FullPageSkeleton />;
  if (state.kind === "failed") return <DbFailedScreen message={state.message} />;
  return children;
}

export function DbFailedScreen({ message }: { message: string }) {
  const { t } = useT();
  const [checking, setChecking] = useState(false);
  const [note, setNote] = useState<string | null>(null);

  const checkUpdates = async () => {
    setChecking(true);
    setNote(null);
    try {
      const answer = await checkForUpdate();
      if (answer.url) await openUpdate(answer.url);
      else setNote(t("db.error.noUpdate"));
    } catch (error) {
      setNote(updateErrorKind(error) === "offline" ? t("db.error.checkFailed") : t("settings.about.failedServer"));
    } finally {
      setChecking(false);
    }
  };

  const kind = dbErrorKind(message);
  const reason =
    kind === "newer"
      ? t("db.error.newer")
      : `${t(kind === "split" ? "db.error.split" : "db.error.failed")} ${SUPPORT_EMAIL}.`;
  return (
    <ErrorCard title={t("db.error.title")} fullScreen>
      <p className="text-[13px] text-fg-secondary" data-db-error={kind}>
        {t("db.error.safe")} {reason}
      </p>
      <div className="flex gap-3">
        <Button variant="primary" icon={RotateCw} onClick={() => location.reload()}>
          {t("db.error.retry")}
        </Button>
        <Button loading={checking} onClick={checkUpdates}>
          {t("settings.about.check")}
        </Button>
      </div>
      {note && <p className="text-[12px] text-fg-secondary">{note}</p>}
      <ErrorDetails t={t} details={detailsBlock(message)} />
    </ErrorCard>
  );
}
