// The controls the sign-in pages are built from.
import { ArrowLeft, Check, Eye, EyeOff } from "lucide-react";
import { useState, type MouseEvent, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Input, type InputProps } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { openHelpPage } from "../shell/updates/help";
import { passwordStrength } from "./checks";

export function AuthTitle({ title, small, children }: { title: ReactNode; small?: boolean; children?: ReactNode }) {
  return (
    <div>
      <h1 className={cx("font-bold", small ? "text-[24px]" : "text-[28px]")}>{title}</h1>
      {children !== undefined && <p className="mt-1.5 text-[13px] text-fg-secondary">{children}</p>}
    </div>
  );
}

export function LinkButton({
  children,
  onClick,
  disabled,
}: {
  children: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="font-semibold text-primary hover:underline disabled:cursor-default disabled:text-fg-muted disabled:no-underline"
    >
      {children}
    </button>
  );
}

export function HelpLink({ page, strong, children }: { page: "terms" | "privacy"; strong?: boolean; children: ReactNode }) {
  // Inside a checkbox label: neither submit nor toggle.
  const open = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    openHelpPage(page).catch((error) => console.error("help_open failed", error));
  };
  return (
    <button type="button" onClick={open} className={strong ? "font-semibold text-primary hover:underline" : "underline"}>
      {children}
    </button>
  );
}

export function PasswordInput(props: Omit<InputProps, "type">) {
  const { t } = useT();
  const [shown, setShown] = useState(false);
  const Icon = shown ? EyeOff : Eye;
  return (
    <div className="relative">
      <Input {...props} type={shown ? "text" : "password"} className="pr-10" />
      <button
        type="button"
        aria-label={shown ? t("auth.hidePassword") : t("auth.showPassword")}
        onClick={() => setShown((value) => !value)}
        className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-fg-muted hover:text-fg"
      >
        <Icon size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

const STRENGTH_TEXT = ["auth.strength.empty", "auth.strength.short", "auth.strength.mix", "auth.strength.good", "auth.strength.strong"];

export function StrengthMeter({ password }: { password: string }) {
  const { t } = useT();
  const strength = passwordStrength(password);
  return (
    <div className="flex flex-col gap-1.5" data-strength={strength}>
      <div className="flex gap-1" aria-hidden="true">
        {[1, 2, 3, 4].map((bar) => (
          <span
            key={bar}
            className={cx("h-1 flex-1 rounded-full", bar > strength ? "bg-line" : strength >= 3 ? "bg-bull" : "bg-bear")}
          />
        ))}
      </div>
      <p className={cx("text-[12px]", strength === 1 || strength === 2 ? "text-bear" : "text-fg-muted")}>
        {t(STRENGTH_TEXT[strength])}
      </p>
    </div>
  );
}

export function Checkbox({
  checked,
  onChange,
  children,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-2 text-[13px]">
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
        className="peer sr-only"
      />
      <span
        aria-hidden="true"
        className={cx(
          "flex h-[18px] w-[18px] shrink-0 items-center justify-center rounded-[5px] border peer-focus-visible:ring-2 peer-focus-visible:ring-primary/40",
          checked ? "border-bull bg-bull text-on-accent" : "border-line bg-surface",
        )}
      >
        {checked && <Check size={12} strokeWidth={3} />}
      </span>
      <span className="min-w-0 flex-1 leading-[18px]">{children}</span>
    </label>
  );
}

export function BackToSignIn({ email }: { email: string }) {
  const { t } = useT();
  const navigate = useNavigate();
  return (
    <button
      type="button"
      onClick={() => navigate("/sign-in", { state: { email } })}
      className="inline-flex w-fit items-center gap-1.5 text-[13px] font-semibold text-primary hover:underline"
    >
      <ArrowLeft size={14} aria-hidden="true" />
      {t("auth.backToSignIn")}
    </button>
  );
}
