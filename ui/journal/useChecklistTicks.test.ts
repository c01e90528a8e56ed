import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side: one settings table whose writes answer after a chosen delay.
const stored = new Map<string, string>();
let writeDelays: number[] = [];
let failWrites = false;

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: { values?: string[] }) => {
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command === "plugin:sql|execute") {
      await new Promise((resolve) => setTimeout(resolve, writeDelays.shift() ?? 0));
      if (failWrites) throw "error returned from database: disk I/O error";
      const [key, value] = args.values ?? [];
      stored.set(key, value);
      return [1, 0];
    }
    throw `unexpected ${command}`;
  }),
}));

const { useChecklistTicks } = await import("./useChecklistTicks");

const storedChecks = () => JSON.parse(stored.get("checklist_draft") ?? "null")?.checks;

beforeEach(() => {
  stored.clear();
  writeDelays = [];
  failWrites = false;
});

describe("ticking the dashboard's checklist", () => {
  it("stores the newest ticks when an earlier write answers last", async () => {
    const { result } = renderHook(() => useChecklistTicks());
    act(() => result.current.setLoaded({ "1": true }));
    writeDelays = [60, 0, 0];
    // Three quick ticks in one frame: the first write is the slowest.
    act(() => {
      result.current.toggle(2);
      result.current.toggle(3);
      result.current.toggle(1);
    });
    expect(result.current.checks).toEqual({ "1": false, "2": true, "3": true });
    await vi.waitFor(() => expect(writeDelays).toEqual([]));
    await vi.waitFor(() => expect(storedChecks()).toEqual({ "1": false, "2": true, "3": true }));
    await new Promise((resolve) => setTimeout(resolve, 80));
    expect(storedChecks()).toEqual({ "1": false, "2": true, "3": true });
  });

  it("keeps the tick on screen when its write fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    failWrites = true;
    const { result } = renderHook(() => useChecklistTicks());
    act(() => result.current.toggle(4));
    await vi.waitFor(() => expect(error).toHaveBeenCalled());
    expect(result.current.checks).toEqual({ "4": true });
    error.mockRestore();
  });
});
