import { CalendarDays, Clock } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import {
  chartTimeWarnings,
  dateFormatHint,
  dayOfIso,
  fmtDayInput,
  parseDateInput,
  timeOfIso,
  toLocalIso,
  type ChartTime,
} from "../shell/chartTime";
import { useT } from "../shell/i18n/i18n";
import { Field, Input, Popover } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import {
  commitChartTime,
  HINT_EXAMPLE_DAY,
  HOURS,
  isValidDateText,
  isValidTimeText,
  minuteChoices,
  typedHourMinute,
} from "./chartTimeInput";
import { MonthCalendar } from "./MonthCalendar";

export interface ChartTimeFieldsProps {
  value: ChartTime;
  onCommit: (chartTime: ChartTime) => void;
  onValidityChange?: (valid: boolean) => void;
  extra?: ReactNode;
  leading?: ReactNode;
}

// The fields keep their own texts; owners re-create them (by key) to adopt a new value.
export function ChartTimeFields({ value, onCommit, onValidityChange, extra, leading }: ChartTimeFieldsProps) {
  const { t } = useT();
  const [dateText, setDateText] = useState(() => fmtDayInput(dayOfIso(value)));
  const [timeText, setTimeText] = useState(() => timeOfIso(value));
  const [marked, setMarked] = useState({ date: false, time: false });
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [clockOpen, setClockOpen] = useState(false);
  const dateBox = useRef<HTMLDivElement>(null);
  const timeBox = useRef<HTMLDivElement>(null);

  const dateValid = isValidDateText(dateText);
  const timeValid = isValidTimeText(timeText);

  const edit = (date: string, time: string) => {
    setDateText(date);
    setTimeText(time);
    setMarked((m) => ({ date: m.date && !isValidDateText(date), time: m.time && !isValidTimeText(time) }));
    onValidityChange?.(isValidDateText(date) && isValidTimeText(time));
  };

  const commit = (date = dateText, time = timeText) => {
    const result = commitChartTime(date, time, value);
    if (!result.ok) {
      setMarked({ date: !result.dateValid, time: !result.timeValid });
      return;
    }
    setDateText(result.dateText);
    setTimeText(result.timeText);
    setMarked({ date: false, time: false });
    onValidityChange?.(true);
    if (result.changed) onCommit(result.chartTime);
  };

  const onDateKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" || event.key === "Tab") setCalendarOpen(false);
    else if (event.key === "ArrowDown") setCalendarOpen(true);
  };
  const onTimeKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" || event.key === "Tab") setClockOpen(false);
    else if (event.key === "ArrowDown") setClockOpen(true);
  };

  const pickDay = (day: string) => {
    const text = fmtDayInput(day);
    edit(text, timeText);
    commit(text, timeText);
    setCalendarOpen(false);
  };
  const typed = typedHourMinute(timeText);
  const pickHour = (hour: string) => {
    const text = `${hour}:${typed.minute}`;
    edit(dateText, text);
    commit(dateText, text);
  };
  const pickMinute = (minute: string) => {
    const text = `${typed.hour}:${minute}`;
    edit(dateText, text);
    commit(dateText, text);
    setClockOpen(false);
  };
  const pickNow = () => {
    const text = timeOfIso(toLocalIso(new Date()));
    edit(dateText, text);
    commit(dateText, text);
    setClockOpen(false);
  };

  // The warnings follow the typed texts as the hint does, so they are in place before the field
  // loses its focus: whatever the pointer is pressing then (the next field, "+ Tag") stays put.
  const typedTime = commitChartTime(dateText, timeText, value);
  const warnings = chartTimeWarnings(typedTime.ok ? typedTime.chartTime : value);
  const threeColumns = extra !== undefined || leading !== undefined;

  return (
    <div className="flex flex-col gap-1.5" data-chart-time-fields="">
      <div className={cx("grid gap-3", threeColumns ? "grid-cols-3" : "grid-cols-[minmax(0,1fr)_110px]")}>
        {leading}
        <Field label={t("time.date")}>
          <div ref={dateBox} className="relative">
            <Input
              name="chart-date"
              value={dateText}
              placeholder={dateFormatHint()}
              inputMode="numeric"
              invalid={marked.date}
              aria-invalid={!dateValid || undefined}
              onChange={(event) => edit(event.target.value, timeText)}
              onClick={() => setCalendarOpen(true)}
              onKeyDown={onDateKey}
              onBlur={() => commit()}
              className="pr-9"
            />
            <button
              type="button"
              aria-label={t("time.openCalendar")}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => setCalendarOpen((open) => !open)}
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-fg-muted hover:bg-hover"
            >
              <CalendarDays size={16} aria-hidden="true" />
            </button>
          </div>
        </Field>
        {calendarOpen && (
          <Popover anchor={dateBox} onClose={() => setCalendarOpen(false)}>
            <MonthCalendar value={parseDateInput(dateText) ?? null} onPick={pickDay} />
          </Popover>
        )}
        <Field label={t("time.time")}>
          <div ref={timeBox} className="relative">
            <Input
              name="chart-time"
              value={timeText}
              placeholder="HH:mm"
              inputMode="numeric"
              invalid={marked.time}
              aria-invalid={!timeValid || undefined}
              onChange={(event) => edit(dateText, event.target.value)}
              onKeyDown={onTimeKey}
              onBlur={() => commit()}
              className="pr-9"
            />
            <button
              type="button"
              aria-label={t("time.openTimePicker")}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => setClockOpen((open) => !open)}
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-fg-muted hover:bg-hover"
            >
              <Clock size={16} aria-hidden="true" />
            </button>
          </div>
        </Field>
        {clockOpen && (
          <Popover anchor={timeBox} onClose={() => setClockOpen(false)}>
            <TimeLists
              hour={typed.valid ? typed.hour : null}
              minute={typed.valid ? typed.minute : null}
              minutes={minuteChoices(timeText)}
              onHour={pickHour}
              onMinute={pickMinute}
              onNow={pickNow}
            />
          </Popover>
        )}
        {extra}
      </div>
      {(!dateValid || !timeValid) && (
        <p className="text-[12px] text-bear">
          {t("time.formatHint", { format: dateFormatHint(), example: fmtDayInput(HINT_EXAMPLE_DAY) })}
        </p>
      )}
      {warnings.map((warning) => (
        <p key={warning} className="text-[12px] text-accent">
          ⚠ {warning}
        </p>
      ))}
    </div>
  );
}

interface TimeListsProps {
  hour: string | null;
  minute: string | null;
  minutes: string[];
  onHour: (hour: string) => void;
  onMinute: (minute: string) => void;
  onNow: () => void;
}

function TimeLists({ hour, minute, minutes, onHour, onMinute, onNow }: TimeListsProps) {
  const { t } = useT();
  return (
    <div className="flex w-[200px] flex-col gap-2">
      <div className="flex gap-2">
        <TimeList label={t("time.hour")} options={HOURS} selected={hour} onPick={onHour} />
        <TimeList label={t("time.minute")} options={minutes} selected={minute} onPick={onMinute} />
      </div>
      <div className="flex items-center justify-between gap-2 border-t border-line pt-2 text-[11px] text-fg-muted">
        <span>{t("time.typeAnyMinute")}</span>
        <button type="button" onClick={onNow} className="rounded-md px-2 py-1 font-semibold text-primary hover:bg-hover">
          {t("time.now")}
        </button>
      </div>
    </div>
  );
}

function TimeList(props: { label: string; options: readonly string[]; selected: string | null; onPick: (v: string) => void }) {
  const { label, options, selected, onPick } = props;
  const list = useRef<HTMLDivElement>(null);
  // Once, when the popover opens: the selected entry sits in the middle.
  useEffect(() => {
    const box = list.current;
    const chosen = box?.querySelector<HTMLElement>("[aria-selected='true']");
    if (box && chosen) box.scrollTop = chosen.offsetTop - box.clientHeight / 2 + chosen.offsetHeight / 2;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="flex flex-1 flex-col gap-1">
      <span className="text-[11px] text-fg-muted">{label}</span>
      <div ref={list} role="listbox" aria-label={label} className="relative h-48 overflow-y-auto rounded-md border border-line">
        {options.map((option) => (
          <button
            key={option}
            type="button"
            role="option"
            aria-selected={option === selected}
            onClick={() => onPick(option)}
            className={cx(
              "block w-full px-2 py-1 text-left text-[13px] tabular-nums",
              option === selected ? "bg-primary text-on-accent" : "hover:bg-hover",
            )}
          >
            {option}
          </button>
        ))}
      </div>
    </div>
  );
}
