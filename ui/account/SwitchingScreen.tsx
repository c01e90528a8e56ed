import { Lock, RotateCw } from "lucide-react";
import { useT } from "../shell/i18n/i18n";
import { Notice } from "../shell/kit";
import { AuthPanel } from "./AuthLayout";
import { AuthTitle } from "./controls";

/** Shown while the program restarts into the signed-in account's journal. */
export function SwitchingScreen({ email }: { email: string }) {
  const { t } = useT();
  return (
    <div className="flex h-full">
      <AuthPanel />
      <main className="flex min-w-0 flex-1 overflow-y-auto">
        <div role="status" aria-live="polite" className="m-auto flex w-[400px] flex-col gap-4 py-10">
          <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-sidebar text-fg-secondary">
            <RotateCw size={20} aria-hidden="true" className="animate-spin [animation-duration:1.6s]" />
          </div>
          <AuthTitle title={t("auth.switching.title")}>{t("auth.switching.signedInAs", { email })}</AuthTitle>
          <Notice tone="info">{t("auth.switching.notice")}</Notice>
          <p className="flex gap-2 text-[12px] text-fg-muted">
            <Lock size={14} aria-hidden="true" className="relative top-0.5 shrink-0" />
            {t("auth.switching.privacy")}
          </p>
        </div>
      </main>
    </div>
  );
}
