// The steps behind the data storage card: storage figures, user backups, the
// backup list, restoring with a safety backup first, and the export of every trade.
import { listTrades, tradesCsv } from "../journal/api";
import { getDb, setSetting, setSettingIn } from "../journal/db";
import { invoke } from "../shell/bridge";
import { replaceJournalHere } from "../shell/journal";
import { toLocalIso } from "../shell/chartTime";
import { fmtCount, fmtFixed } from "../shell/format";
import { translatePlural } from "../shell/i18n/i18n";
import { SAFETY_BACKUP_LABEL } from "./backupNames";

export interface StorageInfo {
  dataDir: string;
  screenshotsBytes: number;
  databaseBytes: number;
  backupsDir: string;
}

export interface BackupSummary {
  trades: number;
  screenshots: number;
  candles: number;
}

export interface BackupEntry {
  path: string;
  name: string;
  /** Seconds since the epoch. */
  createdAt: number;
  version: number;
  compatible: boolean;
  summary: BackupSummary;
}

/** The value of the setting `last_backup`. */
export interface LastBackup {
  at: string;
  path: string;
}

export type RestoreStep = "safety" | "restoring";

/** Session storage key of the summary shown once after a restore's reload. */
export const RESTORED_KEY = "fernquill:restored";

/** 1 decimal in GB or MB, whole KB below that (so under 500 bytes is 0 KB). */
export function sizeText(bytes: number): string {
  if (bytes >= 1e9) return `${fmtFixed(bytes / 1e9, 1)} GB`;
  if (bytes >= 1e6) return `${fmtFixed(bytes / 1e6, 1)} MB`;
  return `${fmtFixed(Math.max(bytes, 1) / 1e3, 0)} KB`;
}

/**
 * Where the journal lives, as the storage card names it: a folder below the
 * home folder by its parts after it (".local › share › …"), any other by its
 * whole path. The home folder is the one the backups folder is made in.
 */
export function storageLocationText(info: Pick<StorageInfo, "dataDir" | "backupsDir">): string {
  const home = info.backupsDir.replace(/\/Documents\/Fern Quill Backups\/?$/, "");
  if (home === info.backupsDir || !info.dataDir.startsWith(`${home}/`)) return info.dataDir;
  const parts = info.dataDir.slice(home.length + 1).split("/").filter(Boolean);
  return parts.length > 0 ? parts.join(" › ") : info.dataDir;
}

/** A plural text with its count written in the current language ("1,234 candles"). */
export const countText = (key: string, n: number): string => translatePlural(key, n, { count: fmtCount(n) });

export function restoredSummaryText(summary: BackupSummary): string {
  return [
    countText("dashboard.trades", summary.trades),
    countText("dashboard.screenshots", summary.screenshots),
    countText("patterns.candles", summary.candles),
  ].join(" · ");
}

/** The summary left by a restore, removed as it is read so it shows once. */
export function takeRestoredSummary(): string | null {
  try {
    const text = sessionStorage.getItem(RESTORED_KEY);
    sessionStorage.removeItem(RESTORED_KEY);
    return text;
  } catch {
    return null;
  }
}

/** "YYYY-MM-DD HHMM" in local time, with the label after a blank. */
export function backupStamp(now: Date, label?: string): string {
  const stamp = toLocalIso(now).replace("T", " ").replace(":", "");
  return label ? `${stamp} ${label}` : stamp;
}

export const parseLastBackup = (text: string | null): LastBackup | null => {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Partial<LastBackup> | null;
    return value && typeof value.at === "string" && typeof value.path === "string" ? { at: value.at, path: value.path } : null;
  } catch {
    return null;
  }
};

const vacuumInto = (file: string): string => `VACUUM INTO '${file.replaceAll("'", "''")}'`;

/**
 * A complete backup: the folder with label and screenshots, the database
 * copy, then its name. Until it is named the folder is a backup in progress,
 * which a failure removes and start-up removes after a kill.
 */
export async function runBackup(label?: string): Promise<LastBackup> {
  const made = await invoke<string>("prepare_backup", { stamp: backupStamp(new Date(), label) });
  let path: string;
  try {
    const db = await getDb();
    await db.execute(vacuumInto(`${made}/fernquill.db`));
    path = await invoke<string>("finish_backup", { folder: made });
  } catch (error) {
    await invoke("discard_backup", { folder: made }).catch(() => undefined);
    throw error;
  }
  const record: LastBackup = { at: new Date().toISOString(), path };
  await setSetting("last_backup", JSON.stringify(record));
  return record;
}

export const listBackups = (): Promise<BackupEntry[]> => invoke<BackupEntry[]>("list_backups");

/**
 * Replaces the journal with the backup's contents. The safety backup's folder
 * (label and screenshots) is made first; its database copy is written by the
 * restore itself while it holds the journal's write lock, so nothing saved in
 * between is lost, and the restore names it before the journal changes. A
 * restore that worked is answered even when remembering the safety backup fails.
 */
export async function restoreBackup(entry: BackupEntry, onStep: (step: RestoreStep) => void): Promise<BackupSummary> {
  onStep("safety");
  // The restore removes the journal's screenshot files once it has replaced
  // it: the safety backup keeps them as second names rather than copies.
  const safety = await invoke<string>("prepare_backup", {
    stamp: backupStamp(new Date(), SAFETY_BACKUP_LABEL),
    linkScreenshots: true,
  });
  onStep("restoring");
  // The journal is another one once it answers: this page writes only this into it, by its id, then reloads.
  const restored = await replaceJournalHere(
    () => invoke<BackupSummary & { safetyFolder: string; journal: string }>("restore_backup", { folder: entry.path, safetyFolder: safety }),
    (answer) => answer.journal,
  );
  const record: LastBackup = { at: new Date().toISOString(), path: restored.safetyFolder };
  try {
    await setSettingIn(restored.journal, "last_backup", JSON.stringify(record));
  } catch (error) {
    console.error("Could not remember the safety backup", error);
  }
  return { trades: restored.trades, screenshots: restored.screenshots, candles: restored.candles };
}

/** Every trade of every pair as CSV in Downloads; answers the count and the file. */
export async function exportAllPairsCsv(): Promise<{ count: number; path: string }> {
  const trades = await listTrades({ symbol: null, since: null });
  const path = await invoke<string>("export_file", {
    fileName: `fern-quill-journal-all-pairs-${toLocalIso(new Date()).slice(0, 10)}.csv`,
    contents: tradesCsv(trades),
  });
  return { count: trades.length, path };
}
