import { ImagePlus, Upload } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { toLocalIso, type ChartTime } from "../shell/chartTime";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Field, Modal, Select, Segmented, Textarea } from "../shell/kit";
import { knownPair, PairSelect, pairFromFileName, usePair } from "../shell/pairs";
import { createScreenshot, SCREENSHOT_SOURCES, SCREENSHOT_TIMEFRAMES } from "./api";
import { ChartTimeFields } from "./ChartTimeFields";
import { chartTimeGuess, type ChartTimeGuess, type IncomingImage } from "./chartTimeGuess";
import { isPngOrJpeg, refusedImagesText } from "./imageBytes";
import { imageFromFile } from "./incomingImage";
import { TagEditor } from "./TagEditor";

export interface UploadModalProps {
  image: IncomingImage | null;
  defaultTimeframe: string;
  tagSuggestions: readonly string[];
  onImage: (image: IncomingImage) => void;
  onClose: () => void;
  onSaved: (id: number, symbol: string) => void;
}

const ORIGIN_KEYS: Record<ChartTimeGuess["origin"], string> = {
  now: "upload.originNow",
  fileName: "upload.originFileName",
  modified: "upload.originModified",
};

const errorText = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function UploadModal({ image, defaultTimeframe, tagSuggestions, onImage, onClose, onSaved }: UploadModalProps) {
  const { t } = useT();
  const { defaultSymbol, addCustom } = usePair();
  const guess = useMemo(() => (image ? chartTimeGuess(image) : null), [image]);
  const detected = useMemo(() => (image?.fileName ? pairFromFileName(image.fileName) ?? null : null), [image]);
  // The bytes of each new image are checked as it arrives; until then it cannot be saved.
  const [verdict, setVerdict] = useState<{ image: IncomingImage; ok: boolean } | null>(null);
  const checked = image !== null && verdict?.image === image ? verdict.ok : null;
  const supported = checked === true;
  const refusal = checked === false && image ? refusedImagesText([image.fileName ?? ""]) : null;

  const [symbol, setSymbol] = useState(detected ?? defaultSymbol);
  const [chartTime, setChartTime] = useState<ChartTime>(() => guess?.chartTime ?? toLocalIso(new Date()));
  const [timeValid, setTimeValid] = useState(true);
  const [timeframe, setTimeframe] = useState(defaultTimeframe);
  const [source, setSource] = useState<string>("TradingView");
  const [tags, setTags] = useState<string[]>([]);
  const [note, setNote] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  // A new image starts over with its own time and pair, in the same render, so
  // the re-created time fields start from the new guess.
  const [startedFor, setStartedFor] = useState<IncomingImage | null>(image);
  if (startedFor !== image) {
    setStartedFor(image);
    setChartTime(guess?.chartTime ?? toLocalIso(new Date()));
    setSymbol(detected ?? defaultSymbol);
    setTimeValid(true);
    setError(null);
  }
  useEffect(() => {
    if (!image) return;
    let live = true;
    void isPngOrJpeg(image.blob).then((ok) => live && setVerdict({ image, ok }));
    return () => {
      live = false;
    };
  }, [image]);
  useEffect(() => {
    if (!image) {
      setPreview(null);
      return;
    }
    const url = URL.createObjectURL(image.blob);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [image]);

  const canSave = image !== null && supported && timeValid && !saving;

  const save = async () => {
    if (!image || !canSave) return;
    setSaving(true);
    setError(null);
    try {
      const id = await createScreenshot({ image: image.blob, chartTime, timeframe, symbol, source, note, tags });
      if (!knownPair(symbol)) addCustom(symbol);
      onSaved(id, symbol);
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const next = imageFromFile(event.dataTransfer.files[0]);
    if (next) onImage(next);
  };

  const subtitle = guess ? t(ORIGIN_KEYS[guess.origin]) : t("upload.subtitleEmpty");

  return (
    <Modal
      title={t("upload.title")}
      subtitle={subtitle}
      icon={ImagePlus}
      onClose={onClose}
      width={640}
      footer={
        <>
          <p className="mr-auto self-center text-[12px] text-fg-muted">{t("upload.tip")}</p>
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          <Button variant="primary" icon={Upload} disabled={!canSave} onClick={save} data-upload-save="">
            {saving ? t("common.saving") : t("upload.save")}
          </Button>
        </>
      }
    >
      <div
        data-upload-drop=""
        onDragOver={(event) => event.preventDefault()}
        onDrop={onDrop}
        className="relative flex h-64 shrink-0 items-center justify-center overflow-hidden rounded-xl border-2 border-dashed border-line bg-elevated"
      >
        {image && checked === null ? null : image && preview && checked ? (
          <>
            <img src={preview} alt={t("upload.previewAlt")} className="h-full w-full object-contain" />
            <span className="absolute top-2 right-2 rounded-md bg-black/60 px-2 py-0.5 text-[11px] font-semibold text-white">
              {symbol} · {timeframe}
            </span>
          </>
        ) : (
          <div className="flex flex-col items-center gap-3 text-center text-[13px] text-fg-secondary">
            <ImagePlus size={28} strokeWidth={1.5} aria-hidden="true" />
            <p>{t("upload.dropHere")}</p>
            <Button size="sm" onClick={() => fileInput.current?.click()}>
              {t("common.chooseFile")}
            </Button>
          </div>
        )}
        <input
          ref={fileInput}
          type="file"
          accept="image/png,image/jpeg"
          hidden
          data-upload-file=""
          onChange={(event) => {
            const next = imageFromFile(event.target.files?.[0]);
            event.target.value = "";
            if (next) onImage(next);
          }}
        />
      </div>

      <div className="flex flex-col gap-1.5">
        <Field label={t("pairs.pair")}>
          <PairSelect value={symbol} onChange={setSymbol} />
        </Field>
        {detected !== null && detected === symbol && image?.fileName && (
          <div data-upload-detected="">
            <Badge tone="bull">{t("upload.detected", { name: image.fileName })}</Badge>
          </div>
        )}
      </div>

      <ChartTimeFields
        key={guess ? `${guess.chartTime}|${guess.origin}` : "empty"}
        value={chartTime}
        onCommit={setChartTime}
        onValidityChange={setTimeValid}
        extra={
          <Field label={t("detail.source")}>
            <Select value={source} onChange={(event) => setSource(event.target.value)} name="source">
              {SCREENSHOT_SOURCES.map((value) => (
                <option key={value} value={value}>
                  {value === "Other" ? t("upload.sourceOther") : value}
                </option>
              ))}
            </Select>
          </Field>
        }
      />

      <Field group label={t("timeline.timeframe")}>
        <Segmented options={SCREENSHOT_TIMEFRAMES} value={timeframe as (typeof SCREENSHOT_TIMEFRAMES)[number]} onChange={setTimeframe} label={t("timeline.timeframe")} />
      </Field>
      <div className="flex flex-col gap-1.5">
        <span className="text-[12px] text-fg-secondary">{t("detail.tags")}</span>
        <TagEditor tags={tags} suggestions={tagSuggestions} onChange={setTags} />
      </div>
      <Field label={t("upload.note")}>
        <Textarea rows={3} value={note} placeholder={t("upload.notePlaceholder")} onChange={(event) => setNote(event.target.value)} name="note" />
      </Field>

      {(error ?? refusal) !== null && (
        <p role="alert" className="text-[13px] text-bear" data-upload-error="">
          {error ?? refusal}
        </p>
      )}
    </Modal>
  );
}
