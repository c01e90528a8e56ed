import { LoaderCircle, type LucideIcon } from "lucide-react";
import type { ButtonHTMLAttributes, Ref } from "react";
import { cx } from "./cx";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "dangerGhost" | "bullSoft" | "bearSoft";
export type ButtonSize = "default" | "sm" | "xs";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-primary text-on-accent hover:brightness-95",
  secondary: "bg-elevated text-fg hover:bg-hover",
  ghost: "text-fg hover:bg-hover",
  danger: "bg-bear text-on-accent hover:brightness-95",
  dangerGhost: "text-bear hover:bg-bear-subtle",
  bullSoft: "bg-bull-subtle text-bull hover:brightness-95",
  bearSoft: "bg-bear-subtle text-bear hover:brightness-95",
};

const SIZES: Record<ButtonSize, { box: string; icon: number }> = {
  default: { box: "h-10 gap-2 rounded-lg px-4 text-[13px]", icon: 16 },
  sm: { box: "h-8 gap-2 rounded-lg px-3 text-[13px]", icon: 16 },
  xs: { box: "h-7 gap-1.5 rounded-md px-2.5 text-[12px]", icon: 14 },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: LucideIcon;
  loading?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({
  variant = "secondary",
  size = "default",
  icon: Icon,
  loading = false,
  disabled,
  className,
  children,
  ...rest
}: ButtonProps) {
  const { box, icon } = SIZES[size];
  return (
    <button
      {...rest}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      className={cx(
        "inline-flex shrink-0 items-center justify-center whitespace-nowrap font-semibold transition",
        "disabled:cursor-not-allowed disabled:opacity-40",
        box,
        VARIANTS[variant],
        className,
      )}
    >
      {loading ? (
        <LoaderCircle size={icon} strokeWidth={1.75} className="animate-spin" aria-hidden="true" />
      ) : (
        Icon && <Icon size={icon} strokeWidth={1.75} aria-hidden="true" />
      )}
      {children}
    </button>
  );
}
