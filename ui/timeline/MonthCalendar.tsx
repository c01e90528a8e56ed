import { ChevronLeft, ChevronRight } from "lucide-react";
import { useMemo, useState } from "react";
import { useT } from "../shell/i18n/i18n";
import { LOCALE_TAGS } from "../shell/i18n/lookup";
import { cx } from "../shell/kit/cx";
import { monthGrid, todayIso } from "./monthGrid";

export interface MonthCalendarProps {
  value: string | null;
  onPick: (day: string) => void;
}

export function MonthCalendar({ value, onPick }: MonthCalendarProps) {
  const { t, locale } = useT();
  const today = todayIso();
  const start = value ?? today;
  const [shown, setShown] = useState(() => ({ year: Number(start.slice(0, 4)), month: Number(start.slice(5, 7)) - 1 }));
  const weekStart = locale === "id" ? 1 : 0;
  const grid = useMemo(() => monthGrid(shown.year, shown.month, weekStart), [shown, weekStart]);

  const tag = LOCALE_TAGS[locale];
  const heading = new Intl.DateTimeFormat(tag, { month: "long", year: "numeric" }).format(new Date(shown.year, shown.month, 1));
  const weekdayFormat = new Intl.DateTimeFormat(tag, { weekday: "short" });
  // 2023-01-01 was a Sunday.
  const weekdays = Array.from({ length: 7 }, (_, i) =>
    weekdayFormat.format(new Date(2023, 0, 1 + weekStart + i)).slice(0, locale === "id" ? 3 : 2),
  );
  const move = (delta: number) =>
    setShown(({ year, month }) => {
      const d = new Date(year, month + delta, 1);
      return { year: d.getFullYear(), month: d.getMonth() };
    });

  return (
    <div className="w-[264px] select-none" data-month-calendar="">
      <div className="mb-2 flex items-center justify-between">
        <button type="button" aria-label={t("time.prevMonth")} onClick={() => move(-1)} className="rounded-md p-1 hover:bg-hover">
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <span className="text-[13px] font-semibold">{heading}</span>
        <button type="button" aria-label={t("time.nextMonth")} onClick={() => move(1)} className="rounded-md p-1 hover:bg-hover">
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </div>
      <div role="grid" className="grid grid-cols-7 gap-0.5 text-center text-[12px]">
        {weekdays.map((name, i) => (
          <span key={i} role="columnheader" className="py-1 text-[11px] text-fg-muted">
            {name}
          </span>
        ))}
        {grid.flat().map((cell) => (
          <button
            key={cell.day}
            type="button"
            role="gridcell"
            aria-selected={cell.day === value}
            data-day={cell.day}
            onClick={() => onPick(cell.day)}
            className={cx(
              "h-8 rounded-md border",
              cell.day === today ? "border-primary" : "border-transparent",
              cell.day === value ? "bg-primary font-semibold text-on-accent" : "hover:bg-hover",
              cell.day !== value && (!cell.inMonth || cell.weekend) && "text-fg-muted",
            )}
          >
            {cell.date}
          </button>
        ))}
      </div>
      <div className="mt-2 flex items-center justify-between text-[11px] text-fg-muted">
        <span>{t("time.weekendsMuted")}</span>
        <button type="button" onClick={() => onPick(today)} className="rounded-md px-2 py-1 font-semibold text-primary hover:bg-hover">
          {t("time.today")}
        </button>
      </div>
    </div>
  );
}
