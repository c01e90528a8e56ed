// The timeline: the active pair's screenshots up to a chosen day, the selected
// one large with its drawings and details, and a strip of all of them.
// Paste or drop an image anywhere to add one.
import { ImagePlus, Upload } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { parseLocalIso, timeOfIso } from "../shell/chartTime";
import { fmtDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, PageHeader, PageSkeleton, Segmented } from "../shell/kit";
import { ALL_PAIRS, usePair } from "../shell/pairs";
import { errorText } from "../shell/start/errorText";
import { getSetting } from "../journal/db";
import { listScreenshots, listTags, type ScreenshotRecord } from "./api";
import type { IncomingImage } from "./chartTimeGuess";
import { DayPicker } from "./DayPicker";
import { DrawingOverlay } from "./DrawingOverlay";
import { Filmstrip } from "./Filmstrip";
import { ImageViewer } from "./ImageViewer";
import { imageFromDrop, imageFromPaste } from "./incomingImage";
import { LocalAiNote, useAiConfig } from "../ai";
import { autoTrendOf, useMarketContext } from "./marketContext";
import { ScreenshotPanel } from "./ScreenshotPanel";
import {
  emptyWhat,
  focusOf,
  keptSelection,
  neighbours,
  rememberedView,
  rememberView,
  selectionAfterDelete,
  TIMELINE_FILTERS,
  todayDay,
  type PanelTab,
  type TimelineFilter,
} from "./timelineView";
import { UploadModal } from "./UploadModal";
import { ViewerCard } from "./ViewerCard";

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));

export function TimelinePage() {
  const { t } = useT();
  const location = useLocation();
  const navigate = useNavigate();
  const pair = usePair();

  // The focus a page sent us here with; one that arrives while the page is shown is taken too.
  const [pendingFocus, setPendingFocus] = useState(() => focusOf(location.state));
  const [start] = useState(() => {
    const view = rememberedView();
    return pendingFocus
      ? { ...view, untilDay: pendingFocus.chartTime.slice(0, 10), selectedId: pendingFocus.id }
      : { ...view, untilDay: view.untilDay ?? todayDay() };
  });
  const [day, setDay] = useState<string>(start.untilDay);
  const [filter, setFilter] = useState<TimelineFilter>(start.filter);
  const [selectedId, setSelectedId] = useState<number | null>(start.selectedId);
  const [panelTab, setPanelTab] = useState<PanelTab>(start.panelTab);
  const [list, setList] = useState<ScreenshotRecord[] | null>(null);
  const [tags, setTags] = useState<string[]>([]);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [defaultTimeframe, setDefaultTimeframe] = useState("H1");
  const [upload, setUpload] = useState<{ image: IncomingImage | null } | null>(null);
  const [fullScreen, setFullScreen] = useState(false);
  const [drawingFor, setDrawingFor] = useState<number | null>(null);
  const [reloads, setReloads] = useState(0);
  // A focus on another pair switches the pair first; the list waits for it.
  const focusPair = useRef<string | null>(null);
  const seenLocation = useRef(location.key);
  useEffect(() => {
    rememberView({ filter, untilDay: day, selectedId, panelTab }, todayDay());
  }, [filter, day, selectedId, panelTab]);

  useEffect(() => {
    getSetting("default_timeframe").then(
      (value) => value && setDefaultTimeframe(value),
      (failure) => console.error("Failed to read default_timeframe", failure),
    );
  }, []);

  useEffect(() => {
    if (location.key === seenLocation.current) return;
    seenLocation.current = location.key;
    const next = focusOf(location.state);
    if (!next) return;
    setDay(next.chartTime.slice(0, 10));
    setSelectedId(next.id);
    setPendingFocus(next);
  }, [location.key, location.state]);

  useEffect(() => {
    if (!pendingFocus || !pair.ready) return;
    if (pair.active !== ALL_PAIRS && pair.active !== pendingFocus.symbol) {
      focusPair.current = pendingFocus.symbol;
      pair.setActive(pendingFocus.symbol);
    }
    setPendingFocus(null);
    // Going back must not focus again.
    navigate(location.pathname, { replace: true, state: null });
  }, [pendingFocus, pair, navigate, location.pathname]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const request = useRef(0);
  useEffect(() => {
    if (!pair.ready || pendingFocus) return;
    if (focusPair.current !== null) {
      if (pair.active !== focusPair.current) return;
      focusPair.current = null;
    }
    const mine = ++request.current;
    Promise.all([
      listScreenshots({ untilDay: day, timeframe: filter === "All" ? null : filter, symbol: pair.active === ALL_PAIRS ? null : pair.active }),
      listTags(),
    ]).then(
      ([found, names]) => {
        if (mine !== request.current) return;
        setList(found);
        setTags(names);
        setSelectedId((id) => keptSelection(found, id));
        setLoadedOnce(true);
      },
      (failure) => {
        if (mine !== request.current) return;
        setError(errorText(failure));
        setLoadedOnce(true);
      },
    );
  }, [pair.ready, pair.active, pendingFocus, day, filter, reloads]);

  const shots = useMemo(() => list ?? [], [list]);
  const selected = shots.find((shot) => shot.id === selectedId) ?? null;
  const { older, newer } = neighbours(shots, selectedId);
  // Drawing mode belongs to the screenshot it was entered on and ends when another one is selected.
  if (drawingFor !== null && drawingFor !== selected?.id) setDrawingFor(null);
  const drawingMode = selected !== null && drawingFor === selected.id;
  const context = useMarketContext(selected);
  const aiConfig = useAiConfig();

  // Paste and drop anywhere on the page open the upload dialog.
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
    window.addEventListener("paste", onPaste);
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("dragover", onDragOver);
      window.removeEventListener("drop", onDrop);
    };
  }, []);

  // Arrow keys browse, unless a dialog, the full-screen view or drawing mode has them, or the trader is typing.
  const keys = useRef({ older, newer, blocked: false });
  keys.current = { older, newer, blocked: upload !== null || fullScreen || drawingMode };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = keys.current;
      if (now.blocked || event.defaultPrevented || isEditable(event.target) || document.querySelector("[aria-modal='true']")) return;
      const target = event.key === "ArrowLeft" ? now.older : event.key === "ArrowRight" ? now.newer : null;
      if (!target) return;
      event.preventDefault();
      setSelectedId(target.id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const onSaved = (id: number, symbol: string) => {
    setUpload(null);
    setSelectedId(id);
    if (pair.active !== ALL_PAIRS && pair.active !== symbol) pair.setActive(symbol);
    else reload();
  };

  if (!loadedOnce) return <PageSkeleton layout="timeline" />;

  const uploadButton = (
    <Button variant="primary" icon={Upload} onClick={() => setUpload({ image: null })}>
      {t("timeline.upload")}
    </Button>
  );
  const position = selected ? shots.length - shots.indexOf(selected) : 0;

  return (
    <>
      <PageHeader
        title={t("nav.timeline")}
        subtitle={t("timeline.subtitle")}
        actions={
          <div className="flex items-center gap-2">
            <DayPicker day={day} onPick={setDay} />
            {uploadButton}
          </div>
        }
      />

      <div className="flex flex-wrap items-center gap-3">
        <span className="text-[12px] font-semibold text-fg-secondary">{t("timeline.timeframe")}</span>
        <Segmented
          options={TIMELINE_FILTERS}
          value={filter}
          onChange={setFilter}
          label={t("timeline.timeframeFilter")}
          format={(option) => (option === "All" ? t("common.all") : option)}
        />
        <p className="ml-auto text-[12px] text-fg-muted">{t("timeline.tip")}</p>
      </div>

      {error !== null && (
        <div role="alert" className="flex items-center gap-3 rounded-lg bg-bear-subtle px-3 py-2.5 text-[13px] text-bear" data-timeline-error="">
          <p className="flex-1">{error}</p>
          <Button size="xs" variant="dangerGhost" onClick={() => setError(null)}>
            {t("common.dismiss")}
          </Button>
        </div>
      )}

      {shots.length === 0 || !selected ? (
        <div className="flex flex-col items-center gap-3 rounded-xl border-2 border-dashed border-line px-6 py-16 text-center" data-timeline-empty="">
          <ImagePlus size={32} strokeWidth={1.5} className="text-fg-muted" aria-hidden="true" />
          <h2 className="text-[16px] font-semibold">
            {filter === "All" && pair.active === ALL_PAIRS
              ? t("timeline.noneYet")
              : t("timeline.noneFor", { what: emptyWhat(pair.active === ALL_PAIRS ? null : pair.active, filter) })}
          </h2>
          <p className="max-w-md text-[13px] text-fg-secondary">{t("timeline.emptyBody")}</p>
          {uploadButton}
        </div>
      ) : (
        <>
          <div className="flex items-start gap-5">
            {/* Keyed apart: a card and a panel under one key would leave every earlier card mounted. */}
            <ViewerCard
              key={`card-${selected.id}`}
              screenshot={selected}
              older={older}
              newer={newer}
              onSelect={setSelectedId}
              onExpand={() => setFullScreen(true)}
              autoTrend={autoTrendOf(context, selected.timeframe)}
              drawingMode={drawingMode}
              onDrawingModeChange={(on) => setDrawingFor(on ? selected.id : null)}
              noteFooter={aiConfig ? <LocalAiNote kind={aiConfig.kind} plain /> : null}
            />
            <ScreenshotPanel
              key={`panel-${selected.id}`}
              tab={panelTab}
              onTabChange={setPanelTab}
              context={context}
              screenshot={selected}
              tagSuggestions={tags}
              onChanged={reload}
              onDeleted={() => {
                setSelectedId(selectionAfterDelete(shots, selected.id));
                reload();
              }}
              onError={setError}
            />
          </div>
          <Filmstrip items={shots} selectedId={selectedId} onSelect={setSelectedId} />
        </>
      )}

      {upload && (
        <UploadModal
          image={upload.image}
          defaultTimeframe={defaultTimeframe}
          tagSuggestions={tags}
          onImage={(image) => setUpload({ image })}
          onClose={() => setUpload(null)}
          onSaved={onSaved}
        />
      )}

      {fullScreen && selected && (
        <ImageViewer
          url={selected.url}
          alt={t("timeline.chartAlt", { symbol: selected.symbol, tf: selected.timeframe, time: timeOfIso(selected.chartTime) })}
          title={`${selected.symbol} · ${selected.timeframe} — ${fmtDate(parseLocalIso(selected.chartTime))} · ${timeOfIso(selected.chartTime)}`}
          meta={[
            t("timeline.position", { n: position, total: shots.length }),
            selected.source ? t("timeline.source", { source: selected.source }) : null,
            ...selected.tags,
          ]
            .filter((part) => part !== null)
            .join(" · ")}
          showLoading
          onPrev={older ? () => setSelectedId(older.id) : null}
          onNext={newer ? () => setSelectedId(newer.id) : null}
          onClose={() => setFullScreen(false)}
          overlay={({ size, zoom, visible }) => <DrawingOverlay screenshot={selected} size={size} zoom={zoom} visible={visible} />}
        />
      )}
    </>
  );
}
