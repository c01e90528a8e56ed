// The coverage table of the market data page with its gap list.
import { useRef, useState } from "react";
import { fmtCount, fmtTime, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { LOCALE_TAGS } from "../shell/i18n/lookup";
import { Badge, Card, Popover, ScrollX } from "../shell/kit";
import type { SeriesCoverage } from "./api";
import type { CandleGap } from "./coverage";
import { dateOf, lastImportText, lengthText, sortSeries, weekdaysBehind } from "./marketText";
import { TIMEFRAME_SECONDS } from "./timeframes";

function moment(seconds: number): { day: string; time: string; date: Date } {
  const date = new Date(seconds * 1000);
  return { day: fmtWeekdayDate(date), time: fmtTime(date), date };
}

function GapList({ row }: { row: SeriesCoverage }) {
  const { t, tn } = useT();
  const step = TIMEFRAME_SECONDS[row.timeframe];
  const span = (gap: CandleGap) => {
    const from = moment(gap.from);
    const to = moment(gap.to);
    const sameDay = from.date.toDateString() === to.date.toDateString();
    return `${from.day} · ${from.time} → ${sameDay ? "" : `${to.day} · `}${to.time}`;
  };
  return (
    <div className="flex w-[340px] flex-col gap-2" data-testid="gap-list">
      <h3 className="text-[13px] font-semibold">{t("market.gapsTitle", { symbol: row.symbol, tf: row.timeframe })}</h3>
      <div className="flex max-h-[min(420px,calc(100vh-140px))] flex-col gap-2 overflow-y-auto">
        {row.gaps.map((gap) => {
          const missing = Math.round((gap.to - gap.from) / step);
          return (
            <div key={gap.from} className="rounded-lg bg-bear-subtle px-3 py-2 text-[12px]">
              <p className="font-semibold text-bear">{span(gap)}</p>
              <p className="text-fg-secondary">
                {t("market.gapLength", { length: lengthText(gap.to - gap.from) })} ·{" "}
                {tn("market.missingCandles", missing, { count: fmtCount(missing) })}
              </p>
            </div>
          );
        })}
        {row.holidays.length > 0 && (
          <>
            {row.gaps.length > 0 && <hr className="border-line" />}
            <p className="text-[11px] font-semibold text-fg-muted uppercase">{t("market.holidayBreaks")}</p>
            {row.holidays.map((gap) => (
              <div key={gap.from} className="rounded-lg bg-elevated px-3 py-2 text-[12px]">
                <p className="font-semibold">
                  {moment(gap.from).day} · {t(`market.holiday.${gap.holiday}`)}
                </p>
                <p className="text-fg-secondary">{t("market.holidayNote", { length: lengthText(gap.to - gap.from) })}</p>
              </div>
            ))}
          </>
        )}
      </div>
      {row.gaps.length > 0 && <p className="text-[11px] text-fg-muted">{t("market.gapHint")}</p>}
    </div>
  );
}

function GapButton({ row, children, className }: { row: SeriesCoverage; children: React.ReactNode; className?: string }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <button ref={anchor} type="button" className={className} onClick={() => setOpen((v) => !v)}>
        {children}
      </button>
      {open && (
        <Popover anchor={anchor} onClose={() => setOpen(false)}>
          <GapList row={row} />
        </Popover>
      )}
    </>
  );
}

export function CoverageCard({ rows, symbol }: { rows: readonly SeriesCoverage[]; symbol: string | null }) {
  const { t, tn, locale } = useT();
  const now = Date.now() / 1000;
  const monthOf = (seconds: number) =>
    new Intl.DateTimeFormat(LOCALE_TAGS[locale], { month: "short", year: "numeric" }).format(new Date(seconds * 1000));
  return (
    <Card
      title={t("market.coverage")}
      action={<Badge tone="accent">{symbol ? t("market.brokerData", { symbol }) : t("pairs.allPairs")}</Badge>}
    >
      {/* Cells wrap (a date over two lines; the headings stay whole, the timeframe's abbreviated) before the
          table outgrows its card, which it does not in the smallest window at the usual text size; past
          that it scrolls sideways. */}
      <ScrollX>
        <table
          className="w-full text-[12px] tabular-nums [&_td]:pr-2 [&_td:last-child]:pr-0 [&_th]:pr-2 [&_th:last-child]:pr-0 [&_th]:whitespace-nowrap"
          data-testid="coverage-table"
        >
          <thead className="text-left text-fg-muted">
            <tr>
              {symbol === null && <th className="py-1.5 font-medium">{t("journal.col.pair")}</th>}
              <th className="py-1.5 font-medium">
                <abbr title={t("market.col.timeframe")} className="no-underline">
                  {t("market.col.timeframeShort")}
                </abbr>
              </th>
              <th className="py-1.5 font-medium">{t("market.col.from")}</th>
              <th className="py-1.5 font-medium">{t("market.col.to")}</th>
              <th className="py-1.5 font-medium">{t("market.col.candles")}</th>
              <th className="py-1.5 font-medium">{t("market.col.gaps")}</th>
              <th className="py-1.5 font-medium">{t("market.col.lastImport")}</th>
              <th className="py-1.5 font-medium">{t("market.col.status")}</th>
            </tr>
          </thead>
          <tbody>
            {sortSeries(rows).map((row) => {
              const behind = weekdaysBehind(row.last, row.timeframe, now);
              return (
                <tr key={`${row.symbol}|${row.timeframe}`} className="border-t border-line" data-testid="coverage-row">
                  {symbol === null && <td className="py-2 font-semibold">{row.symbol}</td>}
                  <td className="py-2 font-semibold">{row.timeframe}</td>
                  <td className="py-2">{dateOf(row.first)}</td>
                  <td className="py-2">{dateOf(row.last)}</td>
                  <td className="py-2">{fmtCount(row.count)}</td>
                  <td className="py-2">
                    {row.holidays.length > 0 ? (
                      <GapButton row={row} className="underline decoration-dotted underline-offset-2">
                        {fmtCount(row.gaps.length)} · {tn("market.holidays", row.holidays.length, { count: fmtCount(row.holidays.length) })}
                      </GapButton>
                    ) : (
                      fmtCount(row.gaps.length)
                    )}
                  </td>
                  <td className="py-2">{lastImportText(row.lastImport)}</td>
                  <td className="py-2">
                    {row.gaps.length > 0 ? (
                      <GapButton row={row}>
                        <Badge tone="bear">
                          {/* The one long status: it takes two lines rather than push the table past its card. */}
                          <span className="text-left whitespace-normal">
                            {tn("market.gap", row.gaps.length, { count: fmtCount(row.gaps.length), month: monthOf(row.gaps[0].from) })} ›
                          </span>
                        </Badge>
                      </GapButton>
                    ) : behind <= 1 ? (
                      <Badge tone="bull">{t("market.upToDate")}</Badge>
                    ) : (
                      <Badge>{tn("market.behind", behind, { count: fmtCount(behind) })}</Badge>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </ScrollX>
      <p className="mt-3 text-[11px] text-fg-muted">{t("market.gapsNote")}</p>
    </Card>
  );
}
