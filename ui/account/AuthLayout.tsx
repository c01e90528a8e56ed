// The account pages' frame: the presenting side panel and the form column.
import { Images, ListChecks, Lock, TrendingUp } from "lucide-react";
import { Outlet } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Badge } from "../shell/kit";
import { openUpdate, useUpdateAvailable } from "../shell/updates/updateStore";
import { LOGO_URL, useVersionLabel } from "../shell/updates/version";
import { CandlePreview } from "./CandlePreview";
import { HelpLink, LinkButton } from "./controls";

export const AUTH_BENEFITS = [
  { icon: Images, title: "auth.benefit.timeline", text: "auth.benefit.timelineText" },
  { icon: ListChecks, title: "auth.benefit.checklist", text: "auth.benefit.checklistText" },
  { icon: TrendingUp, title: "auth.benefit.candles", text: "auth.benefit.candlesText" },
  { icon: Lock, title: "auth.benefit.local", text: "auth.benefit.localText" },
] as const;

export function AuthPanel() {
  const { t } = useT();
  const update = useUpdateAvailable();
  const versionLabel = useVersionLabel();
  return (
    <aside className="flex h-full w-[560px] shrink-0 flex-col gap-8 overflow-y-auto border-r border-line bg-sidebar p-10 [@media(max-height:940px)]:gap-5">
      <div className="flex items-center gap-2.5">
        <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent-subtle">
          <img src={LOGO_URL} alt="" aria-hidden="true" className="h-5" />
        </div>
        <div>
          <div className="text-[15px] font-bold leading-tight">Fern Quill</div>
          <div className="text-[11px] text-fg-muted">{t("sidebar.tagline")}</div>
        </div>
      </div>
      <div>
        <h2 className="whitespace-pre-line text-[32px] font-bold leading-tight">{t("auth.pitch")}</h2>
        <p className="mt-3 text-[14px] text-fg-secondary">{t("auth.pitchText")}</p>
      </div>
      <ul className="flex flex-col gap-4">
        {AUTH_BENEFITS.map(({ icon: Icon, title, text }) => (
          <li key={title} className="flex gap-3">
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-surface text-accent">
              <Icon size={18} aria-hidden="true" />
            </span>
            <span>
              <span className="block text-[13px] font-semibold">{t(title)}</span>
              <span className="block text-[12px] text-fg-secondary">{t(text)}</span>
            </span>
          </li>
        ))}
      </ul>
      <div className="rounded-xl border border-line bg-surface p-4 [@media(max-height:840px)]:hidden">
        <div className="mb-2 flex items-center justify-between">
          <span className="text-[12px] font-semibold">XAUUSD · H1</span>
          <Badge tone="bull">{t("auth.previewTrend")}</Badge>
        </div>
        <CandlePreview />
      </div>
      <div className="flex-1" />
      {update && (
        <p className="text-[12px] text-fg-secondary" data-update-notice="">
          {t("auth.updateAvailable", { version: update.version })}{" "}
          <LinkButton onClick={() => openUpdate(update.url).catch((error) => console.error("update_open failed", error))}>
            {t("auth.updateDownload")}
          </LinkButton>
        </p>
      )}
      <p className="flex items-center gap-2 text-[12px] text-fg-muted">
        {!update && <span>{versionLabel}</span>}
        <HelpLink page="terms">{t("auth.terms")}</HelpLink>
        <span aria-hidden="true">·</span>
        <HelpLink page="privacy">{t("auth.privacy")}</HelpLink>
      </p>
    </aside>
  );
}

export function AuthLayout() {
  return (
    <div className="flex h-full">
      <AuthPanel />
      <main className="flex min-w-0 flex-1 overflow-y-auto">
        <div className="m-auto flex w-[400px] flex-col gap-4 py-10 has-[[data-wide]]:w-[480px]">
          <Outlet />
        </div>
      </main>
    </div>
  );
}
