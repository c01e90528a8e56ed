import { Outlet } from "react-router";
import { PairProvider } from "../pairs";
import { Sidebar } from "./Sidebar";

// The re-translation of the stored rules on a change of language joins here
// with the rules store.
export function AppShell() {
  return (
    <PairProvider>
      <div className="flex h-screen">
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
