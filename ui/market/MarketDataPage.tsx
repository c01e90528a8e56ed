// The market data page: stored candles per timeframe, coverage with gaps,
// which screenshots have candles, the broker zone, and the MT5 import.
import { LoaderCircle, Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { fmtCount } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, Field, PageHeader, PageSkeleton, Select } from "../shell/kit";
import { ALL_PAIRS, usePair } from "../shell/pairs";
import { candleCoverage, screenshotCandleMatch, storedSeries, type ScreenshotCandleMatch, type SeriesCoverage, type StoredSeries } from "./api";
import { CandleWorkStale, candleWork, useCandleWork } from "./candleWork";
import { CoverageCard } from "./CoverageCard";
import { ImportModal } from "./ImportModal";
import { refusedFile } from "./importFile";
import { convertCandleZone } from "./importer";
import { dateOf, failureText } from "./marketText";
import { MatchingCard, ReviewDialog } from "./ScreenshotMatching";
import type { CandleTimeframe } from "./timeframes";
import { WorkBar } from "./WorkBar";
import { BROKER_ZONES, detectZoneFromStored, isBrokerZone, loadBrokerZone, zoneLabel, type BrokerZone, type ZoneGuess } from "./zones";

const CARD_TIMEFRAMES: CandleTimeframe[] = ["M15", "M30", "H1", "H4", "D1"];

interface Message {
  text: string;
  error: boolean;
}

function TimeframeCards({ rows }: { rows: readonly SeriesCoverage[] }) {
  const { t } = useT();
  return (
    // As many per row as fit: a narrow column at a larger text size wraps them instead of squeezing their labels.
    <div className="grid grid-cols-[repeat(auto-fill,minmax(7rem,1fr))] gap-3">
      {CARD_TIMEFRAMES.map((tf) => {
        const series = rows.filter((row) => row.timeframe === tf);
        const count = series.reduce((sum, row) => sum + row.count, 0);
        return (
          <div key={tf} className="rounded-xl border border-line bg-surface p-4" data-testid={`tf-card-${tf}`}>
            <p className="text-[11px] text-fg-muted">{t("market.candles", { tf })}</p>
            <p className="mt-1 text-xl font-bold tabular-nums">{fmtCount(count)}</p>
            <p className="mt-1 text-[11px] leading-snug text-fg-muted">
              {series.length === 0
                ? t("market.noData")
                : `${dateOf(Math.min(...series.map((row) => row.first)))} – ${dateOf(Math.max(...series.map((row) => row.last)))}`}
            </p>
          </div>
        );
      })}
    </div>
  );
}

export function MarketDataPage() {
  const { t, tn } = useT();
  const { active, ready, setActive, defaultSymbol } = usePair();
  const symbol = active === ALL_PAIRS ? null : active;
  const [loading, setLoading] = useState(true);
  const [rows, setRows] = useState<SeriesCoverage[]>([]);
  const [others, setOthers] = useState<StoredSeries[]>([]);
  const [report, setReport] = useState<ScreenshotCandleMatch | null>(null);
  const [zone, setZone] = useState<BrokerZone>("us-dst");
  const [zoneRead, setZoneRead] = useState(false);
  const [guess, setGuess] = useState<ZoneGuess | null>(null);
  const work = useCandleWork();
  const converting = work?.kind === "convert";
  const [file, setFile] = useState<File | null>(null);
  const [turnedAway, setTurnedAway] = useState<string | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [reloads, setReloads] = useState(0);
  const chooser = useRef<HTMLInputElement>(null);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    if (!ready) return;
    let live = true;
    (async () => {
      const coverage = await candleCoverage(symbol);
      const rest = symbol === null ? [] : (await storedSeries(null)).filter((row) => row.symbol !== symbol);
      const match = await screenshotCandleMatch(symbol, coverage);
      if (!live) return;
      setRows(coverage);
      setOthers(rest);
      setReport(match);
    })()
      .catch((error: unknown) => live && setMessage({ text: failureText(error), error: true }))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [ready, symbol, reloads]);

  const readZone = useCallback(
    () =>
      loadBrokerZone()
        .then(setZone, () => undefined)
        .finally(() => setZoneRead(true)),
    [],
  );
  useEffect(() => {
    void readZone();
  }, [readZone]);
  // Another page changed the zone or the candles meanwhile: show them as they are now.
  const readAgain = useCallback(() => {
    void readZone();
    reload();
  }, [readZone, reload]);

  useEffect(() => {
    if (!zoneRead || loading) return;
    let live = true;
    detectZoneFromStored(zone).then(
      (found) => live && setGuess(found),
      () => live && setGuess(null),
    );
    return () => {
      live = false;
    };
  }, [zoneRead, loading, zone, rows]);

  const mismatch = guess && !guess.zones.includes(zone) ? guess.zones[0] : null;

  const changeZone = useCallback(
    async (next: BrokerZone) => {
      if (next === zone) return;
      // Re-times the stored candles and saves the zone in one transaction.
      const moved = await convertCandleZone(zone, next).catch((error: unknown) => {
        if (error instanceof CandleWorkStale) readAgain();
        throw error;
      });
      setZone(next);
      setMessage(
        moved > 0
          ? { text: tn("market.zoneConverted", moved, { count: fmtCount(moved), zone: zoneLabel(next, t) }), error: false }
          : null,
      );
      reload();
    },
    [zone, t, tn, reload, readAgain],
  );

  const changeZoneFromPage = (next: BrokerZone) =>
    changeZone(next).catch((error: unknown) => setMessage({ text: failureText(error), error: true }));

  const choose = useCallback((chosen: File | undefined) => {
    if (!chosen) return;
    // The dialog stays on the file being imported and says why the new one was not opened.
    if (candleWork()?.kind === "import") {
      setTurnedAway(chosen.name);
      return;
    }
    if (refusedFile(chosen)) {
      setMessage({ text: t("market.notCsv"), error: true });
      return;
    }
    setMessage(null);
    setTurnedAway(null);
    setFile(chosen);
  }, [t]);

  useEffect(() => {
    const onDragOver = (event: DragEvent) => event.preventDefault();
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      choose(event.dataTransfer?.files[0]);
    };
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragover", onDragOver);
      window.removeEventListener("drop", onDrop);
    };
  }, [choose]);

  const openChooser = () => chooser.current?.click();

  if (loading) return <PageSkeleton layout="market" />;

  const empty = rows.length === 0;
  const importButton = (
    <Button variant="primary" icon={Upload} onClick={openChooser}>
      {t("market.importCsv")}
    </Button>
  );
  const otherSymbols = [...new Set(others.map((row) => row.symbol))].sort((a, b) => a.localeCompare(b));

  return (
    <div className="flex flex-col gap-6">
      <PageHeader title={t("nav.marketData")} subtitle={t("market.subtitle")} actions={importButton} />
      <input
        ref={chooser}
        type="file"
        className="hidden"
        data-testid="market-file"
        onChange={(event) => {
          choose(event.target.files?.[0]);
          event.target.value = "";
        }}
      />
      {message && (
        <div
          role={message.error ? "alert" : "status"}
          data-testid="market-message"
          className={`flex items-center gap-3 rounded-lg px-3 py-2.5 text-[12px] ${message.error ? "bg-bear-subtle text-bear" : "bg-bull-subtle text-bull"}`}
        >
          <span className="flex-1">{message.text}</span>
          <Button size="xs" variant="ghost" onClick={() => setMessage(null)}>
            {t("common.dismiss")}
          </Button>
        </div>
      )}
      {/* Too narrow for the coverage table beside the right column (a larger text size), that column goes below. */}
      <div className="flex flex-wrap items-start gap-5">
        <div className="flex min-w-[460px] flex-[1_1_460px] flex-col gap-5">
          <TimeframeCards rows={rows} />
          {empty ? (
            <div className="flex flex-col items-center gap-3 rounded-xl border-2 border-dashed border-line p-10 text-center">
              <h2 className="text-[17px] font-semibold">
                {symbol ? t("market.emptyTitle", { symbol }) : t("market.emptyTitleAll")}
              </h2>
              <p className="max-w-[480px] text-[13px] text-fg-secondary">{t("market.emptyBody")}</p>
              {importButton}
              <p className="text-[12px] text-fg-muted">{t("market.emptyDrop")}</p>
              {otherSymbols.length > 0 && (
                <p className="text-[12px] text-fg-secondary">
                  {t("market.otherPairs", {
                    list: otherSymbols
                      .map((code) => {
                        const series = others.filter((row) => row.symbol === code).length;
                        return `${code} (${tn("market.timeframes", series, { count: fmtCount(series) })})`;
                      })
                      .join(", "),
                  })}
                </p>
              )}
            </div>
          ) : (
            <>
              <CoverageCard rows={rows} symbol={symbol} />
              {report && <MatchingCard report={report} onReview={() => setReviewing(true)} />}
            </>
          )}
        </div>
        <div className="flex w-[380px] shrink-0 flex-col gap-5">
          <Card title={t("market.brokerTitle")}>
            <div className="flex flex-col gap-3">
              <Field label={t("market.serverTz")}>
                <Select
                  value={zone}
                  disabled={work !== null}
                  data-testid="broker-zone"
                  onChange={(event) => isBrokerZone(event.target.value) && void changeZoneFromPage(event.target.value)}
                >
                  {BROKER_ZONES.map((z) => (
                    <option key={z} value={z}>
                      {zoneLabel(z, t)}
                    </option>
                  ))}
                </Select>
              </Field>
              {converting && (
                <div className="flex flex-col gap-1.5" data-testid="zone-converting">
                  <p className="flex items-center gap-2 text-[12px] text-fg-secondary">
                    <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
                    {t("market.zoneConverting")}
                  </p>
                  <WorkBar fraction={work.progress} />
                </div>
              )}
              {mismatch && !converting && (
                <div className="flex flex-col gap-2 rounded-lg bg-accent-subtle p-3 text-[12px]" data-testid="zone-mismatch">
                  <p>{t("market.zoneMismatch", { zone: zoneLabel(mismatch, t), current: zoneLabel(zone, t) })}</p>
                  {/* The label names the zone in full, longer than the box is wide: it wraps. */}
                  <Button
                    size="xs"
                    variant="primary"
                    disabled={work !== null}
                    onClick={() => void changeZoneFromPage(mismatch)}
                    className="h-auto! min-h-7 py-1.5 text-center whitespace-normal!"
                  >
                    {t("market.zoneFix", { zone: zoneLabel(mismatch, t) })}
                  </Button>
                </div>
              )}
              <p className="text-[12px] text-fg-secondary">{t("market.brokerNote")}</p>
              {!empty && <p className="text-[12px] text-fg-muted">{t("market.brokerChangeNote")}</p>}
            </div>
          </Card>
          <Card title={t("market.guideTitle")}>
            <ol className="flex flex-col gap-2 text-[12px]">
              {[1, 2, 3, 4, 5].map((n) => (
                <li key={n} className="flex gap-2">
                  <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-elevated text-[11px] font-semibold">
                    {n}
                  </span>
                  <span>{t(`market.step${n}`, { symbol: symbol ?? "XAUUSD" })}</span>
                </li>
              ))}
            </ol>
            <p className="mt-3 text-[11px] text-fg-muted">{t("market.extNote")}</p>
          </Card>
        </div>
      </div>
      {file && (
        <ImportModal
          file={file}
          zone={zone}
          defaultSymbol={defaultSymbol}
          onZoneChange={changeZone}
          onZoneStale={readAgain}
          turnedAway={turnedAway}
          onClose={() => {
            setFile(null);
            setTurnedAway(null);
          }}
          onImported={(text, imported) => {
            setFile(null);
            setTurnedAway(null);
            setMessage({ text, error: false });
            if (symbol !== null && imported !== symbol) setActive(imported);
            else reload();
          }}
        />
      )}
      {reviewing && report && (
        <ReviewDialog report={report} onClose={() => setReviewing(false)} onImport={openChooser} />
      )}
    </div>
  );
}
