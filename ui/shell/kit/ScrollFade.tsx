import type { CSSProperties, HTMLAttributes, ReactNode, Ref } from "react";
import { cx } from "./cx";
import { useHiddenEdges, useJoinedRef } from "./useHiddenEdges";

export interface ScrollFadeProps extends HTMLAttributes<HTMLDivElement> {
  /** Classes of the frame around the scrolling box (borders, rounding, background, its place in the layout), outside the fades. */
  frameClassName?: string;
  frameStyle?: CSSProperties;
  ref?: Ref<HTMLDivElement>;
  children?: ReactNode;
}

// Per direction: the frame, the scrolling box, the fades' shape and their two edges.
const AXES = {
  x: {
    frame: "relative min-w-0",
    box: "overflow-x-auto",
    fade: "pointer-events-none absolute inset-y-0 w-10 rounded-[inherit]",
    // Written out whole, so that the style sheet has each class.
    edges: [
      ["left", "left-0 scroll-fade-left"],
      ["right", "right-0 scroll-fade-right"],
    ],
  },
  y: {
    frame: "relative flex min-h-0 flex-col",
    box: "min-h-0 flex-1 overflow-y-auto",
    fade: "pointer-events-none absolute inset-x-0 h-8 rounded-[inherit]",
    edges: [
      ["top", "top-0 scroll-fade-top"],
      ["bottom", "bottom-0 scroll-fade-bottom"],
    ],
  },
} as const;

/**
 * A box that scrolls along `axis` when its content outgrows its room. Overlay scrollbars are
 * drawn only while scrolling, so each edge that hides content fades it out under a soft shadow
 * instead, as if it ran on under the edge. The fade takes the surface colour, or
 * --scroll-fade-bg where the box sits on another.
 */
function ScrollFade({ axis, frameClassName, frameStyle, className, ref, children, onScroll, ...rest }: ScrollFadeProps & { axis: "x" | "y" }) {
  const { box, hidden, measure } = useHiddenEdges(axis);
  const setBox = useJoinedRef(box, ref);
  const { frame, box: boxClass, fade, edges } = AXES[axis];
  const [[start, startClass], [end, endClass]] = edges;
  return (
    <div className={cx(frame, frameClassName)} style={frameStyle}>
      <div
        ref={setBox}
        className={cx(boxClass, className)}
        onScroll={(event) => {
          measure();
          onScroll?.(event);
        }}
        {...rest}
      >
        {children}
      </div>
      <span aria-hidden="true" data-scroll-fade={start} className={cx(fade, startClass, hidden.start ? "opacity-100" : "opacity-0")} />
      <span aria-hidden="true" data-scroll-fade={end} className={cx(fade, endClass, hidden.end ? "opacity-100" : "opacity-0")} />
    </div>
  );
}

/** Scrolls sideways, fading the edges that hide content. */
export const ScrollX = (props: ScrollFadeProps) => <ScrollFade axis="x" {...props} />;
/** Scrolls down, fading the edges that hide content. */
export const ScrollY = (props: ScrollFadeProps) => <ScrollFade axis="y" {...props} />;
