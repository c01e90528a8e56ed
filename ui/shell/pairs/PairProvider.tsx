// Keeps the active, recent and custom pairs in the settings table.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { getSetting, setSetting } from "../../journal/db";
import { DEFAULT_PAIR } from "./catalogue";
import { defaultSymbolOf, nextRecent, parsePairList, startPair, withCustom } from "./pairState";

export interface PairContextValue {
  active: string;
  recent: string[];
  custom: string[];
  ready: boolean;
  setActive: (code: string) => void;
  addCustom: (text: string) => string | undefined;
  defaultSymbol: string;
}

const PairContext = createContext<PairContextValue | null>(null);

// Only the first successful start after the interface loads honours `default_pair`.
let firstStartDone = false;

const logWrite = (key: string) => (error: unknown) => console.error(`Failed to save ${key}`, error);

export function PairProvider({ children }: { children: ReactNode }) {
  const [active, setActiveState] = useState(DEFAULT_PAIR);
  const [recent, setRecent] = useState<string[]>([]);
  const [custom, setCustom] = useState<string[]>([]);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let live = true;
    Promise.all(
      ["active_pair", "symbol", "recent_pairs", "custom_pairs", "default_pair"].map((key) => getSetting(key)),
    ).then(
      ([activePair, symbol, recentPairs, customPairs, defaultPair]) => {
        if (!live) return;
        const honourDefault = !firstStartDone;
        firstStartDone = true;
        setActiveState(startPair({ active_pair: activePair, symbol, default_pair: defaultPair }, honourDefault));
        setRecent(parsePairList(recentPairs));
        setCustom(parsePairList(customPairs));
        setReady(true);
      },
      (error) => {
        if (!live) return;
        console.error("Failed to load pair settings", error);
        setReady(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const setActive = useCallback(
    (code: string) => {
      const list = nextRecent(recent, code);
      setSetting("active_pair", code).catch(logWrite("active_pair"));
      setSetting("recent_pairs", JSON.stringify(list)).catch(logWrite("recent_pairs"));
      setActiveState(code);
      setRecent(list);
    },
    [recent],
  );

  const addCustom = useCallback(
    (text: string) => {
      const { code, list, changed } = withCustom(custom, text);
      if (changed) {
        setSetting("custom_pairs", JSON.stringify(list)).catch(logWrite("custom_pairs"));
        setCustom(list);
      }
      return code;
    },
    [custom],
  );

  const value = useMemo<PairContextValue>(
    () => ({ active, recent, custom, ready, setActive, addCustom, defaultSymbol: defaultSymbolOf(active, recent) }),
    [active, recent, custom, ready, setActive, addCustom],
  );

  return <PairContext.Provider value={value}>{children}</PairContext.Provider>;
}

export function usePair(): PairContextValue {
  const context = useContext(PairContext);
  if (context === null) throw new Error("usePair must be used inside <PairProvider>");
  return context;
}

/** For tests: behave as if the interface had just been loaded. */
export function resetPairStartMark(): void {
  firstStartDone = false;
}
