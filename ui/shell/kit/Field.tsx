import type { InputHTMLAttributes, ReactNode, Ref, SelectHTMLAttributes, TextareaHTMLAttributes } from "react";
import { cx } from "./cx";

// One look for every text control; the border turns primary while focused.
const CONTROL =
  "w-full rounded-lg border bg-surface px-3 text-[13px] text-fg outline-none transition placeholder:text-fg-muted focus:border-primary";

export function Field({ label, hint, children }: { label?: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <label className="flex min-w-0 flex-col gap-1.5">
      {label !== undefined && <span className="text-[12px] text-fg-secondary">{label}</span>}
      {children}
      {hint}
    </label>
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
