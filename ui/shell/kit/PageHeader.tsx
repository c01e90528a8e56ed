import type { ReactNode } from "react";
import { useInRouterContext } from "react-router";
import { HelpButton } from "../updates/HelpButton";

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  titleExtra?: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ title, subtitle, titleExtra, actions }: PageHeaderProps) {
  // The help button follows the route; a header drawn outside the router has none.
  const routed = useInRouterContext();
  return (
    // Short of room for the title and the actions side by side, the actions go under the title.
    <header className="flex flex-wrap items-center gap-x-3 gap-y-4">
      <div className="min-w-0 flex-[1_1_auto]">
        {subtitle !== undefined && <p className="text-[13px] text-fg-muted">{subtitle}</p>}
        <div className="mt-1 flex items-center gap-3">
          <h1 className="text-2xl font-bold whitespace-nowrap">{title}</h1>
          {titleExtra}
          {routed && <HelpButton />}
        </div>
      </div>
      {actions}
    </header>
  );
}
