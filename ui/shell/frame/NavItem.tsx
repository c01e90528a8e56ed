import { Link, useLocation } from "react-router";
import { useT } from "../i18n/i18n";
import { cx } from "../kit/cx";
import { isNavActive, type NavEntry } from "./nav";

export const NAV_ROW = "flex h-10 w-full items-center gap-3 rounded-lg px-3 text-[13px] font-medium transition";
export const NAV_ROW_IDLE = "text-fg-secondary hover:bg-hover hover:text-fg";

export function NavItem({ item }: { item: NavEntry }) {
  const { t } = useT();
  const { pathname } = useLocation();
  const active = isNavActive(item.path, pathname);
  const Icon = item.icon;
  return (
    <Link
      to={item.path}
      aria-current={active ? "page" : undefined}
      className={cx(NAV_ROW, active ? "bg-accent-subtle text-accent" : NAV_ROW_IDLE)}
    >
      <Icon size={18} strokeWidth={1.75} aria-hidden="true" />
      {t(item.label)}
    </Link>
  );
}
