// One screenshot's drawing document as the editor holds it: loaded once per
// screenshot, replaced at once by every change and saved right away.
import { useCallback, useEffect, useRef, useState } from "react";
import { emptyDrawing, loadDrawing, saveDrawing, type DrawingDocument } from "./drawing";
import { errorText } from "../shell/start/errorText";
import { isScreenshotDeleted } from "./deletedScreenshots";

export type DrawingChange = DrawingDocument | ((current: DrawingDocument) => DrawingDocument);

export interface DrawingState {
  drawing: DrawingDocument;
  /** The stored document has been read; before that (or after a failed read) nothing is written. */
  loaded: boolean;
  loadError: string | null;
  /** The last save failed; the next change saves the whole document again. */
  saveError: string | null;
  /**
   * Changes this screenshot's document, also after the editor moved on: then the change goes to
   * another editor showing it, or else to the stored document. False when it was refused because
   * the stored document is not loaded.
   */
  update: (change: DrawingChange) => boolean;
}

export interface DrawingStore {
  load: (id: number) => Promise<DrawingDocument>;
  save: (id: number, doc: DrawingDocument) => Promise<void>;
}

const TABLE: DrawingStore = { load: loadDrawing, save: saveDrawing };

const applied = (change: DrawingChange, doc: DrawingDocument): DrawingDocument => (typeof change === "function" ? change(doc) : change);

interface Editor {
  loaded: () => boolean;
  apply: (change: DrawingChange) => void;
  adopt: (doc: DrawingDocument) => void;
}

// The editors that show each screenshot now.
const editors = new Map<number, Set<Editor>>();
// The reads and writes of each screenshot's row, one after the other: a read
// never overtakes a write, and two writes never land out of order. Once the
// screenshot is deleted, what still waits is dropped.
const rowWork = new Map<number, Promise<void>>();

function inTurn(id: number, work: () => Promise<void>): Promise<void> {
  const run = (rowWork.get(id) ?? Promise.resolve()).then(() => (isScreenshotDeleted(id) ? undefined : work()));
  const settled = run.catch(() => undefined);
  rowWork.set(id, settled);
  settled.then(() => {
    if (rowWork.get(id) === settled) rowWork.delete(id);
  });
  return run;
}

/** A change for a screenshot that its own editor no longer shows. */
function changeElsewhere(id: number, change: DrawingChange, store: DrawingStore): void {
  inTurn(id, async () => {
    const shown = [...(editors.get(id) ?? [])].find((editor) => editor.loaded());
    if (shown) return shown.apply(change);
    await store.save(id, applied(change, await store.load(id)));
  }).catch((error) => console.error(`Could not save the drawing of screenshot ${id}`, error));
}

export function useDrawing(screenshot: { id: number } | null, store: DrawingStore = TABLE): DrawingState {
  const id = screenshot?.id ?? null;
  const [state, setState] = useState<{ id: number | null; drawing: DrawingDocument; loaded: boolean; loadError: string | null }>(
    { id, drawing: emptyDrawing(), loaded: false, loadError: null },
  );
  const [saveError, setSaveError] = useState<string | null>(null);
  // The latest document between renders; `id` is null once the hook shows nothing.
  const current = useRef<{ id: number | null; drawing: DrawingDocument; loaded: boolean }>({ id, drawing: emptyDrawing(), loaded: false });

  const applyHere = useCallback(
    (target: number, change: DrawingChange) => {
      const next = applied(change, current.current.drawing);
      current.current = { ...current.current, drawing: next };
      setState((s) => (s.id === target ? { ...s, drawing: next } : s));
      for (const other of editors.get(target) ?? []) if (other.loaded()) other.adopt(next);
      inTurn(target, () => store.save(target, next)).then(
        () => {
          if (current.current.id === target) setSaveError(null);
        },
        (error) => {
          if (current.current.id === target) setSaveError(errorText(error));
        },
      );
    },
    [store],
  );

  useEffect(() => {
    current.current = { id, drawing: emptyDrawing(), loaded: false };
    setState({ id, drawing: emptyDrawing(), loaded: false, loadError: null });
    setSaveError(null);
    if (id === null) return;
    const shows = () => current.current.id === id;
    const editor: Editor = {
      loaded: () => shows() && current.current.loaded,
      apply: (change) => applyHere(id, change),
      adopt: (drawing) => {
        if (current.current.drawing === drawing) return;
        current.current = { ...current.current, drawing };
        setState((s) => (s.id === id ? { ...s, drawing } : s));
      },
    };
    const mine = editors.get(id) ?? new Set<Editor>();
    editors.set(id, mine.add(editor));
    inTurn(id, () =>
      store.load(id).then(
        (drawing) => {
          if (!shows()) return;
          current.current = { id, drawing, loaded: true };
          setState({ id, drawing, loaded: true, loadError: null });
        },
        (error) => {
          if (shows()) setState({ id, drawing: emptyDrawing(), loaded: false, loadError: errorText(error) });
        },
      ),
    );
    return () => {
      mine.delete(editor);
      if (mine.size === 0 && editors.get(id) === mine) editors.delete(id);
      if (shows()) current.current = { id: null, drawing: emptyDrawing(), loaded: false };
    };
  }, [id, store, applyHere]);

  // Bound to this screenshot: an action that ends after the editor moved on still changes only it.
  const update = useCallback(
    (change: DrawingChange): boolean => {
      if (id === null) return false;
      if (current.current.id !== id) {
        changeElsewhere(id, change, store);
        return true;
      }
      if (!current.current.loaded) return false;
      applyHere(id, change);
      return true;
    },
    [id, store, applyHere],
  );

  const fresh = state.id === id;
  return {
    drawing: fresh ? state.drawing : emptyDrawing(),
    loaded: fresh && state.loaded,
    loadError: fresh ? state.loadError : null,
    saveError,
    update,
  };
}
