import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const settings = new Map<string, string>();
let failReads = false;
vi.mock("../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => {
    if (failReads) throw "database is locked";
    return settings.get(key) ?? null;
  }),
  setSetting: vi.fn(async (key: string, value: string) => void settings.set(key, value)),
}));

// The build gives each sheet its own address; the test runner gives none.
vi.mock("@fontsource/poppins/400.css?url", () => ({ default: "/assets/poppins-400.css" }));
vi.mock("@fontsource/poppins/500.css?url", () => ({ default: "/assets/poppins-500.css" }));
vi.mock("@fontsource/poppins/600.css?url", () => ({ default: "/assets/poppins-600.css" }));
vi.mock("@fontsource/poppins/700.css?url", () => ({ default: "/assets/poppins-700.css" }));
vi.mock("@fontsource-variable/open-sans/wght.css?url", () => ({ default: "/assets/open-sans.css" }));

import {
  applyFontFamily,
  applyFontWeight,
  applyStoredAppearance,
  applyTheme,
  FONT_STACKS,
  isUiZoom,
} from "./appearance";

interface Call {
  url: string;
  body: unknown;
}
let calls: Call[] = [];

beforeEach(() => {
  settings.clear();
  failReads = false;
  calls = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, body: JSON.parse(String(init.body)) });
      return new Response("null", { status: 200, headers: { "content-type": "application/json" } });
    }),
  );
  const root = document.documentElement;
  root.removeAttribute("data-theme");
  root.removeAttribute("style");
  document.head.querySelectorAll("link").forEach((link) => link.remove());
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

const root = () => document.documentElement;
const zoomCalls = () => calls.filter((c) => c.url === `ipc/${encodeURIComponent("plugin:webview|set_webview_zoom")}`);
const finishSheets = (event: "load" | "error" = "load") =>
  document.head.querySelectorAll("link").forEach((link) => link.dispatchEvent(new Event(event)));
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("stored appearance at start", () => {
  it("applies theme, font, weight and zoom", async () => {
    settings.set("theme", "dark");
    settings.set("font_family", "arial");
    settings.set("font_weight", "thick");
    settings.set("ui_zoom", "1.25");
    await applyStoredAppearance();
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(root().style.getPropertyValue("--app-font")).toBe(FONT_STACKS.arial);
    expect(root().style.getPropertyValue("--app-text-stroke")).toBe("0.3px");
    expect(zoomCalls().map((c) => c.body)).toEqual([{ label: "main", value: 1.25 }]);
  });

  it("ignores invalid values the way each key says", async () => {
    settings.set("theme", "");
    settings.set("font_family", "Poppins");
    settings.set("font_weight", "bold");
    settings.set("ui_zoom", "1.5");
    await applyStoredAppearance();
    // Any stored theme text is written as it stands (and so forces light).
    expect(root().getAttribute("data-theme")).toBe("");
    expect(root().style.getPropertyValue("--app-font")).toBe("");
    expect(root().style.getPropertyValue("--app-text-stroke")).toBe("");
    expect(document.head.querySelectorAll("link")).toHaveLength(0);
    expect(zoomCalls().map((c) => c.body)).toEqual([{ label: "main", value: 1 }]);
  });

  it("with nothing stored follows the system, keeps Inter and still sets zoom 1", async () => {
    root().setAttribute("data-theme", "dark");
    await applyStoredAppearance();
    expect(root().hasAttribute("data-theme")).toBe(false);
    expect(root().style.getPropertyValue("--app-font")).toBe("");
    expect(zoomCalls().map((c) => c.body)).toEqual([{ label: "main", value: 1 }]);
  });

  it("sets no font for a stored inter", async () => {
    settings.set("font_family", "inter");
    await applyStoredAppearance();
    expect(root().style.getPropertyValue("--app-font")).toBe("");
  });

  it("applies nothing when the reads fail", async () => {
    failReads = true;
    root().setAttribute("data-theme", "light");
    await applyStoredAppearance();
    expect(root().getAttribute("data-theme")).toBe("light");
    expect(zoomCalls()).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith("Failed to load theme", "database is locked");
    expect(console.error).toHaveBeenCalledWith("Failed to load appearance", "database is locked");
  });
});

describe("appearance functions", () => {
  it("removes the theme attribute for system and writes any other value", () => {
    applyTheme("light");
    expect(root().getAttribute("data-theme")).toBe("light");
    applyTheme("system");
    expect(root().hasAttribute("data-theme")).toBe(false);
  });

  it("strokes text only for thick", () => {
    applyFontWeight("thick");
    expect(root().style.getPropertyValue("--app-text-stroke")).toBe("0.3px");
    applyFontWeight("normal");
    expect(root().style.getPropertyValue("--app-text-stroke")).toBe("0px");
  });

  it("loads the Poppins sheets once and sets the stack after they load", async () => {
    const first = applyFontFamily("poppins");
    expect(document.head.querySelectorAll("link[rel=stylesheet]")).toHaveLength(4);
    expect(root().style.getPropertyValue("--app-font")).toBe("");
    finishSheets();
    await first;
    expect(root().style.getPropertyValue("--app-font")).toBe(FONT_STACKS.poppins);
    await applyFontFamily("arial");
    await applyFontFamily("poppins");
    expect(document.head.querySelectorAll("link[rel=stylesheet]")).toHaveLength(4);
    expect(root().style.getPropertyValue("--app-font")).toBe(FONT_STACKS.poppins);
  });

  it("lets a later font win over one whose sheets arrive after it", async () => {
    const slow = applyFontFamily("openSans");
    await applyFontFamily("times");
    finishSheets();
    await slow;
    expect(root().style.getPropertyValue("--app-font")).toBe(FONT_STACKS.times);
  });

  it("keeps the font when a sheet fails to load", async () => {
    await applyFontFamily("courier");
    const failing = applyFontFamily("openSans");
    const href = document.head.querySelector("link")!.getAttribute("href");
    finishSheets("error");
    await expect(failing).rejects.toThrow(`Unable to preload CSS for ${href}`);
    expect(root().style.getPropertyValue("--app-font")).toBe(FONT_STACKS.courier);
    await flush();
  });

  it("accepts exactly the listed zooms", () => {
    expect(["0.9", "1", "1.1", "1.25"].every(isUiZoom)).toBe(true);
    expect(["1.0", "2", "1.5", "", "1.25 "].some(isUiZoom)).toBe(false);
  });
});
