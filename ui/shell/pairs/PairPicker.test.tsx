import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The settings table, as the store sees it.
const settings = new Map<string, string>();
vi.mock("../../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => settings.get(key) ?? null),
  setSetting: vi.fn(async (key: string, value: string) => void settings.set(key, value)),
}));

import { I18nProvider } from "../i18n/i18n";
import { PairPicker } from "./PairPicker";
import { PairProvider, resetPairStartMark, usePair } from "./PairProvider";
import { PairSelect } from "./PairSelect";

function ActiveProbe() {
  const { active, ready, defaultSymbol, addCustom } = usePair();
  return (
    <div>
      <output data-testid="active">{ready ? active : "loading"}</output>
      <output data-testid="default">{defaultSymbol}</output>
      <button type="button" onClick={() => addCustom("XAUUSD.m")}>add catalogue code</button>
    </div>
  );
}

async function renderPicker() {
  render(
    <I18nProvider>
      <PairProvider>
        <PairPicker />
        <ActiveProbe />
      </PairProvider>
    </I18nProvider>,
  );
  await waitFor(() => expect(screen.getByTestId("active").textContent).not.toBe("loading"));
}

const openPanel = () => fireEvent.click(screen.getByRole("button", { name: /Active pair/ }));
const panel = () => screen.getByRole("listbox");
const optionCodes = () =>
  within(panel())
    .queryAllByRole("option")
    .map((option) => option.firstElementChild?.textContent);
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText(/Search pairs/), { target: { value: text } });

beforeEach(() => {
  settings.clear();
  resetPairStartMark();
});
afterEach(cleanup);

describe("PairPicker", () => {
  it("starts on XAUUSD with nothing stored", async () => {
    await renderPicker();
    expect(screen.getByTestId("active").textContent).toBe("XAUUSD");
    expect(screen.getByTestId("default").textContent).toBe("XAUUSD");
  });

  it("lists the seven yen pairs for jpy", async () => {
    await renderPicker();
    openPanel();
    search("jpy");
    expect(optionCodes()).toEqual(["USDJPY", "EURJPY", "GBPJPY", "AUDJPY", "NZDJPY", "CADJPY", "CHFJPY"]);
  });

  it("shows the no-match text for zzz and prefills the custom box", async () => {
    await renderPicker();
    openPanel();
    search("  zzz ");
    expect(within(panel()).getByText("No pair matches “zzz”. Add it as a custom symbol below.")).toBeTruthy();
    expect(optionCodes()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Add custom symbol…" }));
    const box = screen.getByRole("textbox", { name: "Add custom symbol…" }) as HTMLInputElement;
    expect(box.value).toBe("ZZZ");
    expect(document.activeElement).toBe(box);
  });

  it("does not prefill the custom box with a catalogue code", async () => {
    await renderPicker();
    openPanel();
    search("eurusd");
    fireEvent.click(screen.getByRole("button", { name: "Add custom symbol…" }));
    expect((screen.getByRole("textbox", { name: "Add custom symbol…" }) as HTMLInputElement).value).toBe("");
  });

  it("choosing a pair stores active_pair and recent_pairs and closes the panel", async () => {
    await renderPicker();
    for (const code of ["EURUSD", "GBPUSD", "XAUUSD", "EURUSD"]) {
      openPanel();
      search(code.toLowerCase());
      fireEvent.keyDown(screen.getByPlaceholderText(/Search pairs/), { key: "Enter" });
    }
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByTestId("active").textContent).toBe("EURUSD");
    await waitFor(() => expect(settings.get("recent_pairs")).toBe('["EURUSD","XAUUSD","GBPUSD"]'));
    expect(settings.get("active_pair")).toBe("EURUSD");

    openPanel();
    fireEvent.click(within(panel()).getByRole("option", { name: /All pairs/ }));
    await waitFor(() => expect(settings.get("active_pair")).toBe("ALL"));
    expect(settings.get("recent_pairs")).toBe('["EURUSD","XAUUSD","GBPUSD"]');
    expect(screen.getByTestId("default").textContent).toBe("EURUSD");
  });

  it("adds a custom symbol, keeps the list sorted and makes it active", async () => {
    settings.set("custom_pairs", '["US30"]');
    await renderPicker();
    openPanel();
    fireEvent.click(screen.getByRole("button", { name: "Add custom symbol…" }));
    const box = screen.getByRole("textbox", { name: "Add custom symbol…" });
    fireEvent.change(box, { target: { value: "a-" } });
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(box, { target: { value: " btc-usd " } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(settings.get("custom_pairs")).toBe('["BTCUSD","US30"]'));
    expect(settings.get("active_pair")).toBe("BTCUSD");
  });

  it("never stores a catalogue code as a custom pair", async () => {
    await renderPicker();
    fireEvent.click(screen.getByRole("button", { name: "add catalogue code" }));
    await act(async () => undefined);
    expect(settings.has("custom_pairs")).toBe(false);
  });

  it("Escape in the add box leaves the box only; Escape again closes the panel", async () => {
    await renderPicker();
    openPanel();
    fireEvent.click(screen.getByRole("button", { name: "Add custom symbol…" }));
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Add custom symbol…" }), { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Add custom symbol…" })).toBeNull();
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("shows metals and four majors collapsed, everything when expanded", async () => {
    settings.set("custom_pairs", '["US30"]');
    await renderPicker();
    openPanel();
    expect(optionCodes()).toEqual(["All pairs", "XAUUSD", "XAGUSD", "EURUSD", "GBPUSD", "USDJPY", "AUDUSD"]);
    fireEvent.click(within(panel()).getByRole("button", { name: "+ 3 more majors · 21 crosses · 1 custom" }));
    expect(optionCodes()).toHaveLength(1 + 30 + 1);
  });

  it("honours default_pair only on the first start after load", async () => {
    settings.set("active_pair", "EURUSD");
    settings.set("default_pair", "ALL");
    await renderPicker();
    expect(screen.getByTestId("active").textContent).toBe("ALL");
    expect(settings.get("active_pair")).toBe("EURUSD");
    cleanup();
    await renderPicker();
    expect(screen.getByTestId("active").textContent).toBe("EURUSD");
  });
});

describe("PairSelect", () => {
  it("groups the catalogue and shows a stored symbol outside it", async () => {
    settings.set("custom_pairs", '["US30"]');
    const onChange = vi.fn();
    render(
      <I18nProvider>
        <PairProvider>
          <PairSelect value="GER40" onChange={onChange} leading={[{ value: "ALL", label: "All pairs" }]} />
        </PairProvider>
      </I18nProvider>,
    );
    const select = (await screen.findByRole("combobox")) as HTMLSelectElement;
    await waitFor(() => expect(select.querySelector('optgroup[label="Custom"]')).not.toBeNull());
    const groups = [...select.querySelectorAll("optgroup")].map((g) => [g.label, g.children.length]);
    expect(groups).toEqual([["Metals", 2], ["Majors", 7], ["Crosses", 21], ["Custom", 2]]);
    expect(select.options[0].value).toBe("ALL");
    expect(select.querySelector('option[value="EURUSD"]')!.textContent).toBe("EURUSD — Euro / US Dollar");
    expect(select.value).toBe("GER40");
    fireEvent.change(select, { target: { value: "EURUSD" } });
    expect(onChange).toHaveBeenCalledWith("EURUSD");
  });

  it("usePair outside a provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<ActiveProbe />)).toThrow("usePair must be used inside <PairProvider>");
  });
});
