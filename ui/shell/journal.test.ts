import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, journalNow } from "./bridge";
import { setCurrentLocale, translate } from "./i18n/lookup";
import {
  journalReloading,
  noteJournalReplacedHere,
  openJournal,
  RELOAD_AFTER_MS,
  reloadForReplacedJournal,
  replaceJournalHere,
  resetJournalState,
  takeReloadNote,
} from "./journal";
import { lookAtJournal } from "./journalWatch";

const REFUSED = '{"code":"journalReplaced","message":"The journal was replaced since this window opened it"}';

function answer(status: number, body: string) {
  return new Response(body, { status, headers: { "content-type": "application/json" } });
}

// A host whose journal is `current`; it refuses a call made for any other
// (a call that names none stands for one that writes nothing).
function hostOn(current: () => string) {
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    if (url === "ipc/journal_id") return answer(200, JSON.stringify({ journal: current(), replacedBy: null }));
    const made = (init.headers as Record<string, string>)["x-journal"];
    return made === undefined || made === current() ? answer(200, "null") : answer(400, REFUSED);
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

const location = { reload: vi.fn() };

beforeEach(() => {
  resetJournalState();
  sessionStorage.clear();
  location.reload.mockClear();
  vi.useFakeTimers();
  vi.stubGlobal("location", { ...window.location, protocol: "http:", reload: location.reload });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setCurrentLocale("en");
});

describe("a page's calls name the journal it opened", () => {
  it("takes the journal's id as it loads it, then sends it with every call, or the one a call names", async () => {
    let current = "j1";
    const fetchMock = hostOn(() => current);
    await invoke("app_info");
    expect((fetchMock.mock.calls[0][1].headers as Record<string, string>)["x-journal"]).toBeUndefined();
    await invoke("plugin:sql|load", { db: "sqlite:fernquill.db" });
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual(["ipc/app_info", "ipc/plugin%3Asql%7Cload", "ipc/journal_id"]);
    fetchMock.mockClear();
    current = "j2";
    await invoke("erase_screenshot_files", {}, { journal: "j2" });
    current = "j1";
    await invoke("plugin:sql|execute", { query: "x" });
    await invoke("save_screenshot", new Uint8Array([1]), { headers: { "x-month": "2024/05" } });
    expect(fetchMock.mock.calls.map(([, init]) => (init.headers as Record<string, string>)["x-journal"])).toEqual([
      "j2",
      "j1",
      "j1",
    ]);
  });
});

describe("a write refused because the journal was replaced", () => {
  it.each([
    ["en", /^This journal was replaced in another window/],
    ["id", /^Jurnal ini telah diganti di jendela lain/],
  ] as const)("rejects in the dictionary's words (%s), says so over the page and reloads once", async (locale, words) => {
    setCurrentLocale(locale);
    hostOn(() => "j2");
    openJournal("j1");
    await expect(invoke("db_transaction", { statements: [] })).rejects.toMatch(words);
    await expect(invoke("plugin:sql|execute", {})).rejects.toBe(translate("replacedJournal.refused"));
    expect(journalReloading()?.reason).toBe("refused");
    expect(location.reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).toHaveBeenCalledTimes(1);
    // After the reload the page says why, once.
    expect(takeReloadNote()?.reason).toBe("refused");
    expect(takeReloadNote()).toBeNull();
  });

  it("leaves the reload to a page that replaced the journal itself, unless the journal it made went too", async () => {
    let current = "j2";
    hostOn(() => current);
    openJournal("j1");
    noteJournalReplacedHere("j2");
    await expect(invoke("plugin:sql|execute", {})).rejects.toBe(translate("replacedJournal.refused"));
    await lookAtJournal(journalNow);
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).not.toHaveBeenCalled();
    current = "j3";
    await expect(invoke("plugin:sql|execute", {}, { journal: "j2" })).rejects.toBe(translate("replacedJournal.refused"));
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).toHaveBeenCalledTimes(1);
  });
});

describe("a page that looks at its journal", () => {
  it.each([
    ["the journal it opened", "j1", null],
    ["another journal", "j2", "replaced"],
  ] as const)("finding %s, reloads: %s", async (_name, current, reason) => {
    hostOn(() => current);
    openJournal("j1");
    await lookAtJournal(journalNow);
    expect(journalReloading()?.reason ?? null).toBe(reason);
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).toHaveBeenCalledTimes(reason ? 1 : 0);
  });

  it("asks one look at a time, and once more after it for the looks asked meanwhile", async () => {
    // Modules of their own: a look of an earlier test may still wait for its answer.
    vi.resetModules();
    const { openJournal, journalReloading } = await import("./journal");
    const { lookAtJournal } = await import("./journalWatch");
    openJournal("j1");
    const answers: Array<(now: { journal: string; replacedBy: null }) => void> = [];
    const current = vi.fn(() => new Promise<{ journal: string; replacedBy: null }>((resolve) => answers.push(resolve)));
    const first = lookAtJournal(current);
    for (let i = 0; i < 5; i++) void lookAtJournal(current);
    await vi.advanceTimersByTimeAsync(0);
    expect(current).toHaveBeenCalledTimes(1);
    answers[0]({ journal: "j1", replacedBy: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(current).toHaveBeenCalledTimes(2);
    answers[1]({ journal: "j2", replacedBy: null });
    await first;
    expect(current).toHaveBeenCalledTimes(2);
    expect(journalReloading()?.reason).toBe("replaced");
  });

  it.each([
    ["answers the journal it made: it says nothing of it", "made", 0],
    ["is refused, another window having replaced the journal first: it reloads", "refused", 1],
  ] as const)("seeing a new journal while its own replacement is on its way, which then %s", async (_name, outcome, reloads) => {
    openJournal("j1");
    let answer: (made: { journal: string }) => void = () => {};
    let refuse: (error: unknown) => void = () => {};
    const own = replaceJournalHere(
      () => new Promise<{ journal: string }>((resolve, reject) => ((answer = resolve), (refuse = reject))),
      (made) => made.journal,
    );
    // Its watch finds the new journal before its own answer comes.
    reloadForReplacedJournal({ reason: "replaced", change: "restore", gone: "j1", current: "j2" }, location.reload);
    expect(journalReloading()).toBeNull();
    if (outcome === "made") {
      answer({ journal: "j2" });
    } else {
      reloadForReplacedJournal({ reason: "refused", change: "restore", gone: "j1" }, location.reload);
      refuse(translate("replacedJournal.refused"));
    }
    await own.catch(() => undefined);
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).toHaveBeenCalledTimes(reloads);
  });

  it("finding another journal while a write is on its way, lets it answer first and says it was not written", async () => {
    openJournal("j1");
    let answerWrite: (response: Response) => void = () => {};
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string) =>
        url === "ipc/journal_id"
          ? Promise.resolve(answer(200, JSON.stringify({ journal: "j2", replacedBy: "restore" })))
          : new Promise<Response>((resolve) => (answerWrite = resolve)),
      ),
    );
    const write = invoke("plugin:sql|execute", {}).catch((error: unknown) => error);
    const look = lookAtJournal(journalNow);
    await vi.advanceTimersByTimeAsync(0);
    expect(journalReloading()).toBeNull();
    answerWrite(answer(400, REFUSED));
    expect(await write).toBe(translate("replacedJournal.refused"));
    await look;
    expect(journalReloading()?.reason).toBe("refused");
  });

  it("reloads for one reason only, the first", () => {
    reloadForReplacedJournal({ reason: "replaced", change: "erase", gone: "j1", current: "j2" }, location.reload);
    reloadForReplacedJournal({ reason: "refused", change: "reset", gone: "j1" }, location.reload);
    expect(journalReloading()).toEqual({ reason: "replaced", change: "erase", typed: false });
    vi.advanceTimersByTime(RELOAD_AFTER_MS);
    expect(location.reload).toHaveBeenCalledTimes(1);
  });
});
