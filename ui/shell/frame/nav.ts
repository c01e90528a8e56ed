// The navigation entries of the frame; the route table builds one page route per entry.
import {
  BookOpen,
  Cog,
  Database,
  Images,
  LayoutDashboard,
  Layers,
  ListChecks,
  Sparkles,
  type LucideIcon,
} from "lucide-react";

export type NavGroupId = "trade" | "setup" | "bottom";

export interface NavEntry {
  path: string;
  label: string;
  icon: LucideIcon;
  group: NavGroupId;
}

export const NAV_GROUPS: ReadonlyArray<{ id: Exclude<NavGroupId, "bottom">; heading: string }> = [
  { id: "trade", heading: "nav.group.trade" },
  { id: "setup", heading: "nav.group.setup" },
];

export const NAV_ITEMS: readonly NavEntry[] = [
  { path: "/", label: "nav.dashboard", icon: LayoutDashboard, group: "trade" },
  { path: "/timeline", label: "nav.timeline", icon: Images, group: "trade" },
  { path: "/ai", label: "nav.ai", icon: Sparkles, group: "trade" },
  { path: "/patterns", label: "nav.patterns", icon: Layers, group: "trade" },
  { path: "/journal", label: "nav.journal", icon: BookOpen, group: "trade" },
  { path: "/rules", label: "nav.rules", icon: ListChecks, group: "setup" },
  { path: "/market-data", label: "nav.marketData", icon: Database, group: "setup" },
  { path: "/settings", label: "nav.settings", icon: Cog, group: "bottom" },
];

/** The entry is active on its own path and below it; "/" only on itself. */
export function isNavActive(entryPath: string, pathname: string): boolean {
  const path = pathname.toLowerCase();
  const entry = entryPath.toLowerCase();
  if (entry === "/") return path === "/";
  return path === entry || path.startsWith(`${entry}/`);
}
