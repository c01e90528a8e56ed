// Backup folders keep English labels on disk (the native side, existing
// backups and the restore rely on them); the interface shows them in the
// page's language.
import { translate } from "../shell/i18n/i18n";

/** The label of a restore's safety backup in its folder name. */
export const SAFETY_BACKUP_LABEL = "before restore";

const LABEL_KEYS: Record<string, string> = {
  [SAFETY_BACKUP_LABEL]: "settings.restore.beforeRestore",
  // Given by the backup made at start-up before a schema upgrade.
  "before update": "settings.restore.beforeUpdate",
};

// "YYYY-MM-DD HHMM label", with " (2)", " (3)" … when the name was taken.
const LABELLED = /^(\d{4}-\d{2}-\d{2} \d{4}) (before restore|before update)( \(\d+\))?$/;

/** A backup folder's name as the interface shows it: its label, if it is one of ours, in the current language. */
export function backupDisplayName(folderName: string): string {
  const match = LABELLED.exec(folderName);
  if (!match) return folderName;
  const [, stamp, label, taken = ""] = match;
  return `${stamp} ${translate(LABEL_KEYS[label])}${taken}`;
}
