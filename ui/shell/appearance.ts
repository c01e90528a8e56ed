// Theme, font, text weight and zoom of the running interface.
import poppins400 from "@fontsource/poppins/400.css?url";
import poppins500 from "@fontsource/poppins/500.css?url";
import poppins600 from "@fontsource/poppins/600.css?url";
import poppins700 from "@fontsource/poppins/700.css?url";
import openSans from "@fontsource-variable/open-sans/wght.css?url";
import { setWebviewZoom } from "./bridge";
import { getSetting } from "../journal/db";

export const FONT_FAMILIES = ["inter", "arial", "times", "courier", "poppins", "openSans"] as const;
export type FontFamily = (typeof FONT_FAMILIES)[number];
export const FONT_WEIGHTS = ["normal", "thick"] as const;
export type FontWeight = (typeof FONT_WEIGHTS)[number];
export const UI_ZOOMS = ["0.9", "1", "1.1", "1.25"] as const;
export type UiZoom = (typeof UI_ZOOMS)[number];
export const THEMES = ["light", "dark", "system"] as const;

export const FONT_LABELS: Record<FontFamily, string> = {
  inter: "Inter",
  arial: "Arial",
  times: "Times New Roman",
  courier: "Courier New",
  poppins: "Poppins",
  openSans: "Open Sans",
};

// The system fonts fall back to their metric-compatible Liberation faces.
export const FONT_STACKS: Record<FontFamily, string> = {
  inter: '"Inter Variable", ui-sans-serif, system-ui, sans-serif',
  arial: 'Arial, Helvetica, "Liberation Sans", ui-sans-serif, sans-serif',
  times: '"Times New Roman", Times, "Liberation Serif", ui-serif, serif',
  courier: '"Courier New", Courier, "Liberation Mono", ui-monospace, monospace',
  poppins: "Poppins, ui-sans-serif, system-ui, sans-serif",
  openSans: '"Open Sans Variable", ui-sans-serif, system-ui, sans-serif',
};

export const FONT_LOADERS: Partial<Record<FontFamily, () => Promise<void>>> = {
  poppins: () => loadStyleSheets([poppins400, poppins500, poppins600, poppins700]),
  openSans: () => loadStyleSheets([openSans]),
};

const isOneOf = <T extends string>(list: readonly T[], value: unknown): value is T =>
  typeof value === "string" && (list as readonly string[]).includes(value);

export const isFontFamily = (value: unknown): value is FontFamily => isOneOf(FONT_FAMILIES, value);
export const isFontWeight = (value: unknown): value is FontWeight => isOneOf(FONT_WEIGHTS, value);
export const isUiZoom = (value: unknown): value is UiZoom => isOneOf(UI_ZOOMS, value);

/** Adds each sheet once; resolves when every newly added sheet has loaded. */
export function loadStyleSheets(hrefs: readonly string[]): Promise<void> {
  const loads: Promise<void>[] = [];
  for (const href of hrefs) {
    const present = [...document.head.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].some(
      (link) => link.getAttribute("href") === href,
    );
    if (present) continue;
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = href;
    loads.push(
      new Promise<void>((resolve, reject) => {
        link.onload = () => resolve();
        link.onerror = () => reject(new Error(`Unable to preload CSS for ${href}`));
      }),
    );
    document.head.appendChild(link);
  }
  return Promise.all(loads).then(() => undefined);
}

const root = (): HTMLElement => document.documentElement;

export function applyTheme(theme: string): void {
  if (theme === "system") root().removeAttribute("data-theme");
  else root().setAttribute("data-theme", theme);
}

// Each call takes a ticket; a font whose sheets arrive after a later choice is dropped.
let fontTicket = 0;

export async function applyFontFamily(font: FontFamily): Promise<void> {
  const ticket = ++fontTicket;
  await FONT_LOADERS[font]?.();
  if (ticket === fontTicket) root().style.setProperty("--app-font", FONT_STACKS[font]);
}

export function applyFontWeight(weight: string): void {
  root().style.setProperty("--app-text-stroke", weight === "thick" ? "0.3px" : "0px");
}

export async function applyUiZoom(zoom: string): Promise<void> {
  await setWebviewZoom(Number(zoom));
}

/** Applies the stored appearance at start-up; each read failure is only logged. */
export function applyStoredAppearance(): Promise<void> {
  const theme = getSetting("theme").then(
    (stored) => applyTheme(stored ?? "system"),
    (error) => console.error("Failed to load theme", error),
  );
  const rest = Promise.all([getSetting("font_family"), getSetting("ui_zoom"), getSetting("font_weight")]).then(
    async ([font, zoom, weight]) => {
      if (isFontWeight(weight)) applyFontWeight(weight);
      const pending: Promise<void>[] = [];
      if (isFontFamily(font) && font !== "inter") {
        pending.push(applyFontFamily(font).catch((error) => console.error("Failed to apply font", error)));
      }
      pending.push(
        applyUiZoom(isUiZoom(zoom) ? zoom : "1").catch((error) => console.error("Failed to apply zoom", error)),
      );
      await Promise.all(pending);
    },
    (error) => console.error("Failed to load appearance", error),
  );
  return Promise.all([theme, rest]).then(() => undefined);
}
