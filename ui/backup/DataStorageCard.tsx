import { ArchiveRestore, Download, FolderOpen, RotateCcw, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useAccount } from "../account/AccountProvider";
import { getDb, getSetting } from "../journal/db";
import { invoke, revealItemInDir } from "../shell/bridge";
import { fmtDate, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { errorText } from "../shell/start/errorText";
import { Button, Card, useRevealed } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { SettingsRow } from "../shell/settings/SettingsRow";
import { ResetDialog, type ResetMode } from "./ResetDialog";
import { RestoreDialog } from "./RestoreDialog";
import {
  countText,
  exportAllPairsCsv,
  parseLastBackup,
  runBackup,
  sizeText,
  storageLocationText,
  takeRestoredSummary,
  type LastBackup,
  type StorageInfo,
} from "./storage";

interface Counts {
  screenshots: number;
  trades: number;
  candles: number;
}

interface Message {
  text: string;
  error: boolean;
  path?: string;
}

const COUNTS_SQL =
  "SELECT (SELECT COUNT(*) FROM screenshots) AS screenshots, (SELECT COUNT(*) FROM trades) AS trades, (SELECT COUNT(*) FROM candles) AS candles";

/** Settings → Data & Storage: where the journal lives, backups, export, restore, reset and erase. */
export function DataStorageCard() {
  const { t, tn } = useT();
  const { account } = useAccount();
  const [info, setInfo] = useState<StorageInfo | null>(null);
  const [counts, setCounts] = useState<Counts | null>(null);
  const [last, setLast] = useState<LastBackup | null>(null);
  const [backingUp, setBackingUp] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [resetMode, setResetMode] = useState<ResetMode | null>(null);
  const [restoring, setRestoring] = useState(false);
  // Each message is brought into view: the one a restore left shows once, when the page opens at its top.
  const messageBox = useRef<HTMLDivElement>(null);
  useRevealed(messageBox, message);

  useEffect(() => {
    // Taken once: the summary a restore left for this load.
    const restored = takeRestoredSummary();
    if (restored) setMessage({ text: t("settings.restore.done", { contents: restored }), error: false });
    let live = true;
    (async () => {
      const db = await getDb();
      const [storage, rows, lastBackup] = await Promise.all([
        invoke<StorageInfo>("storage_info"),
        db.select<Counts[]>(COUNTS_SQL),
        getSetting("last_backup"),
      ]);
      if (!live) return;
      setInfo(storage);
      setCounts(rows[0] ?? null);
      setLast(parseLastBackup(lastBackup));
    })().catch((failure) => live && setMessage({ text: errorText(failure), error: true }));
    return () => {
      live = false;
    };
    // Read once per mount.
  }, []);

  const backUp = async () => {
    setBackingUp(true);
    setMessage(null);
    try {
      const record = await runBackup();
      setLast(record);
      setMessage({ text: t("settings.backupDone"), error: false, path: record.path });
    } catch (failure) {
      setMessage({ text: errorText(failure), error: true });
    } finally {
      setBackingUp(false);
    }
  };

  const exportCsv = async () => {
    try {
      const { count, path } = await exportAllPairsCsv();
      setMessage({ text: tn("journal.exported", count), error: false, path });
    } catch (failure) {
      setMessage({ text: errorText(failure), error: true });
    }
  };

  const lastAt = last ? new Date(last.at) : null;
  const backupText =
    lastAt && !Number.isNaN(lastAt.getTime())
      ? t("settings.lastBackup", { when: `${fmtDate(lastAt)} · ${fmtTime(lastAt)}` })
      : t("settings.noBackup");
  const library =
    info && counts
      ? [
          countText("dashboard.screenshots", counts.screenshots),
          countText("dashboard.trades", counts.trades),
          countText("patterns.candles", counts.candles),
          sizeText(info.screenshotsBytes + info.databaseBytes),
        ].join(" · ")
      : "—";

  return (
    <Card title={t("settings.dataStorage")}>
      <SettingsRow
        title={t("settings.storageLocation")}
        desc={t("settings.storageDesc", { dataFolder: info ? storageLocationText(info) : "…" })}
      >
        <Button size="sm" icon={FolderOpen} disabled={!info} onClick={() => info && revealItemInDir(info.dataDir).catch(() => undefined)}>
          {t("journal.showInFinder")}
        </Button>
      </SettingsRow>
      {account && <SettingsRow title={t("settings.accountsHere")} desc={t("settings.accountsHereDesc")} />}
      <SettingsRow title={t("settings.librarySize")} wide>
        <span className="text-[13px] text-fg-secondary" data-testid="library-size">
          {library}
        </span>
      </SettingsRow>
      <SettingsRow title={t("settings.backupExport")} desc={backupText}>
        <Button size="sm" icon={Download} loading={backingUp} onClick={backUp}>
          {backingUp ? t("settings.backingUp") : t("settings.backUpNow")}
        </Button>
        <Button size="sm" variant="ghost" onClick={exportCsv}>
          {t("journal.exportCsv")}
        </Button>
      </SettingsRow>
      <SettingsRow title={t("settings.restore.title")} desc={t("settings.restore.desc")}>
        <Button size="sm" icon={ArchiveRestore} onClick={() => setRestoring(true)}>
          {t("settings.restore.button")}
        </Button>
      </SettingsRow>
      <SettingsRow title={t("settings.reset.title")} desc={t("settings.reset.desc")} wide>
        <Button size="sm" icon={RotateCcw} onClick={() => setResetMode("settings")}>
          {t("settings.reset.settingsButton")}
        </Button>
        <Button size="sm" variant="dangerGhost" icon={Trash2} onClick={() => setResetMode("erase")}>
          {t("settings.reset.eraseButton")}
        </Button>
      </SettingsRow>
      {message && (
        <div
          ref={messageBox}
          role={message.error ? "alert" : "status"}
          data-testid="storage-message"
          className={cx(
            "mt-3 flex scroll-mb-7 items-center gap-3 rounded-lg px-3 py-2.5 text-[12px]",
            message.error ? "bg-bear-subtle text-bear" : "bg-bull-subtle text-bull",
          )}
        >
          <span className="flex-1">{message.text}</span>
          {message.path && (
            <Button size="xs" variant="ghost" onClick={() => revealItemInDir(message.path!).catch(() => undefined)}>
              {t("journal.showInFinder")}
            </Button>
          )}
        </div>
      )}
      {restoring && <RestoreDialog backupsDir={info?.backupsDir ?? null} onClose={() => setRestoring(false)} />}
      {resetMode && <ResetDialog mode={resetMode} backupText={backupText} onClose={() => setResetMode(null)} />}
    </Card>
  );
}
