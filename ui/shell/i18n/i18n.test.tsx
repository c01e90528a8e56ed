import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const settings = new Map<string, string>();
let failRead = false;
vi.mock("../../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => {
    if (failRead) throw "unable to open database file";
    return settings.get(key) ?? null;
  }),
  setSetting: vi.fn(async (key: string, value: string) => void settings.set(key, value)),
}));

import { getSetting } from "../../journal/db";
import { currentLocale, I18nProvider, translate, useT } from "./i18n";
import { languageAtStart } from "./languageRead";

function Page() {
  const { t, tn, locale, setLocale } = useT();
  const [typed, setTyped] = useState("");
  return (
    <div>
      <p data-testid="text">{t("common.cancel")}</p>
      <p data-testid="plural">{tn("journal.wins", 2)}</p>
      <input aria-label="typed" value={typed} onChange={(e) => setTyped(e.target.value)} />
      <button type="button" onClick={() => setLocale(locale === "en" ? "id" : "en")}>switch</button>
    </div>
  );
}

beforeEach(() => {
  settings.clear();
  failRead = false;
  document.documentElement.lang = "en";
});
afterEach(cleanup);

describe("I18nProvider", () => {
  const starts: Array<[string | null, boolean, string, string]> = [
    ["id", false, "id", "Batal"],
    ["en", false, "en", "Cancel"],
    ["EN", false, "en", "Cancel"],
    ["fr", false, "en", "Cancel"],
    ["", false, "en", "Cancel"],
    [null, false, "en", "Cancel"],
    ["id", true, "en", "Cancel"],
  ];
  it.each(starts)("stored %j (read fails: %s) starts in %s", async (stored, fails, code, text) => {
    if (stored !== null) settings.set("language", stored);
    failRead = fails;
    render(
      <I18nProvider>
        <Page />
      </I18nProvider>,
    );
    expect((await screen.findByTestId("text")).textContent).toBe(text);
    expect(document.documentElement.lang).toBe(code);
    expect(currentLocale()).toBe(code);
  });

  it("switching language stores it and rebuilds everything below", async () => {
    render(
      <I18nProvider>
        <Page />
      </I18nProvider>,
    );
    fireEvent.change(await screen.findByLabelText("typed"), { target: { value: "draft" } });
    fireEvent.click(screen.getByRole("button", { name: "switch" }));
    expect(screen.getByTestId("text").textContent).toBe("Batal");
    expect(screen.getByTestId("plural").textContent).toBe("2 win");
    expect((screen.getByLabelText("typed") as HTMLInputElement).value).toBe("");
    expect(translate("common.cancel")).toBe("Batal");
    expect(document.documentElement.lang).toBe("id");
    await waitFor(() => expect(settings.get("language")).toBe("id"));
  });

  it("takes the language read the entry started, once; a later provider reads afresh", async () => {
    settings.set("language", "id");
    const reads = vi.mocked(getSetting);
    reads.mockClear();
    languageAtStart.start();
    // Stored afterwards: the provider must show what the start's read found.
    settings.set("language", "en");
    const first = render(
      <I18nProvider>
        <Page />
      </I18nProvider>,
    );
    expect((await screen.findByTestId("text")).textContent).toBe("Batal");
    expect(reads).toHaveBeenCalledTimes(1);
    first.unmount();
    render(
      <I18nProvider>
        <Page />
      </I18nProvider>,
    );
    expect((await screen.findByTestId("text")).textContent).toBe("Cancel");
    expect(reads).toHaveBeenCalledTimes(2);
  });

  it("useT outside the provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Page />)).toThrow("useT must be used inside <I18nProvider>");
  });
});
