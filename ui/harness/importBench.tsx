// The candle import timed in the host's own web view (bench/candle-import/window.mjs).
// Asked by the bench's script in the page, the harness makes that MT5 export
// in the page, hands it to the import dialog, clicks Import once the dialog is
// ready, and prints what it measured as one line for the bench.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { mt5Rows } from "../../e2e/support/mt5-files.mjs";
import { I18nProvider } from "../shell/i18n/i18n";
import { PairProvider } from "../shell/pairs";
import { ImportModal } from "../market/ImportModal";
import { holdMeter } from "./holdMeter";

/** What the bench asks for. */
export interface ImportBenchOrder {
  symbol: string;
  years: number;
  seed: number;
}

const HEADER = "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n";

/** The export as MT5 writes it (UTF-16LE with a mark), as the bench's floor reads the same bars. */
function exportFile(order: ImportBenchOrder): { file: File; rows: number } {
  const chunks: Uint16Array[] = [];
  let chunk = new Uint16Array(1 << 20);
  let used = 0;
  const put = (text: string) => {
    if (used + text.length > chunk.length) {
      chunks.push(chunk.subarray(0, used));
      chunk = new Uint16Array(Math.max(1 << 20, text.length));
      used = 0;
    }
    for (let i = 0; i < text.length; i += 1) chunk[used++] = text.charCodeAt(i);
  };
  put("\uFEFF" + HEADER);
  let rows = 0;
  const options = { seed: order.seed, from: "2005-01-03", weeks: 52 * order.years, timeframe: "M5" as const, metals: false };
  for (const row of mt5Rows(options)) {
    put(row + "\r\n");
    rows += 1;
  }
  chunks.push(chunk.subarray(0, used));
  return { file: new File(chunks as BlobPart[], `${order.symbol}_M5_${order.years}y.csv`), rows };
}

export async function runImportBench(order: ImportBenchOrder): Promise<void> {
  try {
    const { file, rows } = exportFile(order);
    const meter = holdMeter(50);
    const progress: number[] = [];
    let ready = 0;
    const expected = `Import ${rows.toLocaleString("en-US")} candles`;
    const watch = new MutationObserver(() => {
      const button = document.querySelector<HTMLButtonElement>('[data-testid="import-candles"]');
      const text = button?.textContent ?? "";
      if (text.includes("%")) progress.push(performance.now());
      if (ready === 0 && button && !button.disabled && text === expected) {
        ready = performance.now();
        button.click();
      }
    });
    const host = document.createElement("div");
    document.body.append(host);
    watch.observe(host, { subtree: true, childList: true, characterData: true, attributes: true });
    const start = performance.now();
    const message = await new Promise<string>((resolve, reject) => {
      createRoot(host).render(
        <StrictMode>
          <I18nProvider>
            <PairProvider>
              <ImportModal
                file={file}
                zone="us-dst"
                defaultSymbol={order.symbol}
                onZoneChange={async () => reject(new Error("the zone was changed"))}
                onZoneStale={() => reject(new Error("the saved zone changed"))}
                onClose={() => reject(new Error("the dialog was closed"))}
                onImported={resolve}
              />
            </PairProvider>
          </I18nProvider>
        </StrictMode>,
      );
    });
    const done = performance.now();
    const longest = meter.stop();
    watch.disconnect();
    let gap = 0;
    for (let i = 1; i < progress.length; i += 1) gap = Math.max(gap, progress[i] - progress[i - 1]);
    const report = {
      rows,
      readMs: Math.round(ready - start),
      writeMs: Math.round(done - ready),
      totalMs: Math.round(done - start),
      longestMs: longest,
      progressGapMs: Math.round(gap),
      message,
    };
    console.log(`IMPORT BENCH OK ${JSON.stringify(report)}`);
  } catch (error) {
    console.log(`IMPORT BENCH FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}
