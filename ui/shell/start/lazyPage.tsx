import { lazy, type ComponentType } from "react";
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
  const load = () =>
    (loading ??= loader().then((module) => {
      const page = module[exportName];
      if (typeof page !== "function") throw new Error(`The page module has no export ${exportName}`);
      return { default: page as ComponentType };
    }));
  const Page = lazy(load);
  const fallback = layout === "welcome" ? <FullPageSkeleton /> : <PageSkeleton layout={layout} />;
  return (
    <RouteReveal fallback={fallback} preload={layout === "auth" ? load : undefined}>
      <Page />
    </RouteReveal>
  );
}
