import { X } from "lucide-react";
import { useId, useState, type KeyboardEvent } from "react";
import { useT } from "../shell/i18n/i18n";
import { Badge } from "../shell/kit";
import { tagTone, withTag } from "./tags";

export interface TagEditorProps {
  tags: readonly string[];
  suggestions?: readonly string[];
  onChange: (tags: string[]) => void;
}

export function TagEditor({ tags, suggestions = [], onChange }: TagEditorProps) {
  const { t } = useT();
  const [adding, setAdding] = useState(false);
  const [text, setText] = useState("");
  const listId = useId();

  const finish = () => {
    const next = withTag(tags, text);
    if (next) onChange(next);
    setText("");
    setAdding(false);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      finish();
    } else if (event.key === "Escape") {
      // The dialog around the editor must not close with it.
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      setText("");
      setAdding(false);
    }
  };
  const offered = suggestions.filter((suggestion) => !tags.includes(suggestion));

  return (
    <div className="flex flex-wrap items-center gap-1.5" data-tag-editor="">
      {tags.map((tag, i) => (
        <Badge key={`${tag}-${i}`} tone={tagTone(tag)}>
          <span data-tag="">{tag}</span>
          <button
            type="button"
            aria-label={t("tags.remove", { tag })}
            onClick={() => onChange(tags.filter((other) => other !== tag))}
            className="rounded-sm opacity-70 hover:opacity-100"
          >
            <X size={12} aria-hidden="true" />
          </button>
        </Badge>
      ))}
      {adding ? (
        <>
          <input
            autoFocus
            name="tag-name"
            value={text}
            list={listId}
            placeholder={t("tags.name")}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={onKey}
            onBlur={finish}
            className="h-7 w-36 rounded-md border border-line bg-surface px-2 text-[12px] outline-none focus:border-primary"
          />
          <datalist id={listId}>
            {offered.map((suggestion) => (
              <option key={suggestion} value={suggestion} />
            ))}
          </datalist>
        </>
      ) : (
        <button
          type="button"
          onClick={() => setAdding(true)}
          className="h-7 rounded-md border border-dashed border-line px-2 text-[12px] text-fg-secondary hover:bg-hover"
        >
          {t("tags.add")}
        </button>
      )}
    </div>
  );
}
