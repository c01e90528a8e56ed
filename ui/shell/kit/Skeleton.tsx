// Page-shaped placeholders while data loads; silent to screen readers except
// for one spoken "Loading page…".
import type { ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { cx } from "./cx";

export function SkeletonBar({ className }: { className?: string }) {
  return <div aria-hidden="true" className={cx("rounded-md bg-hover motion-safe:animate-pulse", className)} />;
}

export function SkeletonPanel({ children, className }: { children?: ReactNode; className?: string }) {
  return (
    <div aria-hidden="true" className={cx("flex min-w-0 flex-col gap-3 rounded-xl border border-line bg-surface p-4", className)}>
      {children}
    </div>
  );
}

export function RowsSkeleton({ count = 4, fields = false }: { count?: number; fields?: boolean }) {
  return (
    <>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="flex min-h-7 items-center justify-between gap-4">
          <SkeletonBar className={cx("h-3", i % 2 === 0 ? "w-1/3" : "w-2/5")} />
          {fields && <SkeletonBar className="h-8 w-2/5" />}
        </div>
      ))}
    </>
  );
}

// Widths used by the layouts; listed whole so the stylesheet carries them.
const SIDE_WIDTHS: Record<number, string> = {
  330: "w-[330px]",
  380: "w-[380px]",
  400: "w-[400px]",
  420: "w-[420px]",
  500: "w-[500px]",
};

export function SideSkeleton({ width }: { width: number }) {
  return (
    <div className={cx("flex max-w-[42%] shrink-0 flex-col gap-5", SIDE_WIDTHS[width])}>
      <SkeletonPanel>
        <SkeletonBar className="h-5 w-1/2" />
        <RowsSkeleton count={3} fields />
      </SkeletonPanel>
      <SkeletonPanel>
        <SkeletonBar className="h-5 w-2/5" />
        <RowsSkeleton count={2} />
      </SkeletonPanel>
    </div>
  );
}

export function SplitSkeleton({ width, children }: { width: number; children?: ReactNode }) {
  return (
    <div className="flex items-start gap-5">
      <SkeletonPanel className="flex-1">{children}</SkeletonPanel>
      <SideSkeleton width={width} />
    </div>
  );
}

const TABLE_WIDTHS = ["w-4/5", "w-3/5", "w-2/3", "w-1/2", "w-3/4"];

export function TableSkeleton() {
  return (
    <SkeletonPanel>
      {Array.from({ length: 6 }, (_, row) => (
        <div key={row} className="grid grid-cols-5 gap-5 border-b border-line py-3 last:border-b-0">
          {TABLE_WIDTHS.map((width) => (
            <SkeletonBar key={width} className={cx("h-3", width)} />
          ))}
        </div>
      ))}
    </SkeletonPanel>
  );
}

export function StatsSkeleton() {
  return (
    <div className="grid grid-cols-4 gap-4">
      {Array.from({ length: 4 }, (_, i) => (
        <SkeletonPanel key={i}>
          <SkeletonBar className="h-3 w-3/5" />
          <SkeletonBar className="h-7 w-1/2" />
        </SkeletonPanel>
      ))}
    </div>
  );
}

export function CardSkeleton({ rows = 3 }: { rows?: number }) {
  return (
    <SkeletonPanel>
      <SkeletonBar className="h-5 w-40" />
      <RowsSkeleton count={rows} fields />
    </SkeletonPanel>
  );
}

const LAYOUT_BODIES: Record<string, () => ReactNode> = {
  dashboard: () => (
    <>
      <StatsSkeleton />
      <SkeletonBar className="h-28 w-full" />
      <SplitSkeleton width={400}>
        <SkeletonBar className="h-5 w-44" />
        <SkeletonBar className="h-52 w-full" />
        <RowsSkeleton count={3} fields />
      </SplitSkeleton>
    </>
  ),
  timeline: () => (
    <>
      <SkeletonBar className="h-12 w-full" />
      <SplitSkeleton width={380}>
        <SkeletonBar className="h-[420px] w-full" />
        <RowsSkeleton count={2} />
      </SplitSkeleton>
    </>
  ),
  journal: () => (
    <>
      <StatsSkeleton />
      <TableSkeleton />
    </>
  ),
  trade: () => (
    <SplitSkeleton width={500}>
      <SkeletonBar className="h-5 w-36" />
      <SkeletonBar className="h-64 w-full" />
      <RowsSkeleton count={2} />
    </SplitSkeleton>
  ),
  rules: () => (
    <SplitSkeleton width={420}>
      <SkeletonBar className="h-5 w-40" />
      <RowsSkeleton count={7} fields />
    </SplitSkeleton>
  ),
  market: () => (
    <SplitSkeleton width={380}>
      <SkeletonBar className="h-5 w-44" />
      <RowsSkeleton count={6} fields />
    </SplitSkeleton>
  ),
  patterns: () => (
    <div className="flex items-start gap-5">
      <SideSkeleton width={330} />
      <SkeletonPanel className="flex-1">
        <SkeletonBar className="h-5 w-44" />
        <SkeletonBar className="h-3 w-full" />
        <RowsSkeleton count={5} fields />
      </SkeletonPanel>
    </div>
  ),
  analysis: () => (
    <SplitSkeleton width={400}>
      <SkeletonBar className="h-5 w-48" />
      <SkeletonBar className="h-[560px] w-full" />
    </SplitSkeleton>
  ),
  settings: () => (
    <>
      <CardSkeleton rows={3} />
      <CardSkeleton rows={5} />
      <CardSkeleton rows={3} />
    </>
  ),
  auth: () => (
    <>
      <RowsSkeleton count={3} fields />
      <SkeletonBar className="h-10 w-full" />
    </>
  ),
  welcome: () => (
    <>
      <RowsSkeleton count={4} fields />
      <SkeletonBar className="h-10 w-full" />
    </>
  ),
};

const NO_ACTION_BAR = new Set(["auth", "welcome"]);

export function PageSkeleton({ layout }: { layout: string }) {
  const { t } = useT();
  const body = Object.prototype.hasOwnProperty.call(LAYOUT_BODIES, layout) ? LAYOUT_BODIES[layout] : undefined;
  return (
    <div role="status" className="min-w-0">
      <span className="sr-only">{t("common.loadingPage")}</span>
      <div aria-hidden="true" className="flex flex-col gap-6">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-2">
            <SkeletonBar className="h-3 w-36" />
            <SkeletonBar className="h-7 w-52" />
          </div>
          {!NO_ACTION_BAR.has(layout) && <SkeletonBar className="h-9 w-28" />}
        </div>
        {body?.()}
      </div>
    </div>
  );
}

export function FullPageSkeleton() {
  return (
    <div className="flex h-full overflow-y-auto p-8">
      <div className="m-auto w-full max-w-[400px]">
        <PageSkeleton layout="welcome" />
      </div>
    </div>
  );
}
