import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type HTMLAttributes, type ReactNode, type Ref } from "react";
import { cx } from "./cx";

export interface ScrollXProps extends HTMLAttributes<HTMLDivElement> {
  /** Classes of the frame around the scrolling box: borders, rounding and background go here, outside the fades. */
  frameClassName?: string;
  frameStyle?: CSSProperties;
  ref?: Ref<HTMLDivElement>;
  children?: ReactNode;
}

interface Hidden {
  left: boolean;
  right: boolean;
}

/**
 * A box that scrolls sideways when its content is wider than its room. Overlay scrollbars are
 * drawn only while scrolling, so each edge that hides content fades it out under a soft shadow
 * instead, as if it ran on under the edge. The fade takes the surface colour: the frame sits on it.
 */
export function ScrollX({ frameClassName, frameStyle, className, ref, children, onScroll, ...rest }: ScrollXProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const [hidden, setHidden] = useState<Hidden>({ left: false, right: false });

  const measure = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const left = el.scrollLeft > 1;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    setHidden((now) => (now.left === left && now.right === right ? now : { left, right }));
  }, []);

  // Content that widens without a new render (images, fonts) resizes a child, not the box.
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

  const setBox = useCallback(
    (el: HTMLDivElement | null) => {
      box.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );

  const fade = "pointer-events-none absolute inset-y-0 w-10 rounded-[inherit]";
  return (
    <div className={cx("relative min-w-0", frameClassName)} style={frameStyle}>
      <div
        ref={setBox}
        className={cx("overflow-x-auto", className)}
        onScroll={(event) => {
          measure();
          onScroll?.(event);
        }}
        {...rest}
      >
        {children}
      </div>
      <span aria-hidden="true" data-scroll-fade="left" className={cx(fade, "left-0 scroll-fade-left", hidden.left ? "opacity-100" : "opacity-0")} />
      <span aria-hidden="true" data-scroll-fade="right" className={cx(fade, "right-0 scroll-fade-right", hidden.right ? "opacity-100" : "opacity-0")} />
    </div>
  );
}
