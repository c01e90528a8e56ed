import { afterEach, expect, it, vi } from "vitest";

const calls: { command: string; args: unknown; options?: unknown }[] = [];
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: unknown, options?: unknown) => {
    calls.push({ command, args, options });
    return command === "candle_job_begin" ? { lease: "lease-1" } : null;
  }),
}));

const { exclusively } = await import("./candleWork");

const sent = (command: string) => calls.filter((call) => call.command === command);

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
