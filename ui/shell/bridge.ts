// The interface's one way to the native core: named commands over the command
// channel, and the helpers built on it. Works in the desktop window (custom
// schemes) and in the browser host, where the app lives below a secret path:
// its command channel and files are reached relative to the page.
import { commandAnswered, connectionLostText, probeHostWith } from "./hostAnswers";
import { translate } from "./i18n/lookup";
import {
  isJournalReplacedAnswer,
  JOURNAL_HEADER,
  journalChangeOf,
  openedJournal,
  openJournal,
  reloadForReplacedJournal,
  trackWrite,
  type JournalNow,
} from "./journal";
import { watchJournal } from "./journalWatch";
import { JsonArgs } from "./jsonArgs";

export { JsonArgs } from "./jsonArgs";
export type CommandArgs = Record<string, unknown>;

export interface CallOptions {
  /** Raw-body form: the request headers. */
  headers?: Record<string, string>;
  /** Sent even if the page goes away meanwhile (a small body only). */
  keepalive?: boolean;
  /** The journal the call is made for, when not the one this page opened: the new one this page just made. */
  journal?: string;
}

export const inWindowHost = (): boolean => location.protocol === "fernquill:";

function commandUrl(command: string): string {
  const name = encodeURIComponent(command);
  return inWindowHost() ? `ipc://localhost/${name}` : `ipc/${name}`;
}

// The window's host process cannot take a Blob body (its web view crashes it
// resolving one): there the page reads the Blob's bytes, in the background,
// and hands those over.
async function sendable(body: BodyInit): Promise<BodyInit> {
  return body instanceof Blob && inWindowHost() ? await body.arrayBuffer() : body;
}

async function readAnswer(response: Response): Promise<unknown> {
  const text = await response.text();
  const type = response.headers.get("content-type") ?? "";
  if (!type.startsWith("application/json")) return text;
  return text === "" ? null : JSON.parse(text);
}

/**
 * Calls a command. JSON form: `invoke(name, args)` or `invoke(name, new JsonArgs(text))`.
 * Raw-body form: `invoke(name, bytes, { headers })`. Rejects with the command's
 * error value (a message text, or an {code, message} object for the account commands).
 */
export function invoke<T = unknown>(
  command: string,
  args: CommandArgs | JsonArgs | Uint8Array | ArrayBuffer = {},
  options: CallOptions = {},
): Promise<T> {
  const answer = call<T>(command, args, options);
  trackWrite(command, answer);
  return answer;
}

async function call<T>(command: string, args: CommandArgs | JsonArgs | Uint8Array | ArrayBuffer, options: CallOptions): Promise<T> {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  const headers: Record<string, string> = raw
    ? { ...options.headers, "Content-Type": "application/octet-stream" }
    : { "Content-Type": "application/json" };
  const journal = options.journal ?? openedJournal();
  if (journal !== null) headers[JOURNAL_HEADER] = journal;
  const body = await sendable(raw ? (args as BodyInit) : args instanceof JsonArgs ? args.body : JSON.stringify(args));
  let response: Response;
  try {
    response = await fetch(commandUrl(command), { method: "POST", headers, body, keepalive: options.keepalive });
  } catch {
    // The host is gone (or never answered): the browser's own words ("Failed to fetch") mean nothing to a trader.
    throw connectionLostText();
  }
  commandAnswered();
  // The browser host knows this page as another run's: its address is not this run's.
  if (response.status === 421 && !inWindowHost()) throw translate("error.restartedBody");
  const answer = await readAnswer(response);
  if (!response.ok && isJournalReplacedAnswer(answer)) {
    // A write for a journal that was replaced since: nothing was written.
    const change = journalChangeOf((answer as { replacedBy?: unknown }).replacedBy);
    reloadForReplacedJournal({ reason: "refused", change, gone: journal });
    throw translate("replacedJournal.refused");
  }
  if (!response.ok) throw answer;
  // Loading the journal takes its id before anything of it is read: every
  // later call of this page is made for the journal it opened then.
  if (command === LOAD_JOURNAL) {
    openJournal((await journalNow()).journal);
    watchJournal(journalNow);
  }
  return answer as T;
}

const LOAD_JOURNAL = "plugin:sql|load";

/** The journal as it is now; asked while the journal is being replaced, the answer waits for the one that then stands. */
export const journalNow = (): Promise<JournalNow> => invoke<JournalNow>("journal_id");

// Whether the host is there again, asked with a command that changes nothing.
probeHostWith(() => invoke("app_info"));

/**
 * Whether the host that served this page serves it still. Always in the
 * window; in a browser, not once the program was stopped, or restarted (every
 * start has an address of its own), so a page left open from an earlier run
 * knows it reaches nothing any more. A host too slow to answer counts as there.
 */
export async function pageStillServed(waitMs = 3000): Promise<boolean> {
  if (inWindowHost()) return true;
  try {
    const probe = await fetch("index.html", { method: "HEAD", cache: "no-store", signal: AbortSignal.timeout(waitMs) });
    return probe.ok;
  } catch (error) {
    return error instanceof DOMException && error.name === "TimeoutError";
  }
}

/** The URL under which the web view loads a file of the screenshots folder. */
export function convertFileSrc(filePath: string): string {
  const encoded = encodeURIComponent(filePath);
  return inWindowHost() ? `asset://localhost/${encoded}` : `asset/${encoded}`;
}

export const appDataDir = (): Promise<string> =>
  invoke<string>("plugin:path|resolve_directory", { directory: "appData" });

export const join = (...paths: string[]): Promise<string> =>
  invoke<string>("plugin:path|join", { paths });

export const revealItemInDir = (path: string): Promise<void> =>
  invoke<void>("plugin:opener|reveal_item_in_dir", { paths: [path] });

/** Sets the page zoom of the main window. A browser applies it to the page. */
export async function setWebviewZoom(value: number): Promise<void> {
  await invoke<void>("plugin:webview|set_webview_zoom", { label: "main", value });
  if (!inWindowHost()) document.documentElement.style.setProperty("zoom", String(value));
}

/**
 * Restarts the program. The call is never answered: the window host's process
 * is replaced; in a browser the page reloads once the host is back.
 */
export async function restartApp(): Promise<never> {
  invoke("local_data_restart").catch(() => undefined);
  if (!inWindowHost()) {
    do await new Promise((resolve) => setTimeout(resolve, 300));
    while (!(await pageStillServed()));
    location.reload();
  }
  return new Promise<never>(() => undefined);
}
