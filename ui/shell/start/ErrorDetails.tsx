import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";

const COPIED_MS = 2000;

export type Translate = (key: string, vars?: Record<string, string | number>) => string;

/** The closed "Error details" disclosure with its copy button. */
export function ErrorDetails({ details, t }: { details: string; t: Translate }) {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    // A clipboard that refuses leaves the button as it was.
    navigator.clipboard?.writeText(details).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <details className="w-full text-left">
      <summary className="cursor-pointer text-[12px] font-medium text-fg-secondary">{t("error.details")}</summary>
      <pre className="mt-2 max-h-48 select-text overflow-auto whitespace-pre-wrap break-all rounded-lg bg-elevated p-3 text-[11px] text-fg-secondary">
        {details}
      </pre>
      <button
        type="button"
        onClick={copy}
        className="mt-2 inline-flex items-center gap-1.5 text-[12px] font-semibold text-primary hover:underline"
      >
        {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
        {copied ? t("error.copied") : t("error.copy")}
      </button>
    </details>
  );
}
