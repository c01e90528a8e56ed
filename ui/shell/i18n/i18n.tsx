// The language provider: reads the `language` setting once, then hands every
// component the lookups of the chosen language.
import { createContext, Fragment, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { setSetting } from "../../journal/db";
import { languageAtStart } from "./languageRead";
import { lookupPlural, lookupText, setCurrentLocale, type Locale, type Vars } from "./lookup";

export {
  currentLocale,
  DICTIONARIES,
  LANGUAGES,
  LOCALE_TAGS,
  lookupText,
  PLATFORM_WORDS,
  translate,
  translatePlural,
  type Locale,
  type Vars,
} from "./lookup";

export interface I18nContextValue {
  locale: Locale;
  setLocale: (code: Locale) => void;
  t: (key: string, vars?: Vars) => string;
  tn: (key: string, n: number, vars?: Vars) => string;
}

const I18nContext = createContext<I18nContextValue | null>(null);

const isLocale = (value: unknown): value is Locale => value === "en" || value === "id";

function applyLocale(code: Locale): void {
  setCurrentLocale(code);
  document.documentElement.lang = code;
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale | null>(null);

  useEffect(() => {
    let live = true;
    languageAtStart.take().then(
      (stored) => (isLocale(stored) ? stored : "en"),
      // The database gate below reports a journal that cannot be opened.
      () => "en" as const,
    ).then((code) => {
      if (!live) return;
      applyLocale(code);
      setLocaleState(code);
    });
    return () => {
      live = false;
    };
  }, []);

  const setLocale = useCallback((code: Locale) => {
    applyLocale(code);
    setLocaleState(code);
    setSetting("language", code).catch((error) => console.error("Failed to save language", error));
  }, []);

  const value = useMemo<I18nContextValue | null>(
    () =>
      locale === null
        ? null
        : {
            locale,
            setLocale,
            t: (key, vars) => lookupText(locale, key, vars),
            tn: (key, n, vars) => lookupPlural(locale, key, n, vars),
          },
    [locale, setLocale],
  );

  if (value === null) return null;
  // Keyed by the locale: a change of language rebuilds everything below.
  return (
    <I18nContext.Provider value={value}>
      <Fragment key={value.locale}>{children}</Fragment>
    </I18nContext.Provider>
  );
}

export function useT(): I18nContextValue {
  const context = useContext(I18nContext);
  if (context === null) throw new Error("useT must be used inside <I18nProvider>");
  return context;
}

