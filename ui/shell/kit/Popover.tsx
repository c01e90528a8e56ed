import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { cx } from "./cx";

export interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  children?: ReactNode;
  className?: string;
}

// Shared by every popover of the run: a higher number was opened later,
// i.e. sits inside an earlier one.
let counter = 0;

const numberOf = (element: Element | null): number => Number(element?.getAttribute("data-popover") ?? -1);

// The browser host scales the page with CSS zoom: boxes and the window are
// measured in screen pixels, the popover's place is set in the page's own.
const cssZoom = (): number => (document.documentElement as { currentCSSZoom?: number }).currentCSSZoom ?? 1;

/** The nearest box that scrolls the element up and down, if any. */
function scrollBox(element: HTMLElement): HTMLElement | null {
  for (let box = element.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && box.scrollHeight > box.clientHeight) return box;
  }
  return null;
}

/**
 * Below the anchor when it fits, else above when it fits. Fitting neither, and
 * when `makeRoom`, what holds the anchor first scrolls it up as far as needed
 * and possible; still fitting neither, it takes the roomier side, cut to fit
 * and scrolling: never over its anchor.
 */
function placePopover(anchor: HTMLElement, popover: HTMLElement, makeRoom: boolean): void {
  const zoom = cssZoom();
  const a = anchor.getBoundingClientRect();
  const [top, bottom, left] = [a.top / zoom, a.bottom / zoom, a.left / zoom];
  // Its whole height, also while it is cut to fit (and scrolled).
  const width = popover.offsetWidth;
  const height = popover.scrollHeight + popover.offsetHeight - popover.clientHeight;
  const below = window.innerHeight / zoom - 8 - (bottom + 6);
  const above = top - 6 - 8;
  const box = makeRoom && height > below && height > above ? scrollBox(anchor) : null;
  if (box) {
    const spare = box.scrollHeight - box.clientHeight - box.scrollTop;
    const toTop = top - box.getBoundingClientRect().top / zoom - 8;
    const by = Math.min(height - below, spare, toTop);
    if (by > 0) {
      box.scrollTop += by;
      placePopover(anchor, popover, false);
      return;
    }
  }
  const under = height <= below || (height > above && below >= above);
  const shown = Math.min(height, under ? below : above);
  popover.style.maxHeight = shown < height ? `${shown}px` : "";
  popover.style.top = `${under ? bottom + 6 : top - 6 - shown}px`;
  popover.style.left = `${Math.min(left, window.innerWidth / zoom - width - 8)}px`;
}

export function Popover({ anchor, onClose, children, className }: PopoverProps) {
  const [number] = useState(() => ++counter);
  const [placed, setPlaced] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const place = (makeRoom: boolean) => {
      if (!anchor.current || !box.current) return;
      placePopover(anchor.current, box.current, makeRoom);
      setPlaced(true);
    };
    // Room is made once, as it opens: later scrolls are the trader's own.
    place(true);
    const follow = () => place(false);
    window.addEventListener("scroll", follow, true);
    return () => window.removeEventListener("scroll", follow, true);
  }, [anchor]);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target) return;
      if (box.current?.contains(target) || anchor.current?.contains(target)) return;
      if (numberOf(target.closest("[data-popover]")) > number) return;
      close.current();
    };
    const onResize = () => close.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const newer = [...document.querySelectorAll("[data-popover]")].some((el) => numberOf(el) > number);
      if (newer) return;
      event.stopPropagation();
      close.current();
    };
    document.addEventListener("mousedown", onPress);
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [anchor, number]);

  // Keep the focus on the field that opened the popover, except for its own fields.
  const keepFocus = (event: ReactMouseEvent) => {
    const target = event.target as Element;
    if (!target.closest("input, textarea, select")) event.preventDefault();
  };

  return createPortal(
    <div
      ref={box}
      data-popover={number}
      onMouseDown={keepFocus}
      className={cx(
        "fixed z-[60] overflow-y-auto rounded-xl border border-line bg-surface p-3 shadow-xl",
        !placed && "invisible top-0 left-0",
        className,
      )}
    >
      {children}
    </div>,
    document.body,
  );
}
