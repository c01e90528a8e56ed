import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The settings table, as the store sees it; a key listed in `failing` cannot be read or written.
const settings = new Map<string, string>();
const failing = new Set<string>();
vi.mock("../../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => {
    if (failing.has(key)) throw new Error(`cannot read ${key}`);
    return settings.get(key) ?? null;
  }),
  setSetting: vi.fn(async (key: string, value: string) => {
    if (failing.has(key)) throw new Error(`cannot write ${key}`);
    settings.set(key, value);
  }),
}));
vi.mock("../bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge")>()),
  setWebviewZoom: vi.fn(async () => undefined),
}));

import { setSetting } from "../../journal/db";
import { I18nProvider } from "../i18n/i18n";
import { PairProvider, resetPairStartMark } from "../pairs/PairProvider";
import { DisplaySettingsCard } from "./DisplaySettingsCard";
import { readSessions, toggleSession, TradingSettingsCard } from "./TradingSettingsCard";

const written = () => vi.mocked(setSetting).mock.calls.map(([key, value]) => `${key}=${value}`);

async function showCards() {
  render(
    <I18nProvider>
      <PairProvider>
        <TradingSettingsCard />
        <DisplaySettingsCard />
      </PairProvider>
    </I18nProvider>,
  );
  await screen.findByText("Trading");
  await screen.findByText("Display");
}

const chip = (name: string) => within(screen.getByText("Active sessions").closest("[data-settings-row]") as HTMLElement).getByRole("button", { name });
const pressed = () => ["Asia", "London", "New York"].filter((name) => chip(name).getAttribute("aria-pressed") === "true");
const radio = (group: string, name: string) => within(screen.getByRole("radiogroup", { name: group })).getByRole("radio", { name });
const sample = (title: string) => (screen.getByText(title).closest("[data-settings-row]") as HTMLElement).querySelector("span")?.textContent;

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  settings.clear();
  failing.clear();
  resetPairStartMark();
  vi.mocked(setSetting).mockClear();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  errors.mockRestore();
});

describe("stored sessions", () => {
  const reads: Array<[string | null, string[] | null]> = [
    [null, []],
    ["[]", []],
    ['["NEW_YORK","ASIA"]', ["ASIA", "NEW_YORK"]],
    ['["TOKYO","LONDON",3,null]', ["LONDON"]],
    ['{"LONDON":true}', null],
    ['"LONDON"', null],
    ["not json", null],
  ];
  it.each(reads)("%j reads as %j", (stored, sessions) => {
    expect(readSessions(stored)).toEqual(sessions);
  });

  it("rebuilds the list in catalogue order on every toggle", () => {
    expect(toggleSession(["LONDON", "NEW_YORK"], "ASIA")).toEqual(["ASIA", "LONDON", "NEW_YORK"]);
    expect(toggleSession(["NEW_YORK", "LONDON"], "LONDON")).toEqual(["NEW_YORK"]);
    expect(toggleSession(["ASIA"], "ASIA")).toEqual([]);
  });
});

describe("trading card", () => {
  it("shows no session pressed when none is stored, and stores each toggle in catalogue order down to none", async () => {
    await showCards();
    expect(pressed()).toEqual([]);
    for (const name of ["New York", "Asia", "London"]) fireEvent.click(chip(name));
    expect(pressed()).toEqual(["Asia", "London", "New York"]);
    for (const name of ["Asia", "New York", "London"]) fireEvent.click(chip(name));
    expect(pressed()).toEqual([]);
    expect(written()).toEqual([
      'active_sessions=["NEW_YORK"]',
      'active_sessions=["ASIA","NEW_YORK"]',
      'active_sessions=["ASIA","LONDON","NEW_YORK"]',
      'active_sessions=["LONDON","NEW_YORK"]',
      'active_sessions=["LONDON"]',
      "active_sessions=[]",
    ]);
  });

  it("names the active pair in the first option, and all pairs by their words", async () => {
    settings.set("default_pair", "ALL");
    await showCards();
    const select = screen.getByRole("combobox", { name: "Default pair" }) as HTMLSelectElement;
    await waitFor(() => expect(select.options[0].textContent).toBe("Last used (All pairs)"));
    expect(select.value).toBe("ALL");
    fireEvent.change(select, { target: { value: "USDJPY" } });
    expect(select.value).toBe("USDJPY");
    expect(settings.get("default_pair")).toBe("USDJPY");
  });

  it("shows the starting values when the reads fail, and keeps a choice whose write fails", async () => {
    settings.set("default_timeframe", "D1");
    failing.add("active_sessions");
    await showCards();
    expect(radio("Default timeframe", "H1").getAttribute("aria-checked")).toBe("true");
    expect(pressed()).toEqual(["London", "New York"]);
    failing.add("default_timeframe");
    fireEvent.click(radio("Default timeframe", "M5"));
    expect(radio("Default timeframe", "M5").getAttribute("aria-checked")).toBe("true");
    await waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to save default_timeframe", expect.any(Error)));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("display card", () => {
  it("shows only values it can use, writing nothing until the trader chooses", async () => {
    settings.set("font_family", "comic");
    settings.set("ui_zoom", "1.5");
    settings.set("font_weight", "heavy");
    settings.set("theme", "sepia");
    await showCards();
    expect((screen.getByRole("combobox", { name: "Font" }) as HTMLSelectElement).value).toBe("inter");
    expect(radio("Text size", "Default").getAttribute("aria-checked")).toBe("true");
    expect(radio("Font weight", "Normal").getAttribute("aria-checked")).toBe("true");
    expect(within(screen.getByRole("radiogroup", { name: "Theme" })).queryAllByRole("radio", { checked: true })).toEqual([]);
    expect(written()).toEqual([]);
  });

  it("applies and stores each choice, also when another read failed", async () => {
    failing.add("font_family");
    await showCards();
    fireEvent.click(radio("Theme", "Dark"));
    fireEvent.click(radio("Font weight", "Thick"));
    fireEvent.click(radio("Text size", "Larger"));
    fireEvent.change(screen.getByRole("combobox", { name: "Font" }), { target: { value: "times" } });
    const root = document.documentElement;
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.style.getPropertyValue("--app-text-stroke")).toBe("0.3px");
    await waitFor(() => expect(root.style.getPropertyValue("--app-font")).toMatch(/^"Times New Roman"/));
    expect(written()).toEqual(["theme=dark", "font_weight=thick", "ui_zoom=1.25", "font_family=times"]);
    expect(settings.has("font_family")).toBe(false);
    await waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to save font_family", expect.any(Error)));
    expect((screen.getByRole("combobox", { name: "Font" }) as HTMLSelectElement).value).toBe("times");
    fireEvent.click(radio("Theme", "System"));
    expect(root.hasAttribute("data-theme")).toBe(false);
  });

  it("writes the samples in the language's conventions and rewrites them at once when it changes", async () => {
    await showCards();
    expect([sample("Number format"), sample("Date format"), sample("Time format")]).toEqual([
      "1,234.56",
      "Oct 23, 2026",
      "24-hour (13:00)",
    ]);
    fireEvent.change(screen.getByRole("combobox", { name: "Language" }), { target: { value: "id" } });
    await screen.findByText("Tampilan");
    expect([sample("Format angka"), sample("Format tanggal"), sample("Format jam")]).toEqual([
      "1.234,56",
      "23 Okt 2026",
      "24 jam (13:00)",
    ]);
    expect(screen.getByRole("combobox", { name: "Pair default" })).toBeTruthy();
    expect(settings.get("language")).toBe("id");
  });
});
