// Deleting a screenshot, after saying what else goes with it.
import { Trash2, type LucideIcon, type LucideProps } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { parseLocalIso, timeOfIso } from "../shell/chartTime";
import { fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Modal } from "../shell/kit";
import { errorText } from "../shell/start/errorText";
import { deleteScreenshot, screenshotUsage, type ScreenshotRecord, type ScreenshotUsage } from "./api";

export interface DeleteScreenshotDialogProps {
  screenshot: ScreenshotRecord;
  onClose: () => void;
  onDeleted: () => void;
}

export interface GoingItem {
  key: string;
  /** For plural texts. */
  count?: number;
}

/** What goes with the screenshot, in the order the dialog lists it. */
export function alsoRemoved(usage: ScreenshotUsage, tagCount: number): GoingItem[] {
  const items: GoingItem[] = [];
  if (usage.trades > 0) items.push({ key: "timeline.delete.trades", count: usage.trades });
  if (usage.analyses > 0) items.push({ key: "timeline.delete.analyses", count: usage.analyses });
  if (usage.drawing) items.push({ key: "timeline.delete.drawing" });
  if (tagCount > 0) items.push({ key: "timeline.delete.tags", count: tagCount });
  return items;
}

const NOTHING_LINKED: ScreenshotUsage = { trades: 0, analyses: 0, drawing: false };

const BearTrash = ((props: LucideProps) => <Trash2 {...props} className="text-bear" />) as unknown as LucideIcon;

export function DeleteScreenshotDialog({ screenshot, onClose, onDeleted }: DeleteScreenshotDialogProps) {
  const { t, tn } = useT();
  const [usage, setUsage] = useState<ScreenshotUsage | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    // Unknown usage still allows the delete; the list then names only the tags.
    screenshotUsage(screenshot.id).then(
      (found) => live && setUsage(found),
      () => live && setUsage(NOTHING_LINKED),
    );
    return () => {
      live = false;
    };
  }, [screenshot.id]);

  const confirm = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteScreenshot(screenshot);
      onDeleted();
    } catch (failure) {
      setError(errorText(failure));
      setDeleting(false);
    }
  };

  const close = () => {
    if (!deleting) onClose();
  };
  const items = usage ? alsoRemoved(usage, screenshot.tags.length) : [];
  const thumb = useRef<HTMLImageElement>(null);
  useLayoutEffect(() => {
    thumb.current?.style.setProperty("width", "80px");
    thumb.current?.style.setProperty("height", "48px");
  }, []);

  return (
    <Modal
      title={t("timeline.delete.title")}
      icon={BearTrash}
      onClose={close}
      width={480}
      footer={
        <>
          <Button className="ml-auto" disabled={deleting} onClick={close}>
            {t("common.cancel")}
          </Button>
          <Button variant="danger" icon={Trash2} loading={deleting} disabled={usage === null} onClick={confirm} data-confirm-delete="">
            {t("timeline.delete.confirm")}
          </Button>
        </>
      }
    >
      <div className="flex items-center gap-3">
        <img ref={thumb} src={screenshot.url} alt="" className="shrink-0 rounded-md object-cover" />
        <div className="min-w-0">
          <p className="text-[13px] font-semibold">
            {screenshot.symbol} · {screenshot.timeframe}
          </p>
          <p className="text-[12px] text-fg-secondary">
            {fmtWeekdayDate(parseLocalIso(screenshot.chartTime))} · {timeOfIso(screenshot.chartTime)}
          </p>
        </div>
      </div>
      <p className="text-[13px] text-fg-secondary">{t("timeline.delete.body")}</p>
      {items.length > 0 && (
        <div className="rounded-lg border border-bear/30 bg-bear-subtle p-3 text-[13px] text-bear" data-also-removed="">
          <p className="font-semibold">{t("timeline.delete.alsoGoes")}</p>
          <ul className="mt-1 list-disc pl-5">
            {items.map((item) => (
              <li key={item.key}>{item.count === undefined ? t(item.key) : tn(item.key, item.count)}</li>
            ))}
          </ul>
        </div>
      )}
      {usage && usage.trades > 0 && <p className="text-[12px] text-fg-secondary">{t("timeline.delete.tradesKept")}</p>}
      {error !== null && (
        <p role="alert" className="text-[13px] text-bear">
          {error}
        </p>
      )}
    </Modal>
  );
}
