// A test page for the screenshot dialogs; never part of the product bundle.
// It stands in for the timeline page: paste and drop anywhere open the upload
// dialog, and saved screenshots can be opened in the viewer and the picker.
import { StrictMode, useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { toLocalIso } from "../shell/chartTime";
import { I18nProvider } from "../shell/i18n/i18n";
import { Button } from "../shell/kit";
import { PairProvider } from "../shell/pairs";
import { listScreenshots, listTags, type ScreenshotRecord } from "../timeline/api";
import type { IncomingImage } from "../timeline/chartTimeGuess";
import { ImageViewer } from "../timeline/ImageViewer";
import { imageFromDrop, imageFromPaste } from "../timeline/incomingImage";
import { TimelinePicker } from "../timeline/TimelinePicker";
import { UploadModal } from "../timeline/UploadModal";
import { runAxisSelfCheck } from "./axisSelfCheck";
import { runBodyBench, type BodyBenchOrder } from "./bodyBench";
import { runBodySelfCheck } from "./bodySelfCheck";
import { runImportBench, type ImportBenchOrder } from "./importBench";
import { calibrateFromAxisPackaged } from "./packagedAxisReader";
import { runSearchSelfCheck } from "./searchSelfCheck";
import { runSelfCheck, selfCheckWanted } from "./selfCheck";
import "../shell/index.css";

function Harness() {
  const [upload, setUpload] = useState<{ image: IncomingImage | null } | null>(null);
  const [saved, setSaved] = useState<string>("");
  const [shots, setShots] = useState<ScreenshotRecord[]>([]);
  const [tags, setTags] = useState<string[]>([]);
  const [viewing, setViewing] = useState<number | null>(null);
  const [picker, setPicker] = useState(false);
  const [picked, setPicked] = useState("");
  const [keys, setKeys] = useState<string[]>([]);

  const reload = useCallback(() => {
    listScreenshots({ untilDay: "2100-01-01" }).then(setShots, (e) => console.error("list failed", e));
    listTags().then(setTags, (e) => console.error("tags failed", e));
  }, []);
  useEffect(reload, [reload]);

  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      const image = imageFromPaste(event.clipboardData);
      if (!image) return;
      event.preventDefault();
      setUpload({ image });
    };
    const onDragOver = (event: DragEvent) => event.preventDefault();
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      const image = imageFromDrop(event.dataTransfer);
      if (image) setUpload({ image });
    };
    // Keys that reach the page: the viewer must let through the ones it does not handle.
    const onKey = (event: KeyboardEvent) => setKeys((list) => [...list, event.key]);
    window.addEventListener("paste", onPaste);
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("drop", onDrop);
    window.addEventListener("keydown", onKey);
    // The self-check pastes only once the listeners are in place.
    document.body.dataset.harnessListening = "1";
    return () => {
      delete document.body.dataset.harnessListening;
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("dragover", onDragOver);
      window.removeEventListener("drop", onDrop);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const index = shots.findIndex((shot) => shot.id === viewing);
  const shown = index >= 0 ? shots[index] : null;

  return (
    <main className="flex flex-col gap-4 p-6">
      <div className="flex gap-2">
        <Button id="open-upload" onClick={() => setUpload({ image: null })}>Upload</Button>
        <Button id="open-picker" onClick={() => setPicker(true)}>Picker</Button>
      </div>
      <p id="saved">{saved}</p>
      <p id="picked">{picked}</p>
      <p id="page-keys">{keys.join(" ")}</p>
      <ul id="shots" className="flex flex-wrap gap-2">
        {shots.map((shot) => (
          <li key={shot.id}>
            <Button size="sm" data-view={shot.id} onClick={() => setViewing(shot.id)}>
              {shot.symbol} {shot.chartTime} {shot.timeframe}
            </Button>
          </li>
        ))}
      </ul>
      {upload && (
        <UploadModal
          image={upload.image}
          defaultTimeframe="H1"
          tagSuggestions={tags}
          onImage={(image) => setUpload({ image })}
          onClose={() => setUpload(null)}
          onSaved={(id, symbol) => {
            setSaved(`${id} ${symbol}`);
            setUpload(null);
            reload();
          }}
        />
      )}
      {shown && (
        <ImageViewer
          url={shown.url}
          alt={shown.symbol}
          title={`${shown.symbol} · ${shown.timeframe}`}
          meta={shown.chartTime}
          showLoading
          onPrev={index + 1 < shots.length ? () => setViewing(shots[index + 1].id) : null}
          onNext={index > 0 ? () => setViewing(shots[index - 1].id) : null}
          onClose={() => setViewing(null)}
        />
      )}
      {picker && (
        <TimelinePicker
          symbol="XAUUSD"
          around={toLocalIso(new Date())}
          excludeIds={[]}
          onClose={() => setPicker(false)}
          onPick={(list) => {
            setPicked(list.map((shot) => shot.id).join(","));
            setPicker(false);
          }}
        />
      )}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider>
      <PairProvider>
        <Harness />
      </PairProvider>
    </I18nProvider>
  </StrictMode>,
);

// bench/axis: the axis reading alone, in the product's form or the engine's
// packaged one; asked in the address, or in the window by the bench's script.
// bench/candle-import/window.mjs: one import timed in the window.
// The window test of command bodies, told the host's cap on a body.
// bench/window-body: a large batch sent in the window.
const axisBench =
  new URLSearchParams(location.search).get("axisbench") ?? (window as { fqAxisBench?: string }).fqAxisBench;
const importBench = (window as { fqImportBench?: ImportBenchOrder }).fqImportBench;
const bodyCheck = (window as { fqBodyCheck?: number }).fqBodyCheck;
const bodyBench = (window as { fqBodyBench?: BodyBenchOrder }).fqBodyBench;
if (bodyCheck) void runBodySelfCheck(bodyCheck);
else if (bodyBench) void runBodyBench(bodyBench);
else if (importBench) void runImportBench(importBench);
else if (axisBench) void runAxisSelfCheck(axisBench === "packaged" ? calibrateFromAxisPackaged : undefined);
else if (selfCheckWanted()) void runSelfCheck().then(runSearchSelfCheck).then(() => runAxisSelfCheck());
