// One screenshot's drawing document as the editor holds it: loaded once per
// screenshot, replaced at once by every change and saved right away.
import { useCallback, useEffect, useRef, useState } from "react";
import { emptyDrawing, loadDrawing, saveDrawing, type DrawingDocument } from "./drawing";
import { errorText } from "../shell/start/errorText";

export type DrawingChange = DrawingDocument | ((current: DrawingDocument) => DrawingDocument);

export interface DrawingState {
  drawing: DrawingDocument;
  /** The stored document has been read; before that (or after a failed read) nothing is written. */
  loaded: boolean;
  loadError: string | null;
  /** The last save failed; the next change saves the whole document again. */
  saveError: string | null;
  /** False when the change was refused because the stored document is not loaded. */
  update: (change: DrawingChange) => boolean;
}

export interface DrawingStore {
  load: (id: number) => Promise<DrawingDocument>;
  save: (id: number, doc: DrawingDocument) => Promise<void>;
}

const TABLE: DrawingStore = { load: loadDrawing, save: saveDrawing };

export function useDrawing(screenshot: { id: number } | null, store: DrawingStore = TABLE): DrawingState {
  const id = screenshot?.id ?? null;
  const [state, setState] = useState<{ id: number | null; drawing: DrawingDocument; loaded: boolean; loadError: string | null }>(
    { id, drawing: emptyDrawing(), loaded: false, loadError: null },
  );
  const [saveError, setSaveError] = useState<string | null>(null);
  // The latest document between renders, and the saves in the order they were made.
  const current = useRef<{ id: number | null; drawing: DrawingDocument; loaded: boolean }>({ id, drawing: emptyDrawing(), loaded: false });
  const saving = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    current.current = { id, drawing: emptyDrawing(), loaded: false };
    setState({ id, drawing: emptyDrawing(), loaded: false, loadError: null });
    setSaveError(null);
    if (id === null) return;
    let live = true;
    store.load(id).then(
      (drawing) => {
        if (!live) return;
        current.current = { id, drawing, loaded: true };
        setState({ id, drawing, loaded: true, loadError: null });
      },
      (error) => {
        if (live) setState({ id, drawing: emptyDrawing(), loaded: false, loadError: errorText(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [id, store]);

  const update = useCallback(
    (change: DrawingChange): boolean => {
      const now = current.current;
      if (!now.loaded || now.id === null) return false;
      const next = typeof change === "function" ? change(now.drawing) : change;
      const target = now.id;
      current.current = { ...now, drawing: next };
      setState((s) => (s.id === target ? { ...s, drawing: next } : s));
      // In order: two saves of one row must not land out of order.
      saving.current = saving.current.then(() =>
        store.save(target, next).then(
          () => {
            if (current.current.id === target) setSaveError(null);
          },
          (error) => {
            if (current.current.id === target) setSaveError(errorText(error));
          },
        ),
      );
      return true;
    },
    [store],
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
