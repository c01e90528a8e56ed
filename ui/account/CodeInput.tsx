// Six one-digit boxes for an e-mailed code; a whole code may arrive in one box.
import { useEffect, useRef, type ChangeEvent, type ClipboardEvent, type KeyboardEvent } from "react";
import { useT } from "../shell/i18n/i18n";
import { cx } from "../shell/kit/cx";
import { codeDigits } from "./checks";

const BOXES = 6;

/** The value after box `index` was set to one digit or cleared: later digits close up. */
export function setDigit(value: string, index: number, digit: string): string {
  const places = value.padEnd(BOXES, " ").split("");
  places[index] = digit === "" ? " " : digit;
  return places.join("").trimEnd().replace(/ /g, "");
}

/** The value after box `index` received several characters (typed over, or autofill). */
export function fillFrom(value: string, index: number, content: string): string {
  let r = codeDigits(content);
  const held = value[index];
  if (held !== undefined && r.startsWith(held) && r.length < BOXES) r = r.slice(1);
  if (r.length >= BOXES) return r.slice(0, BOXES);
  return codeDigits(value.slice(0, index) + r);
}

export function CodeInput({
  value,
  onChange,
  invalid,
  autoFocus,
}: {
  value: string;
  onChange: (value: string) => void;
  invalid?: boolean;
  autoFocus?: boolean;
}) {
  const { t } = useT();
  const boxes = useRef<Array<HTMLInputElement | null>>([]);

  const focus = (index: number) => {
    const box = boxes.current[Math.max(0, Math.min(BOXES - 1, index))];
    box?.focus();
    box?.select();
  };

  useEffect(() => {
    if (autoFocus) focus(0);
    // Only when first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onBoxChange = (index: number, event: ChangeEvent<HTMLInputElement>) => {
    const content = event.target.value;
    const digits = codeDigits(content);
    if (content === "" || (content.length === 1 && digits.length === 1)) {
      onChange(setDigit(value, index, digits));
      if (digits !== "") focus(index + 1);
      return;
    }
    if (digits === "") return;
    const next = fillFrom(value, index, content);
    onChange(next);
    focus(next.length);
  };

  const onKeyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && (value[index] ?? "") === "" && index > 0) {
      event.preventDefault();
      onChange(setDigit(value, index - 1, ""));
      focus(index - 1);
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      focus(index - 1);
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      focus(index + 1);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const r = codeDigits(event.clipboardData.getData("text"));
    if (r === "") return;
    event.preventDefault();
    onChange(r);
    focus(r.length);
  };

  return (
    <div role="group" aria-label={t("auth.codeLabel")} className="flex gap-2">
      {Array.from({ length: BOXES }, (_, index) => (
        <input
          key={index}
          ref={(element) => {
            boxes.current[index] = element;
          }}
          aria-label={t("auth.codeDigit", { n: index + 1 })}
          inputMode="numeric"
          autoComplete={index === 0 ? "one-time-code" : "off"}
          maxLength={BOXES}
          value={value[index] ?? ""}
          onChange={(event) => onBoxChange(index, event)}
          onKeyDown={(event) => onKeyDown(index, event)}
          onPaste={onPaste}
          onFocus={(event) => event.target.select()}
          className={cx(
            "h-14 w-full min-w-0 rounded-lg border bg-surface text-center text-[22px] font-semibold outline-none focus:border-primary",
            invalid ? "border-bear" : "border-line",
          )}
        />
      ))}
    </div>
  );
}
