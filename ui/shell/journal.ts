// Which journal this page works on. A restore, a reset or an erase makes the
// journal another one, whose ids name other rows. The page sends the id of
// the journal it opened with every call; the native side refuses a write made
// for a journal that was replaced, and the page then reloads to show the
// journal as it is. A page that replaced the journal itself goes on in the
// new one only for its own next steps, then reloads too.

import { currentLocale, type Locale } from "./i18n/lookup";
import { typedHere } from "./typing";

/** The header that names the journal a call is made for. */
export const JOURNAL_HEADER = "x-journal";
/** Session storage key of why the page reloaded and what it knew then, shown once after the reload. */
export const JOURNAL_REPLACED_KEY = "fernquill:journal-replaced";
/** How long the page says so before it reloads. */
export const RELOAD_AFTER_MS = 1500;

/** How a journal was made another. */
export type JournalChange = "restore" | "reset" | "erase";

/** The journal as it is now, as the native side answers `journal_id`: its id, and how it replaced the one before (null for a run's first). */
export interface JournalNow {
  journal: string;
  replacedBy: JournalChange | null;
}

/** Why the page reloads: one of its writes was refused, or it learned that the journal was replaced. */
export type ReplacedReason = "refused" | "replaced";

/** The page's reload for a replaced journal: why, how the journal was replaced (null when not known), and whether the trader had typed into the page. */
export interface JournalReload {
  reason: ReplacedReason;
  change: JournalChange | null;
  typed: boolean;
}

/** What the page keeps for after its reload: the same, and the language it showed (a reset takes the language setting with it). */
export interface ReloadNote extends JournalReload {
  locale: Locale;
}

const CHANGES: readonly JournalChange[] = ["restore", "reset", "erase"];

/** How a journal was replaced, as an answer of the native side names it; null for anything else. */
export const journalChangeOf = (value: unknown): JournalChange | null =>
  CHANGES.includes(value as JournalChange) ? (value as JournalChange) : null;

let opened: string | null = null;
let made: string | null = null;
let reloading: JournalReload | null = null;
// This page's own restore, reset or erase on its way, and the reloads asked
// meanwhile: until it answers, a new journal the page sees may be its own.
let replacingHere = 0;
let heldReloads: Array<{ replaced: ReplacedJournal; reload: () => void }> = [];
const listeners = new Set<() => void>();

/** The id of the journal this page opened, once it has. */
export const openedJournal = (): string | null => opened;

export function openJournal(id: string): void {
  opened = id;
}

/** Whether this page itself replaced the journal: it reloads by itself, at the end of its own steps. */
export const journalReplacedHere = (): boolean => made !== null;

/** The journal this page made by its own restore, reset or erase, if it did. */
export const journalMadeHere = (): string | null => made;

/** This page replaced the journal: the other pages learn of it at once. */
export function noteJournalReplacedHere(id: string): void {
  made = id;
  try {
    const channel = new BroadcastChannel("fernquill:journal");
    channel.postMessage({ replaced: id });
    channel.close();
  } catch {
    // The other pages find out when they look, or when they write.
  }
}

/**
 * Sends this page's own restore, reset or erase (`call`), whose answer names
 * the journal it made (`madeOf`). Until it answers, a reload for a replaced
 * journal waits: the page may see the journal it is making before its own
 * answer tells it so, and then says nothing about it.
 */
export async function replaceJournalHere<T>(call: () => Promise<T>, madeOf: (answer: T) => string): Promise<T> {
  replacingHere++;
  try {
    const answer = await call();
    noteJournalReplacedHere(madeOf(answer));
    return answer;
  } finally {
    replacingHere--;
    if (replacingHere === 0) {
      const held = heldReloads;
      heldReloads = [];
      for (const { replaced, reload } of held) reloadForReplacedJournal(replaced, reload);
    }
  }
}

// The calls whose answer may refuse a write for a journal that was replaced.
const WRITES = new Set([
  "plugin:sql|execute",
  "db_transaction",
  "save_screenshot",
  "delete_screenshot",
  "erase_screenshot_files",
  "candle_job_begin",
  "candle_job_renew",
  "restore_backup",
]);
const writesOnTheirWay = new Set<Promise<unknown>>();

/** Keeps `answer` among this page's writes on their way while it is, when `command` writes the journal. */
export function trackWrite(command: string, answer: Promise<unknown>): void {
  if (!WRITES.has(command)) return;
  writesOnTheirWay.add(answer);
  const done = () => writesOnTheirWay.delete(answer);
  answer.then(done, done);
}

/**
 * Settles once the writes on their way now have answered. A page that finds
 * its journal replaced lets them answer first: each is refused, and the page
 * then says that what it was saving was not written.
 */
export async function writesAnswered(): Promise<void> {
  await Promise.allSettled([...writesOnTheirWay]);
}

/** The native side's answer to a write made for a journal that was replaced. */
export function isJournalReplacedAnswer(answer: unknown): boolean {
  return typeof answer === "object" && answer !== null && (answer as { code?: unknown }).code === "journalReplaced";
}

/** The reload the page is about to make, or null. */
export const journalReloading = (): JournalReload | null => reloading;

export function onJournalReloading(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A reload for a replaced journal: why, how it was replaced, the journal that is gone and, when known, the one that stands. */
export interface ReplacedJournal {
  reason: ReplacedReason;
  change: JournalChange | null;
  gone: string | null;
  current?: string;
}

/**
 * The journal `gone` names is not the journal any more (`current` is, when
 * known): the page says so, then reloads. A page whose own restore, reset or
 * erase replaced it reloads at the end of its own steps instead, unless the
 * journal it made was replaced too.
 */
export function reloadForReplacedJournal(
  { reason, change, gone, current }: ReplacedJournal,
  reload: () => void = () => location.reload(),
): void {
  if (reloading) return;
  if (replacingHere > 0) {
    heldReloads.push({ replaced: { reason, change, gone, current }, reload });
    return;
  }
  if (made !== null && (current === made || (current === undefined && gone !== made))) return;
  reloading = { reason, change, typed: typedHere() };
  const note: ReloadNote = { ...reloading, locale: currentLocale() };
  try {
    sessionStorage.setItem(JOURNAL_REPLACED_KEY, JSON.stringify(note));
  } catch {
    // The notice after the reload is only a courtesy.
  }
  for (const listener of listeners) listener();
  setTimeout(reload, RELOAD_AFTER_MS);
}

/** What the last reload kept for the page, once. */
export function takeReloadNote(): ReloadNote | null {
  let kept: string | null;
  try {
    kept = sessionStorage.getItem(JOURNAL_REPLACED_KEY);
    sessionStorage.removeItem(JOURNAL_REPLACED_KEY);
  } catch {
    return null;
  }
  let note: unknown;
  try {
    note = JSON.parse(kept ?? "null");
  } catch {
    return null;
  }
  if (typeof note !== "object" || note === null) return null;
  const { reason, change, typed, locale } = note as Record<string, unknown>;
  if (reason !== "refused" && reason !== "replaced") return null;
  return {
    reason,
    change: journalChangeOf(change),
    typed: typed === true,
    locale: locale === "id" ? "id" : "en",
  };
}

/** For tests: the state of a fresh page. */
export function resetJournalState(): void {
  opened = null;
  made = null;
  reloading = null;
  replacingHere = 0;
  heldReloads = [];
  writesOnTheirWay.clear();
  listeners.clear();
}
