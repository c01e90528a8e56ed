// The selected screenshot's details, edited in place; each field writes at once.
import { Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, Field, Segmented, Select, Textarea } from "../shell/kit";
import { errorText } from "../shell/start/errorText";
import {
  SCREENSHOT_SOURCES,
  SCREENSHOT_TIMEFRAMES,
  setScreenshotTags,
  TAG_SEPARATOR,
  updateScreenshot,
  type ScreenshotChanges,
  type ScreenshotRecord,
  type ScreenshotTimeframe,
} from "./api";
import { ChartTimeFields } from "./ChartTimeFields";
import { DeleteScreenshotDialog } from "./DeleteScreenshotDialog";
import { TagEditor } from "./TagEditor";

export interface ScreenshotDetailsProps {
  screenshot: ScreenshotRecord;
  tagSuggestions: readonly string[];
  onChanged: () => void;
  onDeleted: () => void;
  onError: (message: string) => void;
}

/** The note to store for typed text: trimmed, null when empty; undefined when it equals the stored note. */
export function noteChange(typed: string, stored: string | null): string | null | undefined {
  const trimmed = typed.trim();
  const next = trimmed === "" ? null : trimmed;
  return next === (stored ?? null) ? undefined : next;
}

export function ScreenshotDetails({ screenshot, tagSuggestions, onChanged, onDeleted, onError }: ScreenshotDetailsProps) {
  const { t } = useT();
  const [notes, setNotes] = useState(screenshot.note ?? "");
  // The note as last written, so a second blur before the list reloads writes nothing.
  const writtenNote = useRef(screenshot.note);
  const [deleting, setDeleting] = useState(false);

  // The tags shown follow the stored ones whenever those change (a reload).
  const storedTags = screenshot.tags.join(TAG_SEPARATOR);
  const [tagState, setTagState] = useState({ stored: storedTags, tags: screenshot.tags });
  if (tagState.stored !== storedTags) setTagState({ stored: storedTags, tags: screenshot.tags });

  const write = (work: Promise<void>) => work.then(onChanged, (error) => onError(errorText(error)));
  const change = (changes: ScreenshotChanges) => write(updateScreenshot(screenshot.id, changes));

  const saveNote = () => {
    const note = noteChange(notes, writtenNote.current);
    if (note === undefined) return;
    const before = writtenNote.current;
    writtenNote.current = note;
    updateScreenshot(screenshot.id, { note }).then(onChanged, (error) => {
      writtenNote.current = before;
      onError(errorText(error));
    });
  };

  return (
    <Card
      title={t("detail.title")}
      action={
        <Button size="xs" variant="dangerGhost" icon={Trash2} aria-label={t("detail.deleteShot")} title={t("detail.deleteShot")} onClick={() => setDeleting(true)} />
      }
    >
      <div className="flex flex-col gap-4" data-screenshot-details="">
        <ChartTimeFields key={screenshot.chartTime} value={screenshot.chartTime} onCommit={(chartTime) => change({ chartTime })} />
        <Field group label={t("timeline.timeframe")}>
          <Segmented
            options={SCREENSHOT_TIMEFRAMES}
            value={screenshot.timeframe as ScreenshotTimeframe}
            onChange={(timeframe) => change({ timeframe })}
            label={t("timeline.timeframe")}
            fill
          />
        </Field>
        <Field label={t("detail.source")}>
          <Select name="detail-source" value={screenshot.source ?? ""} onChange={(event) => change({ source: event.target.value === "" ? null : event.target.value })}>
            <option value="">—</option>
            {SCREENSHOT_SOURCES.map((value) => (
              <option key={value} value={value}>
                {value === "Other" ? t("upload.sourceOther") : value}
              </option>
            ))}
          </Select>
        </Field>
        <div className="flex flex-col gap-1.5">
          <span className="text-[12px] text-fg-secondary">{t("detail.tags")}</span>
          <TagEditor
            tags={tagState.tags}
            suggestions={tagSuggestions}
            onChange={(next) => {
              setTagState({ stored: storedTags, tags: next });
              write(setScreenshotTags(screenshot.id, next));
            }}
          />
        </div>
        <Field label={t("detail.notes")}>
          <Textarea
            name="detail-notes"
            rows={4}
            value={notes}
            placeholder={t("detail.notesPlaceholder")}
            onChange={(event) => setNotes(event.target.value)}
            onBlur={saveNote}
          />
        </Field>
      </div>
      {deleting && (
        <DeleteScreenshotDialog
          screenshot={screenshot}
          onClose={() => setDeleting(false)}
          onDeleted={() => {
            setDeleting(false);
            onDeleted();
          }}
        />
      )}
    </Card>
  );
}
