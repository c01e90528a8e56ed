// The candle import dialog: reads and previews an MT5 export, detects its
// timeframe and broker zone, checks which candles are new and imports them.
import { FileSpreadsheet, LoaderCircle } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { fmtCount } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { isConnectionLost, whenHostAnswers } from "../shell/hostAnswers";
import { Button, Field, Modal, Notice, Select, wait } from "../shell/kit";
import { fmtPrice, knownPair, PairSelect, usePair } from "../shell/pairs";
import { findGaps, splitGaps } from "./coverage";
import { CandleWorkStale, useCandleWork } from "./candleWork";
import { countStored, existingTs, importCandles } from "./importer";
import { dateTimeOf, failureText, sizeText } from "./marketText";
import {
  detectTimeframe,
  fileNameHints,
  fileToCandles,
  readMt5File,
  type CandleColumns,
  type Mt5File,
} from "./mt5";
import { yieldToPage } from "./pageTurns";
import { CANDLE_TIMEFRAMES, isCandleTimeframe, type CandleTimeframe } from "./timeframes";
import { WorkBar } from "./WorkBar";
import { BROKER_ZONES, detectZoneFromTimes, isBrokerZone, zoneLabel, type BrokerZone, type ZoneGuess } from "./zones";

export interface ImportModalProps {
  file: File;
  zone: BrokerZone;
  defaultSymbol: string;
  onZoneChange: (zone: BrokerZone) => Promise<void>;
  /** Another page changed the zone: the saved one is read again and the candles follow it. */
  onZoneStale: () => void;
  onClose: () => void;
  onImported: (message: string, symbol: string) => void;
  /** The name of a file dropped while this one was being imported, which was not opened. */
  turnedAway?: string | null;
}

const PARSE_ERRORS: Record<string, string> = { empty: "market.errEmpty", header: "market.errHeader" };
const PREVIEW_COLUMNS = ["date", "time", "open", "high", "low", "close", "tickvol"] as const;

const sortedWallTimes = (file: Mt5File): Float64Array => {
  const times = file.wall.slice();
  for (let i = 1; i < times.length; i += 1) if (times[i] < times[i - 1]) return times.sort();
  return times;
};

export function ImportModal({ file, zone, defaultSymbol, onZoneChange, onZoneStale, onClose, onImported, turnedAway = null }: ImportModalProps) {
  const { t, tn } = useT();
  const { addCustom } = usePair();
  const hints = useMemo(() => fileNameHints(file.name), [file]);
  const [parsed, setParsed] = useState<Mt5File | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pair, setPair] = useState(hints.symbol ?? defaultSymbol);
  const [pairFromName, setPairFromName] = useState(hints.symbol !== null);
  const [timeframe, setTimeframe] = useState<CandleTimeframe | "">(hints.timeframe ?? "");
  const [tfFromName, setTfFromName] = useState(hints.timeframe !== null);
  const [candles, setCandles] = useState<{ zone: BrokerZone; columns: CandleColumns } | null>(null);
  const [stored, setStored] = useState<Float64Array | null>(null);
  // Why the stored times could not be read; gone once they are.
  const [readError, setReadError] = useState<string | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [recheck, setRecheck] = useState(0);
  const importing = progress !== null;
  // A zone change, the dialog's own or the page's: candles wait for it.
  const work = useCandleWork();
  const converting = work?.kind === "convert";
  const running = useRef(false);
  // The default pair only matters when a file arrives.
  const [defaultPair] = useState(defaultSymbol);

  // A new file starts over.
  useEffect(() => {
    let live = true;
    setParsed(null);
    setCandles(null);
    setError(null);
    setPair(hints.symbol ?? defaultPair);
    setPairFromName(hints.symbol !== null);
    setTimeframe(hints.timeframe ?? "");
    setTfFromName(hints.timeframe !== null);
    (async () => {
      await wait(30);
      const result = await readMt5File(file);
      if (live) setParsed(result);
    })().catch((failure: unknown) => {
      if (!live) return;
      const message = failureText(failure);
      setError(message in PARSE_ERRORS ? t(PARSE_ERRORS[message]) : message === "rows" ? t("market.errRows") : message);
    });
    return () => {
      live = false;
    };
  }, [file, hints, defaultPair, t]);

  // Candle times follow the zone.
  useEffect(() => {
    if (!parsed) return;
    let live = true;
    fileToCandles(parsed, zone).then((columns) => live && setCandles({ zone, columns }));
    return () => {
      live = false;
    };
  }, [parsed, zone]);

  const current = candles?.zone === zone ? candles.columns : null;
  const detected = useMemo(
    () => (current ? detectTimeframe(Array.from(current.ts.subarray(0, 500), (ts) => ({ ts }))) : null),
    [current],
  );
  // The zone guess reads every bar time of the file: worked out in turns of
  // its own, apart from the render and the candles' first turn, with a breath
  // between sorting and guessing.
  const [guess, setGuess] = useState<ZoneGuess | null>(null);
  useEffect(() => {
    setGuess(null);
    if (!parsed) return;
    let live = true;
    (async () => {
      await yieldToPage();
      const times = sortedWallTimes(parsed);
      await yieldToPage();
      if (live) setGuess(detectZoneFromTimes(times, pair));
    })();
    return () => {
      live = false;
    };
  }, [parsed, pair]);
  const suggested = guess && !guess.zones.includes(zone) ? guess.zones[0] : null;

  useEffect(() => {
    if (detected && timeframe === "") setTimeframe(detected);
  }, [detected, timeframe]);

  const first = current && current.length > 0 ? current.ts[0] : null;
  const last = current && current.length > 0 ? current.ts[current.length - 1] : null;
  // Read again once a zone change has moved the stored candles, and once the
  // host answers again when the read never reached it.
  useEffect(() => {
    setStored(null);
    setReadError(null);
    if (timeframe === "" || first === null || last === null || converting) return;
    const gone = new AbortController();
    const read = () =>
      existingTs(pair, timeframe, first, last).then(
        (set) => {
          if (gone.signal.aborted) return;
          setStored(set);
          setReadError(null);
        },
        (failure: unknown) => {
          if (gone.signal.aborted) return;
          setReadError(failureText(failure));
          if (isConnectionLost(failure)) void whenHostAnswers(gone.signal).then(read);
        },
      );
    void read();
    return () => gone.abort();
  }, [pair, timeframe, first, last, recheck, converting]);

  const [existing, setExisting] = useState<number | null>(null);
  useEffect(() => {
    setExisting(null);
    if (!current || !stored) return;
    let live = true;
    countStored(current.ts, stored).then((count) => live && setExisting(count));
    return () => {
      live = false;
    };
  }, [current, stored]);
  const fresh = current && existing !== null ? current.length - existing : null;
  const gaps = useMemo(
    () => (current && timeframe !== "" ? splitGaps(findGaps(current.ts, timeframe)) : { gaps: [], holidays: [] }),
    [current, timeframe],
  );

  // Words that the connection was lost (an import's or a zone change's) go
  // once the host answers again; an import that failed so reads the stored
  // times again by itself, and the dialog can import once it has.
  useEffect(() => {
    if (error === null || !isConnectionLost(error)) return;
    const gone = new AbortController();
    void whenHostAnswers(gone.signal).then(() => setError((shown) => (shown === error ? null : shown)));
    return () => gone.abort();
  }, [error]);

  const shownError = error ?? readError;
  const busy = shownError === null && (parsed === null || current === null || converting || (timeframe !== "" && (stored === null || existing === null)));
  const canImport = !busy && current !== null && timeframe !== "" && stored !== null && !importing && work === null;

  const changeZone = async (next: BrokerZone) => {
    if (next === zone) return;
    setError(null);
    try {
      await onZoneChange(next);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const startImport = async () => {
    if (running.current || !current) return;
    if (timeframe === "") {
      setError(t("market.errTimeframe"));
      return;
    }
    running.current = true;
    setProgress(0);
    setError(null);
    try {
      const added = await importCandles(pair, timeframe, zone, current, file.name, setProgress);
      if (!knownPair(pair)) addCustom(pair);
      onImported(
        t("market.imported", { added: fmtCount(added), total: fmtCount(current.length), symbol: pair, tf: timeframe }),
        pair,
      );
    } catch (failure) {
      setError(failureText(failure));
      setProgress(null);
      if (failure instanceof CandleWorkStale && failure.reason === "zone") onZoneStale();
      // Some commits may have gone in: which candles are new is read again.
      setRecheck((n) => n + 1);
    } finally {
      running.current = false;
    }
  };

  // Nothing closes the dialog while candles are being written.
  const close = () => {
    if (!running.current) onClose();
  };

  const label = (z: BrokerZone) => zoneLabel(z, t);
  const importLabel = importing
    ? t("market.importing", { pct: Math.round((progress ?? 0) * 100) })
    : busy || fresh === null
      ? t("market.importPlain")
      : fresh > 0
        ? tn("market.importN", fresh, { count: fmtCount(fresh) })
        : t("market.update", { count: fmtCount(current?.length ?? 0) });

  const holidayNames = [...new Set(gaps.holidays.map((gap) => t(`market.holiday.${gap.holiday}`)))].join(", ");

  return (
    <Modal
      title={t("market.importTitle")}
      subtitle={t("market.fileMeta", { name: file.name, size: sizeText(file.size) })}
      icon={FileSpreadsheet}
      width={640}
      onClose={close}
      footer={
        <>
          <p className="flex-1 self-center text-[12px] text-fg-muted">{t("market.convertNote", { zone: label(zone) })}</p>
          <Button onClick={close} disabled={importing}>
            {t("common.cancel")}
          </Button>
          <Button variant="primary" disabled={!canImport} onClick={startImport} data-testid="import-candles">
            {importLabel}
          </Button>
        </>
      }
    >
      {shownError !== null && <Notice tone="error">{shownError}</Notice>}
      {turnedAway !== null && <Notice tone="info">{t("market.fileTurnedAway", { name: turnedAway })}</Notice>}
      {busy && (
        <div className="flex flex-col gap-2 rounded-lg border border-line p-4" data-testid="import-busy">
          <div className="flex items-center gap-2 text-[13px] font-semibold">
            <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
            {converting ? t("market.zoneConverting") : parsed ? t("market.loadingCheck") : t("market.loadingRead")}
          </div>
          <p className="text-[12px] text-fg-muted">{t("market.loadingNote", { size: sizeText(file.size) })}</p>
          <WorkBar fraction={converting ? (work?.progress ?? null) : null} />
        </div>
      )}
      {parsed && current && !busy && (
        <>
          <div className="flex flex-wrap gap-2" data-testid="import-chips">
            <span className="rounded-md bg-elevated px-2 py-1 text-[12px]">
              {t("market.chipPair", { symbol: pair })}
              {pairFromName && t("market.fromName")}
            </span>
            {timeframe !== "" && (
              <span className="rounded-md bg-elevated px-2 py-1 text-[12px]">
                {t("market.chipTf", { tf: timeframe })}
                {tfFromName ? t("market.fromName") : timeframe === detected ? t("market.detected") : ""}
              </span>
            )}
            <span className="rounded-md bg-elevated px-2 py-1 text-[12px]">
              {tn("market.rows", parsed.count, { count: fmtCount(parsed.count) })}
            </span>
          </div>
          <div className="overflow-x-auto rounded-lg border border-line">
            <table className="w-full text-[12px] tabular-nums">
              <thead className="text-fg-muted">
                <tr>
                  {PREVIEW_COLUMNS.map((column) => (
                    <th key={column} className="px-2 py-1.5 text-left font-medium">
                      {t(`market.col.${column}`)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {parsed.tail.map((bar, i) => (
                  <tr key={i} className="border-t border-line">
                    <td className="px-2 py-1">{bar.date}</td>
                    <td className="px-2 py-1">{bar.time.slice(0, 5)}</td>
                    {[bar.open, bar.high, bar.low, bar.close].map((price, k) => (
                      <td key={k} className="px-2 py-1">
                        {fmtPrice(pair, price)}
                      </td>
                    ))}
                    <td className="px-2 py-1">{bar.tickVolume === null ? "—" : fmtCount(bar.tickVolume)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <p className="border-t border-line px-2 py-1.5 text-[11px] text-fg-muted">
              {t("market.showingLast", { n: parsed.tail.length, total: fmtCount(parsed.count) })}
            </p>
          </div>
          {suggested && (
            <div className="flex items-center gap-3 rounded-lg bg-accent-subtle px-3 py-2.5 text-[12px]">
              <span className="flex-1">{t("market.fileZoneMismatch", { zone: label(suggested), current: label(zone) })}</span>
              <Button size="xs" variant="primary" disabled={work !== null} onClick={() => void changeZone(suggested)}>
                {t("market.fileZoneUse", { zone: label(suggested) })}
              </Button>
            </div>
          )}
          {/* The zone's names are long: it takes a row of its own. */}
          <div className="grid grid-cols-2 gap-3">
            <Field label={t("pairs.pair")}>
              <PairSelect
                value={pair}
                onChange={(value) => {
                  setPair(value);
                  setPairFromName(false);
                }}
              />
            </Field>
            <Field label={t("timeline.timeframe")}>
              <Select
                value={timeframe}
                disabled={importing}
                onChange={(event) => {
                  if (isCandleTimeframe(event.target.value)) setTimeframe(event.target.value);
                  setTfFromName(false);
                }}
              >
                {timeframe === "" && <option value="">—</option>}
                {CANDLE_TIMEFRAMES.map((tf) => (
                  <option key={tf} value={tf}>
                    {tf}
                  </option>
                ))}
              </Select>
            </Field>
            <div className="col-span-2">
              <Field label={t("market.serverTz")}>
                <Select
                  value={zone}
                  disabled={work !== null}
                  onChange={(event) => isBrokerZone(event.target.value) && void changeZone(event.target.value)}
                >
                  {BROKER_ZONES.map((z) => (
                    <option key={z} value={z}>
                      {label(z)}
                    </option>
                  ))}
                </Select>
              </Field>
            </div>
          </div>
          <ul className="flex flex-col gap-1 text-[12px] text-fg-secondary" data-testid="import-summary">
            {first !== null && last !== null && (
              <li>{t("market.sumCandles", { count: fmtCount(current.length), from: dateTimeOf(first), to: dateTimeOf(last) })}</li>
            )}
            {existing !== null && existing > 0 && <li>{t("market.sumExisting", { count: fmtCount(existing) })}</li>}
            {fresh !== null && (
              <li>{fresh > 0 ? t("market.sumNew", { count: fmtCount(fresh) }) : t("market.sumNoNew")}</li>
            )}
            <li>
              {gaps.gaps.length > 0
                ? tn("market.sumGaps", gaps.gaps.length, { count: fmtCount(gaps.gaps.length) })
                : t("market.sumNoGaps")}
            </li>
            {gaps.holidays.length > 0 && (
              <li>
                {tn("market.sumHolidays", gaps.holidays.length, { count: fmtCount(gaps.holidays.length), names: holidayNames })}
              </li>
            )}
            {parsed.skipped > 0 && <li>{t("market.sumSkipped", { count: fmtCount(parsed.skipped) })}</li>}
          </ul>
        </>
      )}
    </Modal>
  );
}
