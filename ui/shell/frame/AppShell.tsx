import { useEffect } from "react";
import { Outlet } from "react-router";
import { retranslateRules } from "../../journal/rules";
import { useT } from "../i18n/i18n";
import { PairProvider } from "../pairs";
import { Sidebar } from "./Sidebar";

// Stored default and catalogue rules follow the interface language.
export function AppShell() {
  const { locale } = useT();
  useEffect(() => {
    retranslateRules(locale).catch((error) => console.error("Failed to re-translate rules", error));
  }, [locale]);
  return (
    <PairProvider>
      <div className="flex h-full">
        <Sidebar />
        <main className="min-w-0 flex-1 overflow-y-auto px-8 pt-7">
          <div className="flex min-h-full flex-col gap-6 pb-7">
            <Outlet />
          </div>
        </main>
      </div>
    </PairProvider>
  );
}
