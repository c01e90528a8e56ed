// Which screenshots have candles for their chart time, and the list of those
// that do not, grouped by what to export.
import { useNavigate } from "react-router";
import { dayOfIso, parseLocalIso, timeOfIso } from "../shell/chartTime";
import { fmtCount, fmtDate, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card, Modal } from "../shell/kit";
import type { ScreenshotCandleMatch } from "./api";
import { dateOf, groupUnmatched } from "./marketText";

export function MatchingCard({ report, onReview }: { report: ScreenshotCandleMatch; onReview: () => void }) {
  const { t, tn } = useT();
  const unmatched = report.unmatched.length;
  const linked = report.matched + report.partial;
  const pct = report.total > 0 ? Math.round((linked / report.total) * 100) : 0;
  const full = report.total > 0 ? (report.matched / report.total) * 100 : 0;
  const part = report.total > 0 ? (report.partial / report.total) * 100 : 0;
  const notes = [
    report.partial > 0 ? tn("market.partialNote", report.partial, { count: fmtCount(report.partial) }) : "",
    unmatched - report.partial > 0
      ? tn("market.unmatchedNote", unmatched - report.partial, { count: fmtCount(unmatched - report.partial) })
      : "",
  ].filter((note) => note !== "");
  return (
    <Card title={t("market.matching")} action={<Badge tone="accent">{t("market.auto")}</Badge>}>
      <p className="mb-3 text-[12px] text-fg-secondary">{t("market.matchingIntro")}</p>
      {report.total === 0 ? (
        <p className="text-[13px] text-fg-muted">{t("market.noShots")}</p>
      ) : (
        <div className="flex flex-col gap-2" data-testid="matching">
          <div className="flex items-center gap-3">
            <p className="flex-1 text-[13px] font-semibold">
              {t("market.matchedOf", { matched: fmtCount(linked), total: fmtCount(report.total) })} · {pct}%
            </p>
            {unmatched > 0 && (
              <Button size="xs" onClick={onReview}>
                {t("market.review", { n: fmtCount(unmatched) })}
              </Button>
            )}
          </div>
          <div className="flex h-2 overflow-hidden rounded bg-elevated">
            <div className="h-full bg-bull" style={{ width: `${full}%` }} />
            <div className="h-full bg-bull-subtle" style={{ width: `${part}%` }} />
          </div>
          <p className="text-[12px] text-fg-secondary">
            {unmatched === 0 ? t("market.allMatched") : notes.join(" ")}
          </p>
        </div>
      )}
    </Card>
  );
}

export function ReviewDialog({
  report,
  onClose,
  onImport,
}: {
  report: ScreenshotCandleMatch;
  onClose: () => void;
  onImport: () => void;
}) {
  const { t } = useT();
  const navigate = useNavigate();
  const dayText = (chartTime: string) => fmtDate(parseLocalIso(dayOfIso(chartTime)));
  return (
    <Modal title={t("market.reviewTitle")} subtitle={t("market.reviewHint")} width={660} onClose={onClose}>
      <div className="flex max-h-[480px] flex-col gap-4 overflow-y-auto">
        {groupUnmatched(report.unmatched).map((group, index) => {
          const values = {
            symbol: group.symbol,
            tf: group.timeframe,
            date: group.edge === null ? "" : dateOf(group.edge),
            from: dayText(group.shots[0].chartTime),
            to: dayText(group.shots[group.shots.length - 1].chartTime),
          };
          return (
            <section key={`${group.symbol}|${group.timeframe}|${group.reason}`} className="flex flex-col gap-2" data-testid="review-group">
              <div className="flex items-start gap-3">
                <div className="min-w-0 flex-1">
                  <h3 className="text-[13px] font-semibold">{t(`market.review.${group.reason}Title`, values)}</h3>
                  <p className="text-[12px] text-fg-secondary">{t(`market.review.${group.reason}Hint`, values)}</p>
                </div>
                <Button
                  size="xs"
                  variant={index === 0 ? "primary" : "secondary"}
                  onClick={() => {
                    onClose();
                    onImport();
                  }}
                >
                  {t("market.importCsv")}
                </Button>
              </div>
              <ul className="flex flex-col divide-y divide-line rounded-lg border border-line">
                {group.shots.map((shot) => (
                  <li key={shot.id} className="flex items-center gap-3 px-3 py-2 text-[12px]">
                    <span className="flex-1">
                      {fmtWeekdayDate(parseLocalIso(shot.chartTime))} · {timeOfIso(shot.chartTime)}
                      {shot.lag !== undefined && (
                        <span className="ml-2 text-fg-muted">{t("market.review.lag", { n: fmtCount(shot.lag) })}</span>
                      )}
                    </span>
                    <Badge>{shot.timeframe}</Badge>
                    <button
                      type="button"
                      className="font-semibold text-primary hover:underline"
                      onClick={() =>
                        navigate("/timeline", {
                          state: { focus: { id: shot.id, chartTime: shot.chartTime, symbol: shot.symbol } },
                        })
                      }
                    >
                      {t("market.openInTimeline")}
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          );
        })}
      </div>
      <p className="text-[11px] text-fg-muted">{t("market.review.closedNote")}</p>
    </Modal>
  );
}
