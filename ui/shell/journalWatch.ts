// A page learns that its journal was replaced in another window: at once when
// that window tells it (same browser), else when it is looked at again, and
// every few seconds while it is in view. It then reloads. Its writes are safe
// meanwhile: the native side refuses them.
import { journalChangeOf, openedJournal, reloadForReplacedJournal, writesAnswered, type JournalNow } from "./journal";

export const LOOK_EVERY_MS = 5000;

let watching = false;
// One look at a time: the host answers a look while the journal is being
// replaced only once that ended, and looks piling up behind it would take
// the browser's few connections to the host. A look asked meanwhile is made
// once the one under way is answered.
let looking = false;
let lookAgain = false;

async function lookOnce(current: () => Promise<JournalNow>): Promise<void> {
  const opened = openedJournal();
  if (opened === null) return;
  let now: JournalNow;
  try {
    now = await current();
  } catch {
    return; // a host that is gone is told by its own notice
  }
  if (now.journal === opened) return;
  await writesAnswered();
  reloadForReplacedJournal({ reason: "replaced", change: journalChangeOf(now.replacedBy), gone: opened, current: now.journal });
}

/** Compares the journal this page opened with the journal as it is now (`current` asks the host). */
export async function lookAtJournal(current: () => Promise<JournalNow>): Promise<void> {
  if (looking) {
    lookAgain = true;
    return;
  }
  looking = true;
  try {
    do {
      lookAgain = false;
      await lookOnce(current);
    } while (lookAgain);
  } finally {
    looking = false;
  }
}

export function watchJournal(current: () => Promise<JournalNow>): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  const look = () => void lookAtJournal(current);
  try {
    new BroadcastChannel("fernquill:journal").onmessage = look;
  } catch {
    // Looked at below instead.
  }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") look();
  });
  window.addEventListener("focus", look);
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) look();
  });
  setInterval(() => {
    if (document.visibilityState === "visible") look();
  }, LOOK_EVERY_MS);
}
