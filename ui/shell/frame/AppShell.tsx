import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { Outlet, useLocation, useNavigationType } from "react-router";
import { retranslateRules } from "../../journal/rules";
import { useT } from "../i18n/i18n";
import { PairProvider } from "../pairs";
import { Sidebar } from "./Sidebar";

// Stored default and catalogue rules follow the interface language.
export function AppShell() {
  const { locale } = useT();
  const column = useRef<HTMLElement>(null);
  useEffect(() => {
    retranslateRules(locale).catch((error) => console.error("Failed to re-translate rules", error));
  }, [locale]);
  return (
    <PairProvider>
      <div className="flex h-full">
        <Sidebar />
        <main ref={column} className="min-w-0 flex-1 overflow-y-auto px-8 pt-7">
          {/* Before the page, so that its scroll is set before the page's own (a message it brings into view). */}
          <PageScroll column={column} />
          <div className="flex min-h-full flex-col gap-6 pb-7">
            <Outlet />
          </div>
        </main>
      </div>
    </PairProvider>
  );
}

const USER_SCROLLS = ["wheel", "touchmove", "pointerdown", "keydown"] as const;

/**
 * Where the page column stands on each page: a page opened anew (a link, a button) opens at its
 * top; back and forward return to where that page was left, once it has grown that tall again
 * (its content loads behind a skeleton), unless the trader scrolls first. A page that only
 * replaces its own state keeps its place.
 */
function PageScroll({ column }: { column: RefObject<HTMLElement | null> }) {
  const location = useLocation();
  const navigation = useNavigationType();
  const places = useRef(new Map<string, number>());
  const shown = useRef({ key: location.key, pathname: location.pathname });

  useEffect(() => {
    const box = column.current;
    if (!box) return;
    const keep = () => places.current.set(shown.current.key, box.scrollTop);
    box.addEventListener("scroll", keep, { passive: true });
    return () => box.removeEventListener("scroll", keep);
  }, [column]);

  useLayoutEffect(() => {
    const box = column.current;
    const before = shown.current;
    shown.current = { key: location.key, pathname: location.pathname };
    if (!box || before.key === location.key) return;
    if (navigation !== "POP") {
      if (navigation === "PUSH" || before.pathname !== location.pathname) box.scrollTop = 0;
      return;
    }
    // A page left without a scroll was at its top.
    const place = places.current.get(location.key) ?? 0;
    const reach = () => {
      box.scrollTop = place;
      return Math.abs(box.scrollTop - place) <= 1;
    };
    if (reach()) return;
    const content = box.lastElementChild;
    if (!content) return;
    const sizes = new ResizeObserver(() => reach() && stop());
    const stop = () => {
      sizes.disconnect();
      for (const name of USER_SCROLLS) window.removeEventListener(name, stop, true);
    };
    sizes.observe(content);
    for (const name of USER_SCROLLS) window.addEventListener(name, stop, { capture: true, passive: true });
    return stop;
  }, [column, location.key, location.pathname, navigation]);

  return null;
}
