// Whether the host answers this page again after a command that never reached
// it: the page's connection to the host dropped, or the host was busy
// restarting. Whoever waits is woken by the next answer to any command; while
// someone waits the host is asked every few seconds, and at once when the
// browser says it is back online.
import { translate } from "./i18n/lookup";

export const PROBE_EVERY_MS = 2000;

const waiting = new Set<() => void>();
let probe: (() => Promise<unknown>) | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let asking = false;

/** The failure of a command that got no answer, as the trader reads it. */
export const connectionLostText = (): string => translate("common.connectionLost");

export const isConnectionLost = (failure: unknown): boolean => failure === connectionLostText();

/** The command that asks the host whether it is there (the bridge's own). */
export function probeHostWith(ask: () => Promise<unknown>): void {
  probe = ask;
}

/** The host answered a command of this page. */
export function commandAnswered(): void {
  if (waiting.size === 0) return;
  const woken = [...waiting];
  waiting.clear();
  stopProbing();
  for (const wake of woken) wake();
}

function stopProbing(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (typeof window !== "undefined") window.removeEventListener("online", probeNow);
}

function probeNow(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (probe === null || asking) return;
  asking = true;
  // Its answer wakes the waiting through `commandAnswered`; no answer, and it asks again later.
  probe()
    .catch(() => undefined)
    .finally(() => {
      asking = false;
      probeLater();
    });
}

function probeLater(): void {
  if (probe === null || asking || waiting.size === 0 || timer !== null) return;
  timer = setTimeout(probeNow, PROBE_EVERY_MS);
}

/** Resolves at the next answer of the host to this page; never once `signal` aborts. */
export function whenHostAnswers(signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return;
    const wake = () => {
      signal?.removeEventListener("abort", forget);
      resolve();
    };
    const forget = () => {
      waiting.delete(wake);
      if (waiting.size === 0) stopProbing();
    };
    signal?.addEventListener("abort", forget, { once: true });
    if (waiting.size === 0 && typeof window !== "undefined") window.addEventListener("online", probeNow);
    waiting.add(wake);
    probeLater();
  });
}
