import { useCallback, useEffect, useState, type SyntheticEvent } from "react";
import type { Size } from "./zoom";

export type ImageLoad = { status: "loading" } | { status: "ready"; size: Size } | { status: "error" };

/** The load state of an image URL; back to loading whenever the URL changes. */
export function useImageLoad(url: string) {
  const [state, setState] = useState<{ url: string; result: ImageLoad }>({ url, result: { status: "loading" } });
  useEffect(() => setState({ url, result: { status: "loading" } }), [url]);

  const onLoad = useCallback(
    (event: SyntheticEvent<HTMLImageElement>) => {
      const img = event.currentTarget;
      const settle = () => {
        if (!img.isConnected) return;
        const size = { w: img.naturalWidth, h: img.naturalHeight };
        setState({ url, result: size.w > 0 && size.h > 0 ? { status: "ready", size } : { status: "error" } });
      };
      // A failed decode still leaves the load event's outcome to judge.
      img.decode().then(settle, settle);
    },
    [url],
  );
  const onError = useCallback(() => setState({ url, result: { status: "error" } }), [url]);

  const result: ImageLoad = state.url === url ? state.result : { status: "loading" };
  return { result, onLoad, onError };
}
