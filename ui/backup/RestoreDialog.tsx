import { ArchiveRestore, LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { revealItemInDir } from "../shell/bridge";
import { fmtDate, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { ErrorDetails } from "../shell/start/ErrorDetails";
import { detailsBlock, errorText } from "../shell/start/errorText";
import { Button, Modal, ScrollY } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { backupDisplayName } from "./backupNames";
import { restoreFailure, type RestoreFailure } from "./restoreFailure";
import {
  listBackups,
  RESTORED_KEY,
  restoreBackup,
  restoredSummaryText,
  type BackupEntry,
  type RestoreStep,
} from "./storage";

/** After a restore the interface starts again at the settings page, which shows the summary once. */
function reloadAtSettings(summary: string): void {
  try {
    sessionStorage.setItem(RESTORED_KEY, summary);
  } catch {
    // The summary is only a courtesy.
  }
  location.hash = "#/settings";
  location.reload();
}

export function RestoreDialog({ backupsDir, onClose }: { backupsDir: string | null; onClose: () => void }) {
  const { t } = useT();
  const [backups, setBackups] = useState<BackupEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [step, setStep] = useState<RestoreStep | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [failure, setFailure] = useState<RestoreFailure | null>(null);

  useEffect(() => {
    let live = true;
    listBackups().then(
      (found) => {
        if (!live) return;
        setBackups(found);
        setSelected(found.find((entry) => entry.compatible)?.path ?? null);
      },
      (failure) => {
        if (!live) return;
        setBackups([]);
        setError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const running = step !== null;
  const close = () => {
    if (!running) onClose();
  };

  const restore = async () => {
    const entry = backups?.find((candidate) => candidate.path === selected);
    if (!entry) return;
    setError(null);
    setFailure(null);
    let during: RestoreStep | null = null;
    try {
      const summary = await restoreBackup(entry, (next) => {
        during = next;
        setStep(next);
      });
      reloadAtSettings(restoredSummaryText(summary));
    } catch (refused) {
      setFailure(restoreFailure(refused, during));
      setStep(null);
    }
  };

  return (
    <Modal
      title={t("settings.restore.modalTitle")}
      subtitle={t("settings.restore.body")}
      icon={ArchiveRestore}
      width={560}
      onClose={close}
      footer={
        <div className="flex w-full items-center gap-3">
          {running && (
            <span className="flex items-center gap-2 text-[12px] text-fg-muted" role="status">
              <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
              {step === "safety" ? t("settings.restore.stepSafety") : t("settings.restore.stepRestoring")}
            </span>
          )}
          <div className="ml-auto flex gap-3">
            <Button variant="ghost" disabled={running} onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button variant="primary" icon={ArchiveRestore} loading={running} disabled={!selected} onClick={restore}>
              {t("settings.restore.confirm")}
            </Button>
          </div>
        </div>
      }
    >
      {backups === null ? (
        <div className="flex items-center gap-2 text-[13px] text-fg-muted">
          <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
          {t("settings.restore.loading")}
        </div>
      ) : backups.length === 0 ? (
        <p className="rounded-lg border border-dashed border-line px-4 py-6 text-center text-[13px] text-fg-muted">
          {t("settings.restore.empty")}
        </p>
      ) : (
        <ScrollY role="radiogroup" aria-label={t("settings.restore.modalTitle")} frameClassName="max-h-[320px]" className="flex flex-col gap-2">
          {backups.map((entry) => (
            <BackupOption
              key={entry.path}
              entry={entry}
              checked={entry.path === selected}
              disabled={!entry.compatible || running}
              onSelect={() => setSelected(entry.path)}
            />
          ))}
        </ScrollY>
      )}
      <p className="text-[12px] text-fg-muted">
        {t("settings.restore.otherMac")}{" "}
        {backupsDir && (
          <button type="button" className="font-medium text-primary hover:underline" onClick={() => revealItemInDir(backupsDir).catch(() => undefined)}>
            {t("journal.showInFinder")}
          </button>
        )}
      </p>
      {error && <p className="rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">{error}</p>}
      {failure && (
        <div role="alert" data-testid="restore-failure" className="flex flex-col gap-2 rounded-lg bg-bear-subtle px-3 py-2">
          <p className="text-[12px] text-bear">{t(failure.key)}</p>
          {failure.details && <ErrorDetails t={t} details={detailsBlock(failure.details)} />}
        </div>
      )}
    </Modal>
  );
}

function BackupOption({
  entry,
  checked,
  disabled,
  onSelect,
}: {
  entry: BackupEntry;
  checked: boolean;
  disabled: boolean;
  onSelect: () => void;
}) {
  const { t } = useT();
  const made = new Date(entry.createdAt * 1000);
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      disabled={disabled}
      onClick={onSelect}
      className={cx(
        "flex items-center gap-3 rounded-lg border px-3 py-2.5 text-left transition",
        checked ? "border-primary bg-accent-subtle" : "border-line hover:bg-hover",
        "disabled:cursor-not-allowed disabled:opacity-50",
      )}
    >
      <span
        aria-hidden="true"
        className={cx("h-3.5 w-3.5 shrink-0 rounded-full border-2", checked ? "border-primary bg-primary" : "border-line")}
      />
      <span className="min-w-0 flex-1">
        <span className="block text-[13px] font-medium">{`${fmtDate(made)} · ${fmtTime(made)}`}</span>
        <span className="block text-[12px] text-fg-muted">
          {entry.compatible ? restoredSummaryText(entry.summary) : t("settings.restore.newer")}
        </span>
      </span>
      {/* Whole, over two lines where it must: backups of one minute differ only at the end
          of their names (" before restore", " (2)"). The folder's own name is the tooltip. */}
      <span title={entry.name} className="max-w-[180px] text-right text-[12px] break-words text-fg-muted">
        {backupDisplayName(entry.name)}
      </span>
    </button>
  );
}
