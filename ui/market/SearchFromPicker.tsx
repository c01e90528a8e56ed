// The patterns page's "search from" button: the timeframe and the candle the
// current window ends at (latest, or a picked past moment).
import { CalendarClock } from "lucide-react";
import { useRef, useState } from "react";
import { parseLocalIso, toLocalIso } from "../shell/chartTime";
import { fmtCount, fmtTime, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Popover, Segmented } from "../shell/kit";
import { ChartTimeFields } from "../timeline/ChartTimeFields";
import type { CandleTimeframe } from "./api";
import { PATTERN_TIMEFRAMES, PATTERNS_MIN_CANDLES, type CandleCounts } from "./pageData";

interface SearchFromPickerProps {
  timeframe: CandleTimeframe;
  counts: CandleCounts;
  /** The candle searched from (UTC seconds) and whether a moment was picked. */
  anchorTs: number;
  picked: boolean;
  onApply: (timeframe: CandleTimeframe, moment: number | null) => void;
}

export function SearchFromPicker({ timeframe, counts, anchorTs, picked, onApply }: SearchFromPickerProps) {
  const { t } = useT();
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [pendingTf, setPendingTf] = useState(timeframe);
  const pendingTime = useRef(toLocalIso(new Date(anchorTs * 1000)));
  const [opened, setOpened] = useState(0);
  const min = fmtCount(PATTERNS_MIN_CANDLES);
  const lacking = (tf: CandleTimeframe) => (counts.get(tf) ?? 0) < PATTERNS_MIN_CANDLES;
  const anchorDate = new Date(anchorTs * 1000);

  const show = () => {
    pendingTime.current = toLocalIso(anchorDate);
    setPendingTf(timeframe);
    setOpened((n) => n + 1);
    setOpen(true);
  };
  const apply = (moment: number | null) => {
    setOpen(false);
    onApply(pendingTf, moment);
  };
  // A typed time is committed when its field loses focus; the popover keeps
  // the focus on a click, so give it up before the buttons act.
  const releaseFocus = () => (document.activeElement as HTMLElement | null)?.blur();

  return (
    <>
      <Button ref={button} icon={CalendarClock} onClick={() => (open ? setOpen(false) : show())} data-testid="search-from">
        {picked ? `${fmtWeekdayDate(anchorDate)} · ${fmtTime(anchorDate)} · ${timeframe}` : t("patterns.latest", { tf: timeframe })}
      </Button>
      {open && (
        <Popover anchor={button} onClose={() => setOpen(false)} className="w-[300px]">
          <div className="flex flex-col gap-3">
            <div>
              <h3 className="text-[13px] font-semibold">{t("patterns.searchFrom")}</h3>
              <p className="mt-1 text-[12px] text-fg-secondary">{t("patterns.searchFromNote")}</p>
            </div>
            <Segmented
              options={PATTERN_TIMEFRAMES}
              value={pendingTf}
              onChange={setPendingTf}
              fill
              label={t("patterns.searchFrom")}
              disabled={(tf) => (lacking(tf) ? t("patterns.tfNoData", { tf, min }) : false)}
            />
            {PATTERN_TIMEFRAMES.some(lacking) && <p className="text-[11px] text-fg-muted">{t("patterns.tfMissing", { min })}</p>}
            <ChartTimeFields key={opened} value={pendingTime.current} onCommit={(value) => (pendingTime.current = value)} />
            <div className="flex justify-between gap-2">
              <Button size="sm" variant="ghost" onMouseDown={releaseFocus} onClick={() => apply(null)}>
                {t("patterns.useLatest")}
              </Button>
              <Button
                size="sm"
                variant="primary"
                onMouseDown={releaseFocus}
                onClick={() => apply(Math.floor(parseLocalIso(pendingTime.current).getTime() / 1000))}
              >
                {t("patterns.search")}
              </Button>
            </div>
          </div>
        </Popover>
      )}
    </>
  );
}
