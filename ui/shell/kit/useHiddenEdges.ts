import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Ref } from "react";

/** Which edges of a scrolling box hide content: left and right sideways, top and bottom down. */
export interface HiddenEdges {
  start: boolean;
  end: boolean;
}

/**
 * Tracks the edges past which a scrolling box hides content, along one axis. Call `measure` from
 * the box's scroll handler; sizes are watched here, of the box and of the content it holds.
 */
export function useHiddenEdges(axis: "x" | "y") {
  const box = useRef<HTMLDivElement | null>(null);
  const [hidden, setHidden] = useState<HiddenEdges>({ start: false, end: false });

  const measure = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const [offset, room, whole] =
      axis === "x" ? [el.scrollLeft, el.clientWidth, el.scrollWidth] : [el.scrollTop, el.clientHeight, el.scrollHeight];
    const start = offset > 1;
    const end = offset + room < whole - 1;
    setHidden((now) => (now.start === start && now.end === end ? now : { start, end }));
  }, [axis]);

  // Content that grows without a new render (images, fonts) resizes a child, not the box.
  const sizes = useRef<ResizeObserver | null>(null);
  useEffect(() => {
    const observer = new ResizeObserver(measure);
    sizes.current = observer;
    for (const el of box.current ? [box.current, ...box.current.children] : []) observer.observe(el);
    return () => {
      observer.disconnect();
      sizes.current = null;
    };
  }, [measure]);
  useLayoutEffect(() => {
    measure();
    for (const child of box.current?.children ?? []) sizes.current?.observe(child);
  });

  return { box, hidden, measure };
}

/** Hands a box to a local ref and to the caller's. */
export function useJoinedRef(local: { current: HTMLDivElement | null }, ref: Ref<HTMLDivElement> | undefined) {
  return useCallback(
    (el: HTMLDivElement | null) => {
      local.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [local, ref],
  );
}
