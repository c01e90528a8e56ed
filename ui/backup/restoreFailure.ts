// How the restore dialog words a restore that did not happen: the restore
// names a kind of refusal, which the dictionaries word; its own text (with
// SQLite's or the file system's words in it) is kept for the error's details.
import { translate } from "../shell/i18n/i18n";
import { errorText } from "../shell/start/errorText";
import type { RestoreStep } from "./storage";

const KINDS = new Set([
  "damaged",
  "screenshotUnreadable",
  "unreadable",
  "noSpace",
  "gone",
  "outside",
  "otherAccount",
  "notOpen",
  "notABackup",
  "newer",
  "safetyFailed",
  "failed",
]);

// Said by the bridge itself when the host is gone: already the dictionary's words.
const TRANSPORT_KEYS = ["common.connectionLost", "error.restartedBody"];

export interface RestoreFailure {
  /** A dictionary key. */
  key: string;
  details: string | null;
}

const isRefusal = (value: unknown): value is { code: unknown; message: unknown } =>
  typeof value === "object" && value !== null && "code" in value && "message" in value;

/**
 * Any failure of a restore: a refusal of the restore itself, or of the safety
 * backup before it (`during` the step that was running when it failed).
 */
export function restoreFailure(failure: unknown, during: RestoreStep | null = null): RestoreFailure {
  if (isRefusal(failure)) {
    const kind = typeof failure.code === "string" && KINDS.has(failure.code) ? failure.code : "failed";
    return { key: `settings.restore.error.${kind}`, details: errorText(failure.message) };
  }
  const transport = TRANSPORT_KEYS.find((key) => failure === translate(key));
  if (transport) return { key: transport, details: null };
  // Before the restore begins, only the safety backup can fail: nothing was restored.
  const key = during === "safety" ? "settings.restore.error.safetyFailed" : "settings.restore.error.failed";
  return { key, details: errorText(failure) };
}
