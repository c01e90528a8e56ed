import type { CSSProperties, HTMLAttributes, ReactNode, Ref } from "react";
import { cx } from "./cx";
import { useHiddenEdges, useJoinedRef } from "./useHiddenEdges";

export interface ScrollXProps extends HTMLAttributes<HTMLDivElement> {
  /** Classes of the frame around the scrolling box: borders, rounding and background go here, outside the fades. */
  frameClassName?: string;
  frameStyle?: CSSProperties;
  ref?: Ref<HTMLDivElement>;
  children?: ReactNode;
}

/**
 * A box that scrolls sideways when its content is wider than its room. Overlay scrollbars are
 * drawn only while scrolling, so each edge that hides content fades it out under a soft shadow
 * instead, as if it ran on under the edge. The fade takes the surface colour: the frame sits on it.
 */
export function ScrollX({ frameClassName, frameStyle, className, ref, children, onScroll, ...rest }: ScrollXProps) {
  const { box, hidden, measure } = useHiddenEdges("x");
  const setBox = useJoinedRef(box, ref);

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
      <span aria-hidden="true" data-scroll-fade="left" className={cx(fade, "left-0 scroll-fade-left", hidden.start ? "opacity-100" : "opacity-0")} />
      <span aria-hidden="true" data-scroll-fade="right" className={cx(fade, "right-0 scroll-fade-right", hidden.end ? "opacity-100" : "opacity-0")} />
    </div>
  );
}
