import { Image as ImageIcon, Trash2, Upload, X, ZoomIn } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate, useParams } from "react-router";
import { parseLocalIso, timeOfIso, toLocalIso, type ChartTime } from "../shell/chartTime";
import { fmtDate, fmtFixed, fmtLongDate, parseNumber } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card, Field, Input, PageHeader, PageSkeleton, Select, Switch, Textarea, wait } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { fmtPriceFixed, knownPair, PairSelect, usePair } from "../shell/pairs";
import { createScreenshot, SCREENSHOT_TIMEFRAMES, type ScreenshotRecord } from "../timeline/api";
import { ChartTimeFields } from "../timeline/ChartTimeFields";
import { chartTimeGuess } from "../timeline/chartTimeGuess";
import { isPngOrJpeg, refusedImagesText } from "../timeline/imageBytes";
import { ImageViewer } from "../timeline/ImageViewer";
import { TimelinePicker } from "../timeline/TimelinePicker";
import {
  createSetup,
  createTrade,
  deleteTrade,
  EMOTIONS,
  getTrade,
  listSetups,
  plannedRR,
  tradeScreenshots,
  updateTrade,
  type Direction,
  type Emotion,
  type Outcome,
  type SetupRecord,
  type ShotKind,
  type TradeInput,
  type TradeShotLink,
} from "./api";
import { clearChecklistDraft, type ChecklistContext, type ChecklistResult } from "./checklist";
import { getSetting } from "./db";
import { PreTradeChecklist } from "./PreTradeChecklist";
import { belowMinimum, minimumText, validateTrade } from "./tradeForm";

interface FormState {
  direction: Direction;
  symbol: string;
  openedAt: ChartTime;
  entry: string;
  stopLoss: string;
  takeProfit: string;
  lot: string;
  outcome: Outcome | null;
  setupId: number | null;
  emotion: Emotion | null;
  followedPlan: boolean;
  overrideReason: string;
  notes: string;
}

// `objectUrl`: the preview this page made for an image it saved itself; released with the entry.
type StoredShot = { key: string; kind: ShotKind; stored: ScreenshotRecord; objectUrl?: string };
type PendingShot = { key: string; kind: ShotKind; blob: Blob; url: string; chartTime: ChartTime; timeframe: string };
type TradeShot = StoredShot | PendingShot;

const isStored = (shot: TradeShot): shot is StoredShot => "stored" in shot;
const chartTimeOf = (shot: TradeShot): ChartTime => (isStored(shot) ? shot.stored.chartTime : shot.chartTime);
const urlOf = (shot: TradeShot): string => (isStored(shot) ? shot.stored.url : shot.url);
const timeframeOf = (shot: TradeShot): string => (isStored(shot) ? shot.stored.timeframe : shot.timeframe);
const ownedUrlOf = (shot: TradeShot): string | undefined => (isStored(shot) ? shot.objectUrl : shot.url);

const OUTCOME_CHOICES: ReadonlyArray<{ value: Outcome | null; key: string }> = [
  { value: null, key: "outcome.open" },
  { value: "WIN", key: "outcome.win" },
  { value: "LOSS", key: "outcome.loss" },
  { value: "BE", key: "outcome.be" },
];

const SAVE_MIN_MS = 500;

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

let keySeed = 0;
const nextKey = (): string => `shot-${++keySeed}`;

const kindAt = (chartTime: ChartTime, openedAt: ChartTime): ShotKind => (chartTime <= openedAt ? "BEFORE" : "AFTER");

export function TradePage() {
  const { id } = useParams();
  const editId = id === undefined || id === "new" ? null : Number(id);
  return <TradeForm key={id ?? "new"} editId={editId} />;
}

export function TradeForm({ editId }: { editId: number | null }) {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const pair = usePair();
  // The checklist's data Log Trade loaded, taken as the page opens and then
  // dropped from the history entry: a reload, or a return to it, reads the
  // rules afresh, as stored then and in the page's language.
  const [initialChecklist] = useState(() => (location.state as { checklist?: ChecklistContext } | null)?.checklist);
  useEffect(() => {
    if (location.state != null) navigate(location.pathname, { replace: true, state: null });
  }, [location.state, location.pathname, navigate]);

  const [form, setForm] = useState<FormState | null>(null);
  const [shots, setShots] = useState<TradeShot[]>([]);
  const [checklist, setChecklist] = useState<ChecklistResult | null>(null);
  const [setups, setSetups] = useState<SetupRecord[]>([]);
  const [newSetup, setNewSetup] = useState<string | null>(null);
  const [defaultTimeframe, setDefaultTimeframe] = useState("H1");
  const [minRR, setMinRR] = useState<number | null>(null);
  const [timeValid, setTimeValid] = useState(true);
  const [attempted, setAttempted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [viewing, setViewing] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  // A trade already written by an earlier attempt: a retry edits it instead of inserting it again.
  const createdId = useRef<number | null>(null);
  const shotsRef = useRef(shots);
  shotsRef.current = shots;
  const mounted = useRef(true);

  const update = (changes: Partial<FormState>) => setForm((current) => (current ? { ...current, ...changes } : current));

  useEffect(() => {
    let live = true;
    listSetups().then(
      (found) => live && setSetups(found),
      (failure) => live && setError(messageOf(failure)),
    );
    getSetting("default_timeframe").then(
      (tf) => live && tf && setDefaultTimeframe(tf),
      () => undefined,
    );
    getSetting("min_rr").then(
      (text) => {
        const n = Number(text);
        if (live && text !== null && Number.isFinite(n) && n > 0) setMinRR(n);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (editId !== null || !pair.ready || form !== null) return;
    setForm({
      direction: "BUY",
      symbol: pair.defaultSymbol,
      openedAt: toLocalIso(new Date()),
      entry: "",
      stopLoss: "",
      takeProfit: "",
      lot: "",
      outcome: null,
      setupId: null,
      emotion: null,
      followedPlan: true,
      overrideReason: "",
      notes: "",
    });
  }, [editId, pair.ready, pair.defaultSymbol, form]);

  useEffect(() => {
    if (editId === null) return;
    let live = true;
    Promise.all([getTrade(editId), tradeScreenshots(editId)]).then(
      ([trade, stored]) => {
        if (!live) return;
        if (!trade) return setError(t("trade.gone"));
        const price = (n: number | null) => (n === null ? "" : fmtPriceFixed(trade.symbol, n));
        setForm({
          direction: trade.direction,
          symbol: trade.symbol,
          openedAt: trade.openedAt,
          entry: price(trade.entry),
          stopLoss: price(trade.stopLoss),
          takeProfit: price(trade.takeProfit),
          lot: trade.lot === null ? "" : String(trade.lot),
          outcome: trade.outcome,
          setupId: trade.setupId,
          emotion: trade.emotion,
          followedPlan: trade.followedPlan,
          overrideReason: trade.overrideReason ?? "",
          notes: trade.notes ?? "",
        });
        setShots(stored.map((shot) => ({ key: nextKey(), kind: shot.kind, stored: shot })));
      },
      (failure) => live && setError(messageOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [editId, t]);

  // The page's own object URLs (pending images and those it saved) are released with it.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      for (const shot of shotsRef.current) {
        const url = ownedUrlOf(shot);
        if (url) URL.revokeObjectURL(url);
      }
    };
  }, []);

  const formReady = form !== null && (editId !== null || checklist !== null);

  const addFiles = useCallback(
    async (files: readonly File[], pasted = false) => {
      if (!form) return;
      // The bytes are checked now, so a file that is no image never reaches the strip.
      const verdicts = await Promise.all(files.map(isPngOrJpeg));
      if (!mounted.current) return;
      const accepted = files.filter((_, i) => verdicts[i]);
      const refused = files.filter((_, i) => !verdicts[i]);
      if (refused.length > 0) setError(refusedImagesText(pasted ? [] : refused.map((file) => file.name)));
      const added = accepted.map((file): PendingShot => {
        const { chartTime } = chartTimeGuess(
          pasted ? { blob: file } : { blob: file, fileName: file.name, lastModified: file.lastModified },
        );
        return {
          key: nextKey(),
          kind: kindAt(chartTime, form.openedAt),
          blob: file,
          url: URL.createObjectURL(file),
          chartTime,
          timeframe: defaultTimeframe,
        };
      });
      if (added.length > 0) setShots((current) => [...current, ...added]);
    },
    [form, defaultTimeframe],
  );

  useEffect(() => {
    if (!formReady) return;
    const onPaste = (event: ClipboardEvent) => {
      const files = [...(event.clipboardData?.items ?? [])]
        .filter((item) => item.kind === "file" && item.type.startsWith("image/"))
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
      if (files.length === 0) return;
      event.preventDefault();
      void addFiles(files, true);
    };
    const onDragOver = (event: DragEvent) => {
      if (event.dataTransfer?.types.includes("Files")) event.preventDefault();
    };
    const onDrop = (event: DragEvent) => {
      if (!event.dataTransfer?.files.length) return;
      event.preventDefault();
      void addFiles([...event.dataTransfer.files]);
    };
    window.addEventListener("paste", onPaste);
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("dragover", onDragOver);
      window.removeEventListener("drop", onDrop);
    };
  }, [formReady, addFiles]);

  if (form === null) {
    return error !== null ? <p className="text-[13px] text-bear">{error}</p> : <PageSkeleton layout="trade" />;
  }

  if (editId === null && checklist === null) {
    return (
      <PreTradeChecklist
        symbol={form.symbol}
        initial={initialChecklist}
        onCancel={() => navigate("/journal")}
        onContinue={(result) => {
          setChecklist(result);
          update({ followedPlan: result.followedPlan, overrideReason: result.overrideReason ?? "" });
        }}
      />
    );
  }

  const errors = validateTrade(form);
  const shownErrors: Partial<Record<string, string>> = attempted ? errors : {};
  // The four price and size fields share one input shape.
  const decimalInput = (key: "entry" | "lot" | "stopLoss" | "takeProfit") => (
    <Input
      inputMode="decimal"
      value={form[key]}
      invalid={Boolean(shownErrors[key])}
      onChange={(e) => update({ [key]: e.target.value })}
    />
  );
  const reasonMissing = !form.followedPlan && form.overrideReason.trim() === "";
  const canSave = Object.keys(errors).length === 0 && timeValid && !reasonMissing;

  const entry = parseNumber(form.entry);
  const stop = parseNumber(form.stopLoss);
  const target = parseNumber(form.takeProfit);
  const ratio =
    entry !== undefined && stop !== undefined && target !== undefined
      ? plannedRR({ entry, stopLoss: stop, takeProfit: target })
      : null;
  const levelsValid = !errors.stopLoss && !errors.takeProfit;
  const ratioShown = ratio !== null && levelsValid ? `1 : ${fmtFixed(ratio, 1)} ${t("trade.auto")}` : "—";
  const rrHint =
    minRR !== null && ratio !== null && levelsValid && belowMinimum(ratio, minRR) ? (
      <span className="text-[11px] text-bear">{t("trade.belowMin", { min: minimumText(minRR, fmtFixed) })}</span>
    ) : form.stopLoss.trim() === "" || form.takeProfit.trim() === "" ? (
      <span className="text-[11px] text-fg-muted">{t("trade.rrNeedsLevels")}</span>
    ) : undefined;

  const save = async () => {
    setAttempted(true);
    if (!canSave || saving) return;
    setSaving(true);
    setError(null);
    const minimum = wait(SAVE_MIN_MS);
    try {
      const links: TradeShotLink[] = [];
      for (const shot of shotsRef.current) {
        if (isStored(shot)) {
          links.push({ id: shot.stored.id, kind: shot.kind });
          continue;
        }
        const id = await createScreenshot({
          image: shot.blob,
          chartTime: shot.chartTime,
          timeframe: shot.timeframe,
          symbol: form.symbol,
          source: null,
          note: "",
          tags: [],
        });
        // From now on this entry is that screenshot: a retry links it and saves no new image.
        const stored: StoredShot = {
          key: shot.key,
          kind: shot.kind,
          objectUrl: shot.url,
          stored: {
            id,
            filePath: "",
            url: shot.url,
            chartTime: shot.chartTime,
            timeframe: shot.timeframe,
            symbol: form.symbol,
            source: null,
            note: null,
            tags: [],
          },
        };
        shotsRef.current = shotsRef.current.map((item) => (item.key === shot.key ? stored : item));
        setShots(shotsRef.current);
        links.push({ id, kind: shot.kind });
      }
      const input: TradeInput = {
        openedAt: form.openedAt,
        symbol: form.symbol,
        direction: form.direction,
        entry: parseNumber(form.entry) ?? 0,
        stopLoss: parseNumber(form.stopLoss) ?? null,
        takeProfit: parseNumber(form.takeProfit) ?? null,
        lot: parseNumber(form.lot) ?? null,
        outcome: form.outcome,
        setupId: form.setupId,
        emotion: form.emotion,
        followedPlan: form.followedPlan,
        overrideReason: form.followedPlan ? null : form.overrideReason,
        notes: form.notes,
      };
      const existing = editId ?? createdId.current;
      if (existing !== null) {
        await updateTrade(existing, input, links);
      } else {
        createdId.current = await createTrade(input, checklist?.checks ?? null, links);
      }
      if (editId === null) await clearChecklistDraft();
      if (!knownPair(form.symbol)) pair.addCustom(form.symbol);
      await minimum;
      navigate("/journal");
    } catch (failure) {
      setError(messageOf(failure));
      setSaving(false);
    }
  };

  const remove = async () => {
    if (editId === null) return;
    try {
      await deleteTrade(editId);
      navigate("/journal");
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const commitSetup = async () => {
    const name = (newSetup ?? "").trim();
    if (name === "") return setNewSetup(null);
    try {
      const setup = await createSetup(name);
      if (setup) {
        setSetups((current) => (current.some((s) => s.id === setup.id) ? current : [...current, setup]));
        update({ setupId: setup.id });
      }
      setNewSetup(null);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const removeShot = (shot: TradeShot) => {
    const url = ownedUrlOf(shot);
    if (url) URL.revokeObjectURL(url);
    setShots((current) => current.filter((item) => item.key !== shot.key));
  };

  const setShotKind = (key: string, kind: ShotKind) =>
    setShots((current) => current.map((item) => (item.key === key ? { ...item, kind } : item)));

  const setShotTimeframe = (key: string, timeframe: string) =>
    setShots((current) => current.map((item) => (item.key === key && !isStored(item) ? { ...item, timeframe } : item)));

  const openedDate = parseLocalIso(form.openedAt);
  const kindText = (kind: ShotKind) => t(kind === "BEFORE" ? "trade.before" : "trade.after");
  const viewedIndex = shots.findIndex((shot) => shot.key === viewing);
  const viewed = viewedIndex >= 0 ? shots[viewedIndex] : null;
  const setupName = setups.find((s) => s.id === form.setupId)?.name;
  const checkValues = checklist ? Object.values(checklist.checks) : [];
  const unmet = checkValues.filter((checked) => !checked).length;

  // With unticked rules but the plan followed (only optional rules left, or the switch turned
  // back on) the trade is not broken: the plain count says what was met.
  const planSubtitle =
    checkValues.length > 0
      ? unmet === 0
        ? t("trade.allRulesMet", { total: checkValues.length })
        : form.followedPlan
          ? t("checklist.rulesMet", { met: checkValues.length - unmet, total: checkValues.length })
          : t("trade.rulesNotMet", { unmet, total: checkValues.length })
      : form.followedPlan
        ? t("trade.everyRuleMet")
        : t("trade.markedBroken");

  const hint = (field: "entry" | "stopLoss" | "takeProfit" | "lot", fallback?: ReactNode) => {
    const key = shownErrors[field];
    return key ? <span className="text-[11px] text-bear">{t(key)}</span> : fallback;
  };

  return (
    <div className="flex flex-col gap-6">
      <PageHeader
        subtitle={
          editId === null
            ? t("trade.newSubtitle")
            : t("trade.editSubtitle", { date: fmtLongDate(openedDate), time: timeOfIso(form.openedAt), symbol: form.symbol })
        }
        title={editId === null ? t("trade.logTitle") : t("trade.editTitle")}
        actions={
          <div className="flex items-center gap-2">
            {editId !== null &&
              (confirmDelete ? (
                <div className="flex items-center gap-2 text-[12px]">
                  <span>{t("trade.deleteConfirm")}</span>
                  <Button size="sm" variant="danger" onClick={remove}>
                    {t("common.delete")}
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => setConfirmDelete(false)}>
                    {t("common.keep")}
                  </Button>
                </div>
              ) : (
                <Button variant="dangerGhost" icon={Trash2} disabled={saving} onClick={() => setConfirmDelete(true)}>
                  {t("common.delete")}
                </Button>
              ))}
            <Button variant="ghost" disabled={saving} onClick={() => navigate("/journal")}>
              {t("common.cancel")}
            </Button>
            <Button variant="primary" loading={saving} disabled={attempted && !canSave} onClick={save}>
              {saving ? t("common.saving") : editId === null ? t("trade.saveEntry") : t("common.saveChanges")}
            </Button>
          </div>
        }
      />
      {error !== null && (
        <p role="alert" className="text-[13px] text-bear">
          {error}
        </p>
      )}
      {/* Too narrow for both side by side (a larger text size), the details go below the images. */}
      <div className="flex flex-wrap items-start gap-6">
        <div className="min-w-[300px] flex-[1_1_300px]">
          <Card
            title={t("trade.screenshots")}
            action={shots.length > 0 ? <Badge>{tn("trade.images", shots.length)}</Badge> : undefined}
          >
            <div className="flex flex-col gap-4">
              {shots.map((shot) => (
                <div key={shot.key} className="flex flex-col gap-2" data-testid="trade-shot">
                  <div className="flex items-center gap-2 text-[12px]">
                    <Select
                      aria-label={t("trade.when")}
                      className="h-8 w-auto"
                      value={shot.kind}
                      onChange={(event) => setShotKind(shot.key, event.target.value as ShotKind)}
                    >
                      <option value="BEFORE">{t("trade.before")}</option>
                      <option value="AFTER">{t("trade.after")}</option>
                    </Select>
                    <span className="whitespace-nowrap text-fg-muted">— {timeOfIso(chartTimeOf(shot))}</span>
                    {isStored(shot) ? (
                      <Badge>{shot.stored.timeframe}</Badge>
                    ) : (
                      <Select
                        aria-label={t("trade.timeframe")}
                        className="h-8 w-auto"
                        value={shot.timeframe}
                        onChange={(event) => setShotTimeframe(shot.key, event.target.value)}
                      >
                        {SCREENSHOT_TIMEFRAMES.map((tf) => (
                          <option key={tf} value={tf}>
                            {tf}
                          </option>
                        ))}
                      </Select>
                    )}
                    <span className="flex-1" />
                    <button
                      type="button"
                      aria-label={t("trade.removeImage")}
                      onClick={() => removeShot(shot)}
                      className="rounded-md p-1 text-fg-muted hover:bg-hover"
                    >
                      <X size={16} aria-hidden="true" />
                    </button>
                  </div>
                  <div className="relative overflow-hidden rounded-lg border border-line bg-elevated">
                    <button
                      type="button"
                      aria-label={t("trade.zoomImage")}
                      className="block w-full"
                      onClick={() => setViewing(shot.key)}
                    >
                      <img
                        src={urlOf(shot)}
                        alt={`${kindText(shot.kind)} — ${form.symbol} ${timeframeOf(shot)}`}
                        className="mx-auto max-h-[300px] object-contain"
                      />
                    </button>
                    <span className="absolute left-2 top-2 rounded bg-black/50 px-1.5 py-0.5 text-[11px] text-white">
                      {form.symbol} · {timeframeOf(shot)}
                    </span>
                    <Button size="xs" icon={ZoomIn} className="absolute right-2 top-2" onClick={() => setViewing(shot.key)}>
                      {t("trade.zoom")}
                    </Button>
                  </div>
                </div>
              ))}
              <div
                className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-line p-6 text-center"
                data-testid="drop-box"
              >
                <Upload size={20} className="text-fg-muted" aria-hidden="true" />
                <p className="text-[13px] font-medium">{t("trade.dropTitle")}</p>
                <p className="text-[12px] text-fg-muted">{t("trade.dropSub")}</p>
                <div className="mt-1 flex gap-2">
                  <Button size="sm" onClick={() => fileInput.current?.click()}>
                    {t("common.chooseFile")}
                  </Button>
                  <Button size="sm" icon={ImageIcon} onClick={() => setPicking(true)}>
                    {t("trade.timelineButton")}
                  </Button>
                </div>
                <input
                  ref={fileInput}
                  type="file"
                  accept="image/png,image/jpeg"
                  multiple
                  hidden
                  data-testid="trade-file-input"
                  onChange={(event) => {
                    void addFiles([...(event.target.files ?? [])]);
                    event.target.value = "";
                  }}
                />
              </div>
            </div>
          </Card>
        </div>
        <div className="w-[500px] shrink-0">
          <Card title={t("trade.details")}>
            <div className="flex flex-col gap-4">
              <div className="flex flex-col gap-1.5">
                <span className="text-[12px] text-fg-secondary">{t("trade.direction")}</span>
                <div role="radiogroup" aria-label={t("trade.direction")} className="flex gap-2">
                  {(["BUY", "SELL"] as const).map((direction) => (
                    <ChoiceButton
                      key={direction}
                      selected={form.direction === direction}
                      tone={direction === "BUY" ? "bull" : "bear"}
                      onClick={() => update({ direction })}
                    >
                      {direction}
                    </ChoiceButton>
                  ))}
                </div>
              </div>
              {/* A row of its own: a third of the card cuts the pair's name. */}
              <Field label={t("pairs.pair")}>
                <PairSelect value={form.symbol} onChange={(symbol) => update({ symbol })} />
              </Field>
              <ChartTimeFields value={form.openedAt} onCommit={(openedAt) => update({ openedAt })} onValidityChange={setTimeValid} />
              <div className="grid grid-cols-2 gap-3">
                <Field label={t("trade.entry")} hint={hint("entry")}>
                  {decimalInput("entry")}
                </Field>
                <Field label={t("trade.lot")} hint={hint("lot")}>
                  {decimalInput("lot")}
                </Field>
                <Field
                  label={t("trade.stopLoss")}
                  hint={hint(
                    "stopLoss",
                    form.stopLoss.trim() === "" ? <span className="text-[11px] text-fg-muted">{t("trade.noStopLoss")}</span> : undefined,
                  )}
                >
                  {decimalInput("stopLoss")}
                </Field>
                <Field
                  label={t("trade.takeProfit")}
                  hint={hint(
                    "takeProfit",
                    form.takeProfit.trim() === "" ? <span className="text-[11px] text-fg-muted">{t("common.optional")}</span> : undefined,
                  )}
                >
                  {decimalInput("takeProfit")}
                </Field>
                <Field label={t("trade.plannedRR")} hint={rrHint}>
                  <Input readOnly value={ratioShown} data-testid="planned-rr" />
                </Field>
                <div className="flex flex-col gap-1.5">
                  <span className="text-[12px] text-fg-secondary">{t("trade.outcome")}</span>
                  <div role="radiogroup" aria-label={t("trade.outcome")} className="flex gap-1">
                    {OUTCOME_CHOICES.map((choice) => (
                      <ChoiceButton
                        key={choice.key}
                        selected={form.outcome === choice.value}
                        onClick={() => update({ outcome: choice.value })}
                      >
                        {t(choice.key)}
                      </ChoiceButton>
                    ))}
                  </div>
                </div>
              </div>
              <div className="flex flex-col gap-1.5">
                <span className="text-[12px] text-fg-secondary">{t("trade.setup")}</span>
                <div className="flex flex-wrap gap-2">
                  {setups.map((setup) => (
                    <ToggleChip
                      key={setup.id}
                      on={form.setupId === setup.id}
                      onClick={() => update({ setupId: form.setupId === setup.id ? null : setup.id })}
                    >
                      {setup.name}
                    </ToggleChip>
                  ))}
                  {newSetup === null ? (
                    <ToggleChip on={false} onClick={() => setNewSetup("")}>
                      {t("trade.newSetup")}
                    </ToggleChip>
                  ) : (
                    <Input
                      autoFocus
                      className="h-8 w-40"
                      aria-label={t("trade.setupName")}
                      placeholder={t("trade.setupName")}
                      value={newSetup}
                      onChange={(e) => setNewSetup(e.target.value)}
                      onBlur={() => void commitSetup()}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") void commitSetup();
                        if (e.key === "Escape") {
                          e.stopPropagation();
                          setNewSetup(null);
                        }
                      }}
                    />
                  )}
                </div>
              </div>
              <div className="flex flex-col gap-1.5">
                <span className="text-[12px] text-fg-secondary">{t("trade.emotion")}</span>
                <div className="flex flex-wrap gap-2">
                  {EMOTIONS.map((emotion) => (
                    <ToggleChip
                      key={emotion}
                      on={form.emotion === emotion}
                      tone={emotion === "CALM" ? "bull" : "bear"}
                      onClick={() => update({ emotion: form.emotion === emotion ? null : emotion })}
                    >
                      {t(`emotion.${emotion}`)}
                    </ToggleChip>
                  ))}
                </div>
              </div>
              <div className="flex flex-col gap-3 rounded-lg border border-line p-3">
                <div className="flex items-center gap-3">
                  <div className="min-w-0 flex-1">
                    <p className="text-[13px] font-semibold">{t("trade.followedPlan")}</p>
                    <p className="text-[12px] text-fg-secondary" data-testid="plan-subtitle">
                      {planSubtitle}
                    </p>
                  </div>
                  <Switch
                    on={form.followedPlan}
                    label={t("trade.followedPlan")}
                    onChange={(followedPlan) => update({ followedPlan })}
                  />
                </div>
                {!form.followedPlan && (
                  <Input
                    aria-label={t("trade.reasonPlaceholder")}
                    placeholder={t("trade.reasonPlaceholder")}
                    value={form.overrideReason}
                    invalid={attempted && reasonMissing}
                    onChange={(e) => update({ overrideReason: e.target.value })}
                  />
                )}
              </div>
              <Field label={t("trade.notes")}>
                <Textarea
                  rows={4}
                  placeholder={t("trade.notesPlaceholder")}
                  value={form.notes}
                  onChange={(e) => update({ notes: e.target.value })}
                />
              </Field>
            </div>
          </Card>
        </div>
      </div>
      {viewed && (
        <ImageViewer
          url={urlOf(viewed)}
          alt={`${kindText(viewed.kind)} — ${form.symbol} ${timeframeOf(viewed)}`}
          title={t("trade.viewerTitle", {
            kind: kindText(viewed.kind),
            symbol: form.symbol,
            tf: timeframeOf(viewed),
            date: fmtDate(parseLocalIso(chartTimeOf(viewed))),
            time: timeOfIso(chartTimeOf(viewed)),
          })}
          meta={t("trade.viewerMeta", {
            n: viewedIndex + 1,
            total: shots.length,
            trade: [form.direction, setupName, `${fmtDate(openedDate)} ${timeOfIso(form.openedAt)}`].filter(Boolean).join(" · "),
          })}
          onPrev={viewedIndex > 0 ? () => setViewing(shots[viewedIndex - 1].key) : null}
          onNext={viewedIndex < shots.length - 1 ? () => setViewing(shots[viewedIndex + 1].key) : null}
          onClose={() => setViewing(null)}
        />
      )}
      {picking && (
        <TimelinePicker
          symbol={form.symbol}
          around={form.openedAt}
          excludeIds={shots.flatMap((shot) => (isStored(shot) ? [shot.stored.id] : []))}
          onClose={() => setPicking(false)}
          onPick={(picked) => {
            setShots((current) => [
              ...current,
              ...picked.map((stored): StoredShot => ({ key: nextKey(), kind: kindAt(stored.chartTime, form.openedAt), stored })),
            ]);
            setPicking(false);
          }}
        />
      )}
    </div>
  );
}

function ChoiceButton({
  selected,
  tone,
  onClick,
  children,
}: {
  selected: boolean;
  tone?: "bull" | "bear";
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      onClick={onClick}
      className={cx(
        "h-9 flex-1 rounded-lg border px-3 text-[12px] font-semibold transition",
        selected
          ? tone === "bull"
            ? "border-bull bg-bull-subtle text-bull"
            : tone === "bear"
              ? "border-bear bg-bear-subtle text-bear"
              : "border-primary bg-elevated text-fg"
          : "border-line text-fg-secondary hover:bg-hover",
      )}
    >
      {children}
    </button>
  );
}

export function ToggleChip({
  on,
  tone,
  onClick,
  children,
}: {
  on: boolean;
  tone?: "bull" | "bear";
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      className={cx(
        "h-8 rounded-full border px-3 text-[12px] font-medium transition",
        on
          ? tone === "bear"
            ? "border-bear bg-bear-subtle text-bear"
            : tone === "bull"
              ? "border-bull bg-bull-subtle text-bull"
              : "border-primary bg-accent-subtle text-accent"
          : "border-line text-fg-secondary hover:bg-hover",
      )}
    >
      {children}
    </button>
  );
}
