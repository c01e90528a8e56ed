import { ArrowUpRight, CircleArrowUp, CircleQuestionMark } from "lucide-react";
import { Fragment } from "react";
import { Link } from "react-router";
import { useT } from "../i18n/i18n";
import { DailyLimitsCard } from "../../journal/DailyLimitsCard";
import { cx } from "../kit/cx";
import { ScrollY } from "../kit/ScrollFade";
import { PairPicker } from "../pairs";
import { openDocs } from "../updates/help";
import { useUpdateAvailable } from "../updates/updateStore";
import { LOGO_URL, useVersionLabel } from "../updates/version";
import { NAV_ROW, NAV_ROW_IDLE, NavItem } from "./NavItem";
import { NAV_GROUPS, NAV_ITEMS } from "./nav";
import { OnlineIndicator } from "./OnlineIndicator";

const ABOUT_STATE = { focus: "about" };

export function SidebarBrand() {
  const { t } = useT();
  return (
    <div className="flex items-center gap-2.5 px-1 pt-4">
      <div className="flex h-7 w-7 items-center justify-center rounded-lg bg-accent-subtle">
        <img src={LOGO_URL} alt="" aria-hidden="true" className="h-[18px]" />
      </div>
      <div>
        <div className="text-[15px] font-bold leading-tight">Fern Quill</div>
        <div className="text-[11px] text-fg-muted">{t("sidebar.tagline")}</div>
      </div>
    </div>
  );
}

export function HelpNavEntry() {
  const { t } = useT();
  return (
    <button
      type="button"
      title={t("help.opens")}
      onClick={() => openDocs().catch(() => undefined)}
      className={cx(NAV_ROW, NAV_ROW_IDLE)}
    >
      <CircleQuestionMark size={18} strokeWidth={1.75} aria-hidden="true" />
      {/* One line in both languages: the arrow keeps close, partly in the row's padding. */}
      <span className="flex-1 whitespace-nowrap text-left">{t("nav.help")}</span>
      <ArrowUpRight size={14} aria-hidden="true" className="-mr-1.5 -ml-2 shrink-0 text-fg-muted" />
    </button>
  );
}

export function Sidebar() {
  const { t } = useT();
  const update = useUpdateAvailable();
  const versionLabel = useVersionLabel();
  return (
    <aside className="flex h-full w-[15.5rem] shrink-0 flex-col gap-3 border-r border-line bg-sidebar px-4 pb-4">
      <SidebarBrand />
      <PairPicker />
      {/* The navigation and the limits card scroll, but only when a short window (a larger text
          size, a notice row under the frame) leaves them no room: then the limits card goes
          first, past the edge. Help, Settings and the version stay at the foot, always in view.
          The scrolling edge draws a shadow only, so an entry it passes over keeps its look (a
          washed-out entry looks disabled). The gaps are tight enough for the whole navigation at
          the largest text size in the smallest window. */}
      <ScrollY edge="shadow" frameClassName="-mx-4 flex-1" className="flex flex-col gap-4 px-4">
        <nav className="flex flex-col">
          {NAV_GROUPS.map((group, index) => (
            <Fragment key={group.id}>
              <h2
                className={cx(
                  "px-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-fg-muted",
                  index > 0 && "mt-3",
                )}
              >
                {t(group.heading)}
              </h2>
              {NAV_ITEMS.filter((item) => item.group === group.id).map((item) => (
                <NavItem key={item.path} item={item} />
              ))}
            </Fragment>
          ))}
        </nav>
        <div className="mt-auto">
          <DailyLimitsCard />
        </div>
      </ScrollY>
      <nav className="flex flex-col">
        <HelpNavEntry />
        {NAV_ITEMS.filter((item) => item.group === "bottom").map((item) => (
          <NavItem key={item.path} item={item} />
        ))}
      </nav>
      {update && (
        <Link
          to="/settings"
          state={ABOUT_STATE}
          data-update-notice=""
          className="flex items-start gap-2.5 rounded-lg border border-primary/40 bg-primary/10 p-3"
        >
          <CircleArrowUp size={16} aria-hidden="true" className="mt-0.5 shrink-0 text-primary" />
          <span>
            <span className="block text-[12px] font-semibold">{t("sidebar.updateTitle")}</span>
            <span className="block text-[11px] text-fg-secondary">
              {t("sidebar.updateDetail", { version: update.version })}
            </span>
          </span>
        </Link>
      )}
      <div className="flex items-center justify-between gap-2 px-1">
        {!update && (
          <Link to="/settings" state={ABOUT_STATE} title={t("settings.about")} className="text-[11px] text-fg-muted hover:text-fg">
            {versionLabel}
          </Link>
        )}
        <span className="ml-auto">
          <OnlineIndicator />
        </span>
      </div>
    </aside>
  );
}
