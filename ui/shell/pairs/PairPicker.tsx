// The sidebar's active-pair picker.
import { Check, ChevronDown } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { cx } from "../kit/cx";
import { ALL_PAIRS, GROUP_LABEL_KEYS, knownPair, PAIRS, pairName, type PairGroup } from "./catalogue";
import { usePair } from "./PairProvider";
import { searchPairs } from "./pairSearch";

export const MAJORS_SHOWN = ["EURUSD", "GBPUSD", "USDJPY", "AUDUSD"];

const codesOf = (group: PairGroup): string[] => PAIRS.filter((e) => e.group === group).map((e) => e.code);

function Header({ children }: { children: ReactNode }) {
  return (
    <div role="presentation" className="px-2 pt-2 pb-1 text-[10px] font-semibold tracking-wide text-fg-muted uppercase">
      {children}
    </div>
  );
}

function Row({ code, note, active, onPick }: { code: string; note: string; active: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      onClick={onPick}
      className="flex h-[34px] w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover"
    >
      <span className={cx("shrink-0", active && "font-bold")}>{code}</span>
      <span className="min-w-0 flex-1 truncate text-fg-muted">{note}</span>
      {active && <Check size={14} className="shrink-0 text-primary" aria-hidden="true" />}
    </button>
  );
}

export function PairPicker() {
  const { t } = useT();
  const { active, recent, custom, setActive, addCustom } = usePair();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState(false);
  const [adding, setAdding] = useState(false);
  const [customText, setCustomText] = useState("");
  const container = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const customField = useRef<HTMLInputElement>(null);

  const close = () => {
    setOpen(false);
    setSearch("");
    setExpanded(false);
    setAdding(false);
    setCustomText("");
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    if (!open) return;
    searchField.current?.focus();
    const onPress = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !container.current?.contains(event.target)) closeRef.current();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    document.addEventListener("mousedown", onPress);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  useEffect(() => {
    if (adding) customField.current?.focus();
  }, [adding]);

  const choose = (code: string) => {
    setActive(code);
    close();
  };

  const query = search.trim();
  const matches = query === "" ? [] : searchPairs(query, custom);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && matches.length > 0) choose(matches[0]);
  };

  const openAddBox = () => {
    const upper = query.toUpperCase();
    setCustomText(upper !== "" && !knownPair(upper) ? upper : "");
    setAdding(true);
  };

  const submitCustom = () => {
    const code = addCustom(customText);
    if (code) choose(code);
  };

  const onCustomKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") submitCustom();
    if (event.key === "Escape") {
      event.stopPropagation(); // leaves the add box, not the panel
      setAdding(false);
    }
  };

  const row = (code: string, key: string) => (
    <Row key={key} code={code} note={pairName(code)} active={code === active} onPick={() => choose(code)} />
  );

  const majors = codesOf("majors");
  const moreMajors = majors.filter((code) => !MAJORS_SHOWN.includes(code));
  const crosses = codesOf("crosses");

  return (
    <div ref={container} className="relative">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
        className="flex h-12 w-full items-center gap-2 rounded-lg px-3 text-left hover:bg-hover"
      >
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-[11px] text-fg-muted">{t("pairs.activePair")}</span>
          <span className="flex min-w-0 items-baseline gap-1.5">
            <span className="font-bold">{active === ALL_PAIRS ? t("pairs.allPairs") : active}</span>
            {active !== ALL_PAIRS && <span className="truncate text-[12px] text-fg-secondary">{pairName(active)}</span>}
          </span>
        </span>
        <ChevronDown size={16} className="shrink-0 text-fg-muted" aria-hidden="true" />
      </button>

      {open && (
        <div
          role="listbox"
          aria-label={t("pairs.activePair")}
          className="absolute top-[54px] left-0 z-40 flex max-h-[calc(100vh-150px)] w-[280px] flex-col overflow-y-auto rounded-xl border border-line bg-surface p-2 shadow-xl"
        >
          <input
            ref={searchField}
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={onSearchKey}
            placeholder={t("pairs.search")}
            className="mb-1 h-9 w-full rounded-lg border border-line bg-surface px-3 text-fg outline-none placeholder:text-fg-muted focus:border-primary"
          />
          {query !== "" ? (
            matches.length > 0 ? (
              matches.map((code) => row(code, `match-${code}`))
            ) : (
              <p className="px-2 py-2 text-[12px] text-fg-secondary">{t("pairs.noMatch", { q: query })}</p>
            )
          ) : (
            <>
              <Row code={t("pairs.allPairs")} note={t("pairs.everyPair")} active={active === ALL_PAIRS} onPick={() => choose(ALL_PAIRS)} />
              {recent.length > 0 && <Header>{t("pairs.recent")}</Header>}
              {recent.map((code) => row(code, `recent-${code}`))}
              <Header>{t(GROUP_LABEL_KEYS.metals)}</Header>
              {codesOf("metals").map((code) => row(code, code))}
              <Header>{t(GROUP_LABEL_KEYS.majors)}</Header>
              {MAJORS_SHOWN.map((code) => row(code, code))}
              {expanded ? (
                <>
                  {moreMajors.map((code) => row(code, code))}
                  <Header>{t(GROUP_LABEL_KEYS.crosses)}</Header>
                  {crosses.map((code) => row(code, code))}
                  {custom.length > 0 && <Header>{t(GROUP_LABEL_KEYS.custom)}</Header>}
                  {custom.map((code) => row(code, `custom-${code}`))}
                </>
              ) : (
                <button
                  type="button"
                  onClick={() => setExpanded(true)}
                  className="px-2 py-2 text-left text-[12px] text-primary hover:underline"
                >
                  {t("pairs.more", { majors: moreMajors.length, crosses: crosses.length })}
                  {custom.length > 0 && t("pairs.moreCustom", { n: custom.length })}
                </button>
              )}
            </>
          )}
          <div className="my-2 border-t border-line" />
          {adding ? (
            <div className="flex gap-2">
              <input
                ref={customField}
                value={customText}
                onChange={(event) => setCustomText(event.target.value)}
                onKeyDown={onCustomKey}
                placeholder={t("pairs.customPlaceholder")}
                aria-label={t("pairs.addCustom")}
                className="h-8 min-w-0 flex-1 rounded-lg border border-line bg-surface px-3 text-fg uppercase outline-none placeholder:text-fg-muted placeholder:normal-case focus:border-primary"
              />
              <button
                type="button"
                disabled={customText.trim().length < 3}
                onClick={submitCustom}
                className="h-8 rounded-lg bg-primary px-3 font-semibold text-on-accent hover:brightness-95 disabled:cursor-not-allowed disabled:opacity-40"
              >
                {t("pairs.add")}
              </button>
            </div>
          ) : (
            <button
              type="button"
              onClick={openAddBox}
              className="rounded-md px-2 py-2 text-left text-[12px] text-fg-secondary hover:bg-hover"
            >
              {t("pairs.addCustom")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
