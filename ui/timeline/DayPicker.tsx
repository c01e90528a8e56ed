// The day up to which the timeline lists screenshots.
import { CalendarDays } from "lucide-react";
import { useRef, useState } from "react";
import { fmtDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Popover } from "../shell/kit";
import { MonthCalendar } from "./MonthCalendar";
import { dayDate } from "./timelineView";

export function DayPicker({ day, onPick }: { day: string; onPick: (day: string) => void }) {
  const { t } = useT();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <Button ref={anchor} icon={CalendarDays} onClick={() => setOpen(!open)} aria-expanded={open} data-day-picker="">
        {fmtDate(dayDate(day))}
      </Button>
      {open && (
        <Popover anchor={anchor} onClose={() => setOpen(false)}>
          <div className="flex flex-col gap-2">
            <p className="text-[12px] font-semibold text-fg-secondary">{t("timeline.showUpTo")}</p>
            <MonthCalendar
              value={day}
              onPick={(picked) => {
                setOpen(false);
                onPick(picked);
              }}
            />
          </div>
        </Popover>
      )}
    </>
  );
}
