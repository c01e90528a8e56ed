import { useLayoutEffect, type RefObject } from "react";

/** The nearest box that scrolls the element up and down. */
function scrollingBox(el: HTMLElement): HTMLElement | null {
  for (let box = el.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow === "auto" || overflow === "scroll") return box;
  }
  return null;
}

const USER_SCROLLS = ["wheel", "touchmove", "pointerdown", "keydown"] as const;

/**
 * Brings a message into view each time `shown` takes a new value other than null, 0 or false (a
 * message that an action left, maybe below the fold), and keeps it in view while the page around
 * it still grows (cards above it that load later), until the user scrolls or presses anything.
 */
export function useRevealed(ref: RefObject<HTMLElement | null>, shown: unknown) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!shown || !el) return;
    const reveal = () => el.scrollIntoView({ block: "nearest" });
    reveal();
    const page = scrollingBox(el);
    if (!page) return;
    const sizes = new ResizeObserver(reveal);
    for (const child of page.children) sizes.observe(child);
    const stop = () => {
      sizes.disconnect();
      for (const name of USER_SCROLLS) window.removeEventListener(name, stop, true);
    };
    for (const name of USER_SCROLLS) window.addEventListener(name, stop, { capture: true, passive: true });
    return stop;
  }, [ref, shown]);
}
