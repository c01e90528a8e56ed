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
    <header className="flex items-center gap-3">
      <div className="min-w-0 flex-1">
        {subtitle !== undefined && <p className="text-[13px] text-fg-muted">{subtitle}</p>}
        <div className="mt-1 flex items-center gap-3">
          <h1 className="text-2xl font-bold">{title}</h1>
          {titleExtra}
          {routed && <HelpButton />}
        </div>
      </div>
      {actions}
    </header>
  );
}
