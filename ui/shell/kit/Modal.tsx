import { X, type LucideIcon } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { cx } from "./cx";
import { LAYER_TOP } from "./layers";
import { ScrollY } from "./ScrollFade";

export interface ModalProps {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: LucideIcon;
  /** "danger" draws the icon in the bear colour (deletions). */
  iconTone?: "default" | "danger";
  onClose: () => void;
  footer?: ReactNode;
  width?: number;
  children?: ReactNode;
}

// Rendered in place. Escape is heard at the window after the page, so an open
// popover (which listens while the event comes down) takes it first.
export function Modal({ title, subtitle, icon: Icon, iconTone = "default", onClose, footer, width = 620, children }: ModalProps) {
  const { t } = useT();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    panel.current?.style.setProperty("width", `${width}px`);
  }, [width]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Only a press that starts on the backdrop itself closes: a drag out of the panel does not.
  const onBackdropPress = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return (
    <div
      className={cx("fixed inset-x-0 bottom-0 z-50 flex items-center justify-center bg-black/35 p-6", LAYER_TOP)}
      onMouseDown={onBackdropPress}
      data-modal-backdrop=""
    >
      {/* Taller than the window, only the body scrolls (its parts keep their height):
          the title and the actions stay in view, and an edge that hides more of the body fades. */}
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex max-h-full max-w-none shrink-0 flex-col rounded-2xl bg-surface shadow-lg"
      >
        <div className="flex shrink-0 items-start gap-3 px-6 pt-6 pb-5">
          {Icon && (
            <div
              className={cx(
                "flex h-10 w-10 shrink-0 items-center justify-center rounded-lg",
                iconTone === "danger" ? "bg-bear-subtle text-bear" : "bg-elevated text-primary",
              )}
            >
              <Icon size={20} strokeWidth={1.75} aria-hidden="true" />
            </div>
          )}
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-[18px] font-bold">
              {title}
            </h2>
            {subtitle !== undefined && <p className="mt-0.5 text-[13px] text-fg-secondary">{subtitle}</p>}
          </div>
          <button
            type="button"
            aria-label={t("common.close")}
            onClick={onClose}
            className="rounded-md p-1 text-fg-muted hover:bg-hover"
          >
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        {/* Below the body (in the footer's top padding, or the margin without a footer) hangs the
            word that more of it lies below. */}
        <ScrollY
          data-dialog-body=""
          moreBelow={t("common.moreBelow")}
          frameClassName={cx(footer === undefined && "mb-6")}
          className="flex flex-col gap-5 px-6 *:shrink-0"
        >
          {children}
        </ScrollY>
        {footer !== undefined && <div className="flex shrink-0 gap-3 px-6 pt-5 pb-6">{footer}</div>}
      </div>
    </div>
  );
}
