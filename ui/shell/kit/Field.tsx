import type { InputHTMLAttributes, ReactNode, Ref, SelectHTMLAttributes, TextareaHTMLAttributes } from "react";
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

export function Textarea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea {...rest} className={cx(CONTROL, "resize-none border-line py-2.5 leading-relaxed", className)} />;
}

export function Select({ className, children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select {...rest} className={cx(CONTROL, "h-10 border-line", className)}>
      {children}
    </select>
  );
}
