import { ChevronDown } from "lucide-react";
import type { CSSProperties, HTMLAttributes, ReactNode, Ref } from "react";
import { cx } from "./cx";
import { useHiddenEdges, useJoinedRef } from "./useHiddenEdges";

export interface ScrollFadeProps extends HTMLAttributes<HTMLDivElement> {
  /**
   * How an edge that hides content shows it: "fade" washes the content out under a soft shadow;
   * "shadow" draws the shadow alone, for content that must keep its look up to the edge (a
   * washed-out link looks disabled).
   */
  edge?: "fade" | "shadow";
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
    fade: "pointer-events-none absolute inset-y-0 rounded-[inherit]",
    depth: { fade: "w-10", shadow: "w-3 [--scroll-fade-bg:transparent]" },
    // Written out whole, so that the style sheet has each class.
    edges: [
      ["left", "left-0 scroll-fade-left"],
      ["right", "right-0 scroll-fade-right"],
    ],
  },
  y: {
    frame: "relative flex min-h-0 flex-col",
    box: "min-h-0 flex-1 overflow-y-auto",
    fade: "pointer-events-none absolute inset-x-0 rounded-[inherit]",
    depth: { fade: "h-8", shadow: "h-2.5 [--scroll-fade-bg:transparent]" },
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
function ScrollFade({
  axis,
  edge = "fade",
  moreBelow,
  frameClassName,
  frameStyle,
  className,
  ref,
  children,
  onScroll,
  ...rest
}: ScrollFadeProps & { axis: "x" | "y"; moreBelow?: string }) {
  const { box, hidden, measure } = useHiddenEdges(axis);
  const setBox = useJoinedRef(box, ref);
  const { frame, box: boxClass, fade: fadeBase, depth, edges } = AXES[axis];
  const fade = cx(fadeBase, depth[edge]);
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
      {moreBelow !== undefined && hidden.end && (
        // Keyboard users reach what lies below by moving the focus into it; this is for the pointer.
        <button
          type="button"
          tabIndex={-1}
          aria-hidden="true"
          data-scroll-more=""
          onClick={() => scrollOn(box.current)}
          className="absolute top-full left-1/2 z-10 mt-0.5 flex -translate-x-1/2 items-center gap-1 rounded-full border border-line bg-surface px-2 text-[11px] leading-4 font-medium whitespace-nowrap text-primary shadow-sm hover:bg-hover"
        >
          <ChevronDown size={12} strokeWidth={2} aria-hidden="true" />
          {moreBelow}
        </button>
      )}
    </div>
  );
}

/** Most of a box's height further down, keeping a little of what was in view. */
function scrollOn(el: HTMLDivElement | null) {
  if (!el) return;
  const smooth = !matchMedia("(prefers-reduced-motion: reduce)").matches;
  el.scrollBy({ top: el.clientHeight * 0.8, behavior: smooth ? "smooth" : "auto" });
}

/** Scrolls sideways, fading the edges that hide content. */
export const ScrollX = (props: ScrollFadeProps) => <ScrollFade axis="x" {...props} />;
/**
 * Scrolls down, fading the edges that hide content. With `moreBelow`, while the bottom edge hides
 * content a small button with that text hangs just below the box (the caller leaves room there)
 * and scrolls on: a long form's fields below the fold are announced in words, not only by a shade.
 */
export const ScrollY = (props: ScrollFadeProps & { moreBelow?: string }) => <ScrollFade axis="y" {...props} />;
