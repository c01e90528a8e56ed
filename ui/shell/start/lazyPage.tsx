import { lazy, useState, type ComponentType } from "react";
import { FullPageSkeleton, PageSkeleton } from "../kit";
import { RouteReveal } from "./RouteReveal";

export type SkeletonLayout =
  | "dashboard" | "timeline" | "analysis" | "patterns" | "journal" | "rules"
  | "market" | "settings" | "trade" | "auth" | "welcome";

/** A route element over a page module loaded on first use; the load is made once, failed or not. */
export function lazyPage<M extends Record<string, unknown>>(
  loader: () => Promise<M>,
  exportName: keyof M & string,
  layout: SkeletonLayout,
) {
  let loading: Promise<{ default: ComponentType }> | null = null;
  let loaded: ComponentType | null = null;
  const load = () =>
    (loading ??= loader().then((module) => {
      const page = module[exportName];
      if (typeof page !== "function") throw new Error(`The page module has no export ${exportName}`);
      loaded = page as ComponentType;
      return { default: loaded };
    }));
  const Lazy = lazy(load);
  // A module that is already in (preloaded behind the skeleton) renders at
  // once: through lazy it would suspend once more, and React holds a
  // suspended boundary's content back for a while after its fallback showed.
  // Each mount keeps the one it started with, so a page never remounts.
  function Page() {
    const [ready] = useState(() => loaded);
    const Shown = ready ?? Lazy;
    return <Shown />;
  }
  const fallback = layout === "welcome" ? <FullPageSkeleton /> : <PageSkeleton layout={layout} />;
  return (
    <RouteReveal fallback={fallback} preload={layout === "auth" ? load : undefined}>
      <Page />
    </RouteReveal>
  );
}
