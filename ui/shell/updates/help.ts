// Documentation pages of the product site, by route and language.
import { invoke } from "../bridge";
import { currentLocale, type Locale } from "../i18n/i18n";

export const DOCS_PAGES: ReadonlyArray<readonly [prefix: string, page: string]> = [
  ["/journal/new", "journal/log-trade"],
  ["/journal/", "journal/log-trade"],
  ["/journal", "journal/journal"],
  ["/timeline", "timeline/add-screenshots"],
  ["/ai", "analysis/ai-analysis"],
  ["/patterns", "analysis/similar-patterns"],
  ["/rules", "rules/rules"],
  ["/market-data", "market-data/import"],
  ["/settings", "settings/overview"],
  ["/welcome", "getting-started/first-run-setup"],
  ["/sign-in", "getting-started/account"],
  ["/sign-up", "getting-started/account"],
  ["/verify", "troubleshooting/sign-in"],
  ["/forgot-password", "getting-started/account"],
  ["/reset-password", "getting-started/account"],
];

export const WHATS_NEW_PAGE = "settings/whats-new";

export function helpPageForRoute(pathname: string): string {
  if (pathname === "/") return "dashboard/dashboard";
  for (const [prefix, page] of DOCS_PAGES) {
    const withSlash = prefix.endsWith("/") ? prefix : `${prefix}/`;
    if (pathname === prefix || pathname.startsWith(withSlash)) return page;
  }
  return "";
}

export function docsPath(page: string, locale: Locale = currentLocale()): string {
  const path = page === "" ? "docs" : `docs/${page}`;
  return locale === "id" ? `id/${path}` : path;
}

export const localizedPath = (page: string, locale: Locale = currentLocale()): string =>
  locale === "id" ? `id/${page}` : page;

export const openDocs = (page = ""): Promise<unknown> => invoke("help_open", { path: docsPath(page) });

export const openHelpPage = (page: string): Promise<unknown> => invoke("help_open", { path: localizedPath(page) });
