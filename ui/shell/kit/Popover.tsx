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

function placePopover(anchor: HTMLElement, popover: HTMLElement): void {
  const a = anchor.getBoundingClientRect();
  const p = popover.getBoundingClientRect();
  let top = a.bottom + 6;
  if (top + p.height > window.innerHeight - 8) top = Math.max(8, a.top - 6 - p.height);
  const left = Math.min(a.left, window.innerWidth - p.width - 8);
  popover.style.top = `${top}px`;
  popover.style.left = `${left}px`;
}

export function Popover({ anchor, onClose, children, className }: PopoverProps) {
  const [number] = useState(() => ++counter);
  const [placed, setPlaced] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const place = () => {
      if (!anchor.current || !box.current) return;
      placePopover(anchor.current, box.current);
      setPlaced(true);
    };
    place();
    window.addEventListener("scroll", place, true);
    return () => window.removeEventListener("scroll", place, true);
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
        "fixed z-[60] rounded-xl border border-line bg-surface p-3 shadow-xl",
        !placed && "invisible top-0 left-0",
        className,
      )}
    >
      {children}
    </div>,
    document.body,
  );
}
