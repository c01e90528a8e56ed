import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: { command: string; args: Record<string, unknown>; options?: unknown }[] = [];
// Answers scripted per command, taken in order; without one, the host grants and answers.
const script = new Map<string, Array<{ error: unknown } | { value: unknown }>>();
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown>, options?: unknown) => {
    calls.push({ command, args, options });
    const next = script.get(command)?.shift();
    if (next && "error" in next) throw next.error;
    if (next) return next.value;
    return command === "candle_job_begin" ? { lease: `lease-${sent("candle_job_begin").length}` } : null;
  }),
}));

const { CandleWorkBusy, candleWork, exclusively, OWN_JOB_RETRY_MS, OWN_JOB_WAIT_MS } = await import("./candleWork");
const { commandAnswered, connectionLostText } = await import("../shell/hostAnswers");

const sent = (command: string) => calls.filter((call) => call.command === command);
const endsOf = (lease: string) => sent("candle_job_end").filter((call) => call.args.lease === lease);

beforeEach(() => {
  calls.length = 0;
  script.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

it("renews its lease while the job runs, gives it back as the page goes away, and holds nothing after", async () => {
  vi.useFakeTimers();
  let finish!: () => void;
  const job = exclusively("import", "us-dst", () => new Promise<void>((resolve) => (finish = resolve)));
  await vi.advanceTimersByTimeAsync(15_000);
  // Three renewals in 15 s: the native side takes three missed as a page that stopped.
  expect(sent("candle_job_renew")).toEqual(Array(3).fill({ command: "candle_job_renew", args: { lease: "lease-1" }, options: undefined }));

  window.dispatchEvent(new Event("pagehide"));
  expect(sent("candle_job_end")).toEqual([{ command: "candle_job_end", args: { lease: "lease-1" }, options: { keepalive: true } }]);

  finish();
  await job;
  await vi.advanceTimersByTimeAsync(15_000);
  window.dispatchEvent(new Event("pagehide"));
  expect(sent("candle_job_renew")).toHaveLength(3);
  expect(sent("candle_job_end")).toHaveLength(2);
});

it("sends one renewal at a time: one the host holds (the journal being replaced) is not sent again meanwhile", async () => {
  vi.useFakeTimers();
  let answer!: () => void;
  script.set("candle_job_renew", [{ value: new Promise<null>((resolve) => (answer = () => resolve(null))) }]);
  let finish!: () => void;
  const job = exclusively("import", "us-dst", () => new Promise<void>((resolve) => (finish = resolve)));
  await vi.advanceTimersByTimeAsync(30_000);
  expect(sent("candle_job_renew")).toHaveLength(1);
  answer();
  await vi.advanceTimersByTimeAsync(5_000);
  expect(sent("candle_job_renew")).toHaveLength(2);
  finish();
  await job;
});

describe("a lease whose end the host did not answer", () => {
  it("frees the page at once, is given back as the page goes away, and again once the host answers, until that end is answered", async () => {
    script.set("candle_job_end", [{ error: connectionLostText() }]);
    await exclusively("import", "us-dst", async () => "done");
    expect(candleWork()).toBeNull();
    expect(endsOf("lease-1")).toHaveLength(1);

    window.dispatchEvent(new Event("pagehide"));
    expect(endsOf("lease-1").at(-1)?.options).toEqual({ keepalive: true });

    // The host is back, but its first answer to the end is a failure of another kind: nothing of the lease is held.
    script.set("candle_job_end", [{ error: "This page belongs to an earlier run." }]);
    commandAnswered();
    await vi.waitFor(() => expect(endsOf("lease-1")).toHaveLength(3));
    commandAnswered();
    window.dispatchEvent(new Event("pagehide"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(endsOf("lease-1")).toHaveLength(3);
  });
});

describe("a start refused by a job running", () => {
  const busy = (own: boolean) => ({ code: "candleJobBusy", running: "import", message: "Candle work is running.", ...(own ? { own: true } : {}) });
  it.each([
    { name: "another page's job", refusals: [busy(false)], outcome: "busy", begins: 1 },
    { name: "this page's own last job, finishing a commit", refusals: [busy(true), busy(true)], outcome: "runs", begins: 3 },
    { name: "this page's own last job, whose commit never ends", refusals: Array(200).fill(busy(true)), outcome: "busy", begins: OWN_JOB_WAIT_MS / OWN_JOB_RETRY_MS + 1 },
  ])("$name: $outcome after $begins start(s), always naming this page", async ({ refusals, outcome, begins }) => {
    vi.useFakeTimers();
    script.set("candle_job_begin", refusals.map((error) => ({ error })));
    const work = vi.fn(async () => "done");
    const job = exclusively("import", "us-dst", work);
    job.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(OWN_JOB_WAIT_MS + 1000);
    if (outcome === "runs") {
      await expect(job).resolves.toBe("done");
    } else {
      await expect(job).rejects.toBeInstanceOf(CandleWorkBusy);
      expect(work).not.toHaveBeenCalled();
    }
    const starts = sent("candle_job_begin");
    expect(starts).toHaveLength(begins);
    // One name for the page, so the native side knows a lease of its own when it sees it again.
    const holders = new Set(starts.map((call) => call.args.holder));
    expect(holders.size).toBe(1);
    expect([...holders][0]).toMatch(/^[0-9a-f]{32}$/);
  });
});
