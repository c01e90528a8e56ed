import type { CSSProperties, HTMLAttributes, ReactNode, Ref } from "react";
import { cx } from "./cx";
import { useHiddenEdges, useJoinedRef } from "./useHiddenEdges";

export interface ScrollYProps extends HTMLAttributes<HTMLDivElement> {
  /** Classes of the frame around the scrolling box (its place in the layout), outside the fades. */
  frameClassName?: string;
  frameStyle?: CSSProperties;
  ref?: Ref<HTMLDivElement>;
  children?: ReactNode;
}

/**
 * A box that scrolls down when its content is taller than its room: the top and bottom edges that
 * hide content fade it out under a soft shadow, since overlay scrollbars show only while scrolling.
 * The fade takes the surface colour, or --scroll-fade-bg where the box sits on another.
 */
export function ScrollY({ frameClassName, frameStyle, className, ref, children, onScroll, ...rest }: ScrollYProps) {
  const { box, hidden, measure } = useHiddenEdges("y");
  const setBox = useJoinedRef(box, ref);

  const fade = "pointer-events-none absolute inset-x-0 h-8 rounded-[inherit]";
  return (
    <div className={cx("relative flex min-h-0 flex-col", frameClassName)} style={frameStyle}>
      <div
        ref={setBox}
        className={cx("min-h-0 flex-1 overflow-y-auto", className)}
        onScroll={(event) => {
          measure();
          onScroll?.(event);
        }}
        {...rest}
      >
        {children}
      </div>
      <span aria-hidden="true" data-scroll-fade="top" className={cx(fade, "top-0 scroll-fade-top", hidden.start ? "opacity-100" : "opacity-0")} />
      <span aria-hidden="true" data-scroll-fade="bottom" className={cx(fade, "bottom-0 scroll-fade-bottom", hidden.end ? "opacity-100" : "opacity-0")} />
    </div>
  );
}
