import { cx } from "../shell/kit/cx";
import type { TileTone } from "./dashboard";

const NOTE_TONES: Record<TileTone, string> = {
  bull: "text-bull",
  bear: "text-bear",
  muted: "text-fg-muted",
};

export function DashboardTile({ label, value, note, tone }: { label: string; value: string; note: string; tone?: TileTone }) {
  return (
    <div className="min-w-0 rounded-xl border border-line bg-surface p-4" data-testid="dashboard-tile">
      <p className="text-[12px] text-fg-muted">{label}</p>
      <p className="mt-1 truncate text-[22px] font-bold" title={value}>
        {value}
      </p>
      {/* Notes wrap: at the larger text sizes a tile is narrower than its longest note. */}
      <p className={cx("mt-1 min-h-[18px] text-[12px]", NOTE_TONES[tone ?? "muted"])}>{note}</p>
    </div>
  );
}
