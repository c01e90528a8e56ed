import { useCallback, useEffect, useLayoutEffect, useRef, type InputHTMLAttributes, type ReactNode, type Ref, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { cx } from "./cx";

// One look for every text control; the border turns primary while focused.
const CONTROL =
  "control-fill rounded-lg border bg-surface px-3 text-[13px] text-fg outline-none transition placeholder:text-fg-muted focus:border-primary";

/**
 * A caption over one control. With `group` the children are a group of controls named on their
 * own (a radio group): a <label> would lend its text to the first of them instead.
 */
export function Field({ label, hint, group = false, children }: { label?: ReactNode; hint?: ReactNode; group?: boolean; children?: ReactNode }) {
  const Frame = group ? "div" : "label";
  return (
    <Frame className="flex min-w-0 flex-col gap-1.5">
      {label !== undefined && <span className="text-[12px] text-fg-secondary">{label}</span>}
      {children}
      {hint}
    </Frame>
  );
}

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  invalid?: boolean;
  ref?: Ref<HTMLInputElement>;
}

export function Input({ invalid, className, ...rest }: InputProps) {
  return <input {...rest} className={cx(CONTROL, "h-10", invalid ? "border-bear" : "border-line", className)} />;
}

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  /** Grows and shrinks with its text, a line at a time, so that the whole text is always in view. */
  grow?: boolean;
  ref?: Ref<HTMLTextAreaElement>;
}

export function Textarea({ className, grow = false, ref, ...rest }: TextareaProps) {
  const box = useRef<HTMLTextAreaElement | null>(null);
  const fit = useCallback(() => {
    const el = box.current;
    if (!el || !grow) return;
    const cs = getComputedStyle(el);
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight + parseFloat(cs.borderTopWidth) + parseFloat(cs.borderBottomWidth)}px`;
  }, [grow]);
  // A new text, and a new width (the window, the text size), change its lines.
  useLayoutEffect(fit);
  useEffect(() => {
    const el = box.current;
    if (!el || !grow) return;
    let width = el.clientWidth;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fit();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [grow, fit]);
  const setBox = useCallback(
    (el: HTMLTextAreaElement | null) => {
      box.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );
  return (
    <textarea
      {...rest}
      ref={setBox}
      rows={grow ? 1 : rest.rows}
      className={cx(CONTROL, "resize-none border-line", grow ? "overflow-hidden py-[7px] leading-5" : "py-2.5 leading-relaxed", className)}
    />
  );
}

export function Select({ className, children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select {...rest} className={cx(CONTROL, "h-10 border-line", className)}>
      {children}
    </select>
  );
}
