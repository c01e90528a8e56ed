import { afterEach, expect, it, vi } from "vitest";
import { commandAnswered, PROBE_EVERY_MS, probeHostWith, whenHostAnswers } from "./hostAnswers";

afterEach(() => {
  vi.useRealTimers();
});

/** A host that does not answer until `back` says so; each probe that reaches it answers as commands do. */
function host() {
  const state = { back: false, probes: 0 };
  probeHostWith(async () => {
    state.probes += 1;
    if (!state.back) throw "no answer";
    commandAnswered();
  });
  return state;
}

it("asks the host every few seconds while someone waits, wakes everyone at its first answer, then asks no more", async () => {
  vi.useFakeTimers();
  const state = host();
  const woken: string[] = [];
  void whenHostAnswers().then(() => woken.push("dialog"));
  void whenHostAnswers().then(() => woken.push("lease"));
  await vi.advanceTimersByTimeAsync(PROBE_EVERY_MS * 3);
  expect(state.probes).toBe(3);
  expect(woken).toEqual([]);

  state.back = true;
  await vi.advanceTimersByTimeAsync(PROBE_EVERY_MS);
  expect(woken).toEqual(["dialog", "lease"]);
  await vi.advanceTimersByTimeAsync(PROBE_EVERY_MS * 3);
  expect(state.probes).toBe(4);
});

it.each([
  { name: "an answer to another command", event: () => commandAnswered(), woken: true, probes: 0 },
  { name: "the browser back online", event: () => window.dispatchEvent(new Event("online")), woken: false, probes: 1 },
])("wakes or asks at once on $name", async ({ event, woken, probes }) => {
  vi.useFakeTimers();
  const state = host();
  let done = false;
  const gone = new AbortController();
  void whenHostAnswers(gone.signal).then(() => (done = true));
  event();
  await vi.advanceTimersByTimeAsync(0);
  expect({ done, probes: state.probes }).toEqual({ done: woken, probes });
  // Whoever stops waiting stops the asking.
  gone.abort();
  await vi.advanceTimersByTimeAsync(PROBE_EVERY_MS * 3);
  expect(state.probes).toBe(probes);
});
