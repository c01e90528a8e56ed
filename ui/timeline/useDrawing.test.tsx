import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { noteScreenshotDeleted } from "./deletedScreenshots";
import { emptyDrawing, type DrawingDocument } from "./drawing";
import { useDrawing, type DrawingStore } from "./useDrawing";

afterEach(cleanup);

const STORED: DrawingDocument = {
  shapes: [{ id: "z1", kind: "zone", tone: "support", source: "manual", y1: 10, y2: 40 }],
  calibration: { y1: 100, p1: 2650, y2: 500, p2: 2610, source: "ocr" },
  trend: null,
  note: { text: "Range", provider: "Claude", model: "m" },
};
const ZONE = { id: "z2", kind: "zone" as const, tone: "resistance" as const, source: "manual" as const, y1: 1, y2: 9 };

// Each test its own screenshot ids: the reads and writes of one row wait in one line for the whole run.
let nextId = 100;
const freshId = () => nextId++;

/** A store whose reads and writes settle when the test says so. */
function controlledStore() {
  const reads: { id: number; resolve: (d: DrawingDocument) => void; reject: (e: unknown) => void }[] = [];
  const writes: { id: number; doc: DrawingDocument; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const store: DrawingStore = {
    load: (id) => new Promise((resolve, reject) => reads.push({ id, resolve, reject })),
    save: (id, doc) => new Promise((resolve, reject) => writes.push({ id, doc, resolve, reject })),
  };
  return { store, reads, writes };
}

describe("useDrawing", () => {
  it("refuses every change until the stored document has loaded, then saves each change", async () => {
    const { store, reads, writes } = controlledStore();
    const shot = { id: freshId() };
    const { result } = renderHook(() => useDrawing(shot, store));
    expect(result.current.loaded).toBe(false);
    // The first stroke must not replace what is stored.
    act(() => void expect(result.current.update((doc) => ({ ...doc, shapes: [ZONE] }))).toBe(false));
    expect(writes).toHaveLength(0);

    await waitFor(() => expect(reads).toHaveLength(1));
    await act(async () => reads[0].resolve(STORED));
    expect(result.current.loaded).toBe(true);
    act(() => void result.current.update((doc) => ({ ...doc, shapes: [...doc.shapes, ZONE] })));
    expect(result.current.drawing.shapes.map((s) => s.id)).toEqual(["z1", "z2"]);
    await waitFor(() => expect(writes).toHaveLength(1));
    expect(writes[0].doc).toEqual({ ...STORED, shapes: [...STORED.shapes, ZONE] });
    expect(writes[0].doc.calibration).toEqual(STORED.calibration);
  });

  it("never writes after a failed load and reports it", async () => {
    const { store, reads, writes } = controlledStore();
    const shot = { id: freshId() };
    const { result } = renderHook(() => useDrawing(shot, store));
    await waitFor(() => expect(reads).toHaveLength(1));
    await act(async () => reads[0].reject("database is locked"));
    expect(result.current).toMatchObject({ loaded: false, loadError: "database is locked", drawing: emptyDrawing() });
    act(() => void result.current.update(emptyDrawing()));
    expect(writes).toHaveLength(0);
  });

  it("shows a failed save, keeps the document on screen and saves it whole with the next change", async () => {
    const { store, reads, writes } = controlledStore();
    const shot = { id: freshId() };
    const { result } = renderHook(() => useDrawing(shot, store));
    await waitFor(() => expect(reads).toHaveLength(1));
    await act(async () => reads[0].resolve(emptyDrawing()));

    act(() => void result.current.update((doc) => ({ ...doc, shapes: [ZONE] })));
    await waitFor(() => expect(writes).toHaveLength(1));
    await act(async () => writes[0].reject("disk I/O error"));
    expect(result.current.saveError).toBe("disk I/O error");
    expect(result.current.drawing.shapes).toEqual([ZONE]);

    act(() => void result.current.update((doc) => ({ ...doc, calibration: STORED.calibration })));
    await waitFor(() => expect(writes).toHaveLength(2));
    expect(writes[1].doc).toEqual({ ...emptyDrawing(), shapes: [ZONE], calibration: STORED.calibration });
    await act(async () => writes[1].resolve());
    expect(result.current.saveError).toBeNull();
  });

  it("saves one change after the other, each seeing the latest document", async () => {
    const { store, reads, writes } = controlledStore();
    const shot = { id: freshId() };
    const { result } = renderHook(() => useDrawing(shot, store));
    await waitFor(() => expect(reads).toHaveLength(1));
    await act(async () => reads[0].resolve(emptyDrawing()));
    act(() => {
      result.current.update((doc) => ({ ...doc, shapes: [ZONE] }));
      result.current.update((doc) => ({ ...doc, shapes: [...doc.shapes, { ...ZONE, id: "z3" }] }));
    });
    await waitFor(() => expect(writes).toHaveLength(1));
    // The second write waits for the first.
    await act(async () => writes[0].resolve());
    await waitFor(() => expect(writes).toHaveLength(2));
    expect(writes.map((w) => w.doc.shapes.length)).toEqual([1, 2]);
  });

  it("drops a late answer for the previous screenshot", async () => {
    const { store, reads } = controlledStore();
    const [first, second] = [freshId(), freshId()];
    const { result, rerender } = renderHook(({ id }) => useDrawing({ id }, store), { initialProps: { id: first } });
    rerender({ id: second });
    await waitFor(() => expect(reads).toHaveLength(2));
    await act(async () => reads[0].resolve(STORED));
    expect(result.current.loaded).toBe(false);
    await act(async () => reads[1].resolve(emptyDrawing()));
    expect(result.current).toMatchObject({ loaded: true, drawing: emptyDrawing() });
    expect(reads.map((r) => r.id)).toEqual([first, second]);
  });

  describe("a change that ends after its editor moved on", () => {
    const addZone = (doc: DrawingDocument) => ({ ...doc, shapes: [...doc.shapes, ZONE] });

    it("reaches the stored document of its own screenshot, not the one shown now", async () => {
      const { store, reads, writes } = controlledStore();
      const [asked, shown] = [freshId(), freshId()];
      const { result, rerender } = renderHook(({ id }) => useDrawing({ id }, store), { initialProps: { id: asked } });
      await waitFor(() => expect(reads).toHaveLength(1));
      await act(async () => reads[0].resolve(emptyDrawing()));
      const late = result.current.update;

      rerender({ id: shown });
      await waitFor(() => expect(reads).toHaveLength(2));
      await act(async () => reads[1].resolve(emptyDrawing()));
      act(() => void late(addZone));
      // The stored document is read afresh, so what was saved meanwhile stays.
      await waitFor(() => expect(reads).toHaveLength(3));
      expect(reads[2].id).toBe(asked);
      await act(async () => reads[2].resolve(STORED));
      await waitFor(() => expect(writes).toHaveLength(1));
      expect(writes[0]).toMatchObject({ id: asked, doc: addZone(STORED) });
      expect(result.current.drawing).toEqual(emptyDrawing());
    });

    it("goes to the editor that shows its screenshot again", async () => {
      const { store, reads, writes } = controlledStore();
      const shot = { id: freshId() };
      const first = renderHook(() => useDrawing(shot, store));
      await waitFor(() => expect(reads).toHaveLength(1));
      await act(async () => reads[0].resolve(emptyDrawing()));
      const late = first.result.current.update;
      first.unmount();

      const again = renderHook(() => useDrawing(shot, store));
      await waitFor(() => expect(reads).toHaveLength(2));
      await act(async () => reads[1].resolve(STORED));
      act(() => void late(addZone));
      await waitFor(() => expect(again.result.current.drawing).toEqual(addZone(STORED)));
      await waitFor(() => expect(writes).toHaveLength(1));
      expect(writes[0].doc).toEqual(addZone(STORED));
      expect(reads).toHaveLength(2);
    });

    it("for a screenshot deleted meanwhile reads and writes nothing, also behind a save still under way", async () => {
      const { store, reads, writes } = controlledStore();
      const [asked, shown] = [freshId(), freshId()];
      const { result, rerender } = renderHook(({ id }) => useDrawing({ id }, store), { initialProps: { id: asked } });
      await waitFor(() => expect(reads).toHaveLength(1));
      await act(async () => reads[0].resolve(emptyDrawing()));
      const late = result.current.update;
      act(() => void late(addZone));
      await waitFor(() => expect(writes).toHaveLength(1));

      rerender({ id: shown });
      await waitFor(() => expect(reads).toHaveLength(2));
      await act(async () => reads[1].resolve(emptyDrawing()));
      // A late answer queues behind the save under way; the screenshot is deleted before its turn.
      act(() => void late(addZone));
      noteScreenshotDeleted(asked);
      await act(async () => writes[0].resolve());
      act(() => void late(addZone));
      await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
      expect(reads.map((r) => r.id)).toEqual([asked, shown]);
      expect(writes.map((w) => w.id)).toEqual([asked]);
    });

    it("is read back by the next editor only once its save is done", async () => {
      const { store, reads, writes } = controlledStore();
      const shot = { id: freshId() };
      const first = renderHook(() => useDrawing(shot, store));
      await waitFor(() => expect(reads).toHaveLength(1));
      await act(async () => reads[0].resolve(emptyDrawing()));
      act(() => void first.result.current.update(addZone));
      first.unmount();

      renderHook(() => useDrawing(shot, store));
      await waitFor(() => expect(writes).toHaveLength(1));
      expect(reads).toHaveLength(1);
      await act(async () => writes[0].resolve());
      await waitFor(() => expect(reads).toHaveLength(2));
    });
  });
});
