import { ArrowUpRight, Download, RotateCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { fmtDate, fmtTime } from "../format";
import { useT } from "../i18n/i18n";
import { Button, Card } from "../kit";
import { SettingsRow } from "../settings/SettingsRow";
import { openDocs, WHATS_NEW_PAGE } from "./help";
import { StatusPill } from "../../ai/StatusPill";
import {
  appInfo,
  checkForUpdate,
  openUpdate,
  setAvailableUpdate,
  toAvailableUpdate,
  updateErrorKind,
  updateStatus,
  type AppInfo,
  type UpdateStatus,
} from "./updateStore";

const FOCUS_RETRY_MS = 500;

export function AboutCard() {
  const { t } = useT();
  const location = useLocation();
  const card = useRef<HTMLDivElement>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [status, setStatus] = useState<UpdateStatus>({ kind: "checking" });

  const check = useCallback(() => {
    setStatus({ kind: "checking" });
    checkForUpdate().then(
      (answer) => {
        setAvailableUpdate(toAvailableUpdate(answer));
        setStatus(updateStatus(answer, new Date()));
      },
      (error) => {
        console.warn("update check failed", error);
        setStatus({ kind: "failed", reason: updateErrorKind(error) });
      },
    );
  }, []);

  useEffect(() => {
    appInfo().then(setInfo, (error) => console.error("app_info failed", error));
    check();
  }, [check]);

  // Opened from the sidebar: scroll here now and again once the cards above have grown.
  const focus = (location.state as { focus?: unknown } | null)?.focus;
  useEffect(() => {
    if (focus !== "about") return;
    const scroll = () => card.current?.scrollIntoView({ block: "start" });
    scroll();
    const timer = setTimeout(scroll, FOCUS_RETRY_MS);
    return () => clearTimeout(timer);
  }, [focus, location.key]);

  const download = (url: string) => {
    openUpdate(url).catch((error) => {
      console.warn("update download failed", error);
      setStatus({ kind: "failed", reason: "server" });
    });
  };

  const pill =
    status.kind === "checking" ? (
      <StatusPill status="checking" />
    ) : status.kind === "latest" ? (
      <StatusPill status="connected" label={t("settings.about.status.latest")} />
    ) : status.kind === "available" ? (
      <StatusPill status="attention" label={t("settings.about.status.available")} />
    ) : (
      <StatusPill status="off" label={t("settings.about.status.failed")} />
    );

  const updatesDesc =
    status.kind === "checking"
      ? t("settings.about.checking")
      : status.kind === "latest"
        ? t("settings.about.latest", { time: fmtTime(status.checkedAt) })
        : status.kind === "available"
          ? t("settings.about.available", { version: status.version, date: fmtDate(status.date) })
          : status.reason === "offline"
            ? t("settings.about.failed")
            : t("settings.about.failedServer");

  return (
    <div ref={card} data-card="about" className="scroll-mt-7">
      <Card title={t("settings.about")} action={pill}>
        <SettingsRow
          title={t("settings.about.version")}
          desc={t("settings.about.versionValue", { version: info?.version ?? "…" })}
        >
          <Button
            size="sm"
            icon={ArrowUpRight}
            onClick={() => openDocs(WHATS_NEW_PAGE).catch((error) => console.error("help_open failed", error))}
          >
            {t("settings.about.whatsNew")}
          </Button>
        </SettingsRow>
        <SettingsRow title={t("settings.about.updates")} desc={updatesDesc}>
          {status.kind === "available" ? (
            <Button size="sm" variant="primary" icon={Download} onClick={() => download(status.url)}>
              {t("settings.about.download")}
            </Button>
          ) : (
            <Button size="sm" icon={RotateCw} loading={status.kind === "checking"} onClick={check}>
              {t("settings.about.check")}
            </Button>
          )}
        </SettingsRow>
      </Card>
    </div>
  );
}
