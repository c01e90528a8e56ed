import { cx } from "./cx";

export interface SegmentedProps<T> {
  options: readonly T[];
  value: T;
  onChange: (option: T) => void;
  fill?: boolean;
  label?: string;
  format?: (option: T) => string;
  /** true disables the option; a text also explains why (its tooltip). */
  disabled?: (option: T) => boolean | string;
}

export function Segmented<T>({ options, value, onChange, fill, label, format, disabled }: SegmentedProps<T>) {
  return (
    <div
      role="radiogroup"
      aria-label={label}
      className={cx("flex gap-1 rounded-lg border border-line bg-surface p-1", fill ? "w-full" : "w-fit")}
    >
      {options.map((option, index) => {
        const reason = disabled?.(option) ?? false;
        const off = Boolean(reason);
        const selected = option === value;
        return (
          <button
            key={index}
            type="button"
            role="radio"
            aria-checked={selected}
            aria-disabled={off || undefined}
            title={typeof reason === "string" && reason !== "" ? reason : undefined}
            onClick={() => {
              if (!off) onChange(option);
            }}
            className={cx(
              "h-7 whitespace-nowrap rounded-md px-3 text-[12px] font-medium transition",
              fill && "flex-1",
              selected
                ? "bg-elevated font-semibold text-accent"
                : off
                  ? "cursor-not-allowed text-fg-muted opacity-50"
                  : "text-fg-secondary hover:bg-hover",
            )}
          >
            {format ? format(option) : String(option)}
          </button>
        );
      })}
    </div>
  );
}
