import { Check, Images } from "lucide-react";
import { useEffect, useState } from "react";
import { parseLocalIso, timeOfIso, toLocalIso, type ChartTime } from "../shell/chartTime";
import { fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Modal } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { listScreenshots, type ScreenshotRecord } from "./api";

export const PICKER_LIMIT = 40;

export interface TimelinePickerProps {
  symbol: string;
  around: ChartTime;
  excludeIds: readonly number[];
  onClose: () => void;
  onPick: (shots: ScreenshotRecord[]) => void;
  single?: boolean;
}

/** The local calendar day after the chart time's day. */
export function dayAfter(chartTime: ChartTime): string {
  const d = parseLocalIso(chartTime.slice(0, 10));
  d.setDate(d.getDate() + 1);
  return toLocalIso(d).slice(0, 10);
}

const errorText = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function TimelinePicker({ symbol, around, excludeIds, onClose, onPick, single = false }: TimelinePickerProps) {
  const { t } = useT();
  const [shots, setShots] = useState<ScreenshotRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const excluded = excludeIds.join(",");

  useEffect(() => {
    let live = true;
    const skip = new Set(excludeIds);
    setError(null);
    listScreenshots({ untilDay: dayAfter(around), timeframe: null, symbol, limit: PICKER_LIMIT }).then(
      (found) => live && setShots(found.filter((shot) => !skip.has(shot.id))),
      (failure) => {
        if (!live) return;
        setShots([]);
        setError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
    // excludeIds by content: owners often pass a fresh array.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [symbol, around, excluded]);

  const toggle = (shot: ScreenshotRecord) => {
    if (single) return onPick([shot]);
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(shot.id)) next.add(shot.id);
      return next;
    });
  };
  const picked = (shots ?? []).filter((shot) => selected.has(shot.id));

  return (
    <Modal
      title={single ? t("picker.chooseTitle") : t("picker.title")}
      subtitle={single ? t("picker.chooseSubtitle", { symbol }) : t("picker.subtitle", { symbol })}
      icon={Images}
      onClose={onClose}
      width={760}
      footer={
        <>
          <span className="mr-auto self-center text-[12px] text-fg-secondary">
            {!single && picked.length > 0 && t("picker.selected", { n: picked.length })}
          </span>
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          {!single && (
            <Button variant="primary" disabled={picked.length === 0} onClick={() => onPick(picked)}>
              {t("picker.add", { n: picked.length === 0 ? "" : picked.length })}
            </Button>
          )}
        </>
      }
    >
      {error !== null && (
        <p role="alert" className="text-[13px] text-bear">
          {error}
        </p>
      )}
      {shots !== null && shots.length === 0 && error === null && (
        <p className="py-10 text-center text-[13px] text-fg-secondary">{t("picker.none", { symbol })}</p>
      )}
      {shots !== null && shots.length > 0 && (
        <div className="grid max-h-[460px] grid-cols-3 gap-3 overflow-y-auto" data-picker-grid="">
          {shots.map((shot) => {
            const on = selected.has(shot.id);
            return (
              <button
                key={shot.id}
                type="button"
                aria-pressed={single ? undefined : on}
                data-shot-id={shot.id}
                onClick={() => toggle(shot)}
                className={cx("relative flex flex-col overflow-hidden rounded-lg border-2 text-left", on ? "border-primary" : "border-line hover:border-fg-muted")}
              >
                <img src={shot.url} alt="" loading="lazy" className="aspect-video w-full bg-elevated object-cover" />
                <span className="px-2 py-1.5 text-[12px] text-fg-secondary">
                  {[fmtWeekdayDate(parseLocalIso(shot.chartTime)), timeOfIso(shot.chartTime), shot.timeframe].join(" · ")}
                </span>
                {on && (
                  <span className="absolute top-1.5 right-1.5 flex h-6 w-6 items-center justify-center rounded-full bg-primary text-on-accent">
                    <Check size={14} aria-hidden="true" />
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
    </Modal>
  );
}
