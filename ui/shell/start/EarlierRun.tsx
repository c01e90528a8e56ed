// A page left open in a browser after the program was restarted or stopped:
// every start has an address of its own, so nothing this page asks reaches
// the program any more and a reload cannot help; it says so instead of
// showing a page that merely failed.
import { Unplug } from "lucide-react";
import { useEffect, useState } from "react";
import { pageStillServed } from "../bridge";
import { ErrorCard } from "./ErrorCard";

/** True once this page is known to belong to an earlier run. */
export function useFromEarlierRun(): boolean {
  const [earlier, setEarlier] = useState(false);
  useEffect(() => {
    let live = true;
    void pageStillServed().then((served) => {
      if (live && !served) setEarlier(true);
    });
    return () => {
      live = false;
    };
  }, []);
  return earlier;
}

export function EarlierRunCard({ t, fullScreen }: { t: (key: string) => string; fullScreen: boolean }) {
  return (
    <ErrorCard icon={Unplug} badge="bg-elevated text-fg-secondary" title={t("error.restartedTitle")} fullScreen={fullScreen}>
      <p className="text-[13px] text-fg-secondary">{t("error.restartedBody")}</p>
    </ErrorCard>
  );
}
