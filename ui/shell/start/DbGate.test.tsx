import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// The start found the journal in pieces: the native side refuses to open it.
const REFUSAL =
  "Could not switch account data: /home/t/.local/share/com.fernquill.journal/account-switch-steps holds no switch steps, and /home/t/.local/share/com.fernquill.journal holds part of a journal (the journal is split; it is not opened)";
let language = "en";
vi.mock("../../journal/db", () => ({
  getDb: vi.fn(async () => Promise.reject(new Error(REFUSAL))),
  getSetting: vi.fn(async () => language),
  setSetting: vi.fn(async () => undefined),
}));

import { en } from "../i18n/en";
import { id } from "../i18n/id";
import { I18nProvider } from "../i18n/i18n";
import { languageAtStart } from "../i18n/languageRead";
import { DbGate } from "./DbGate";

afterEach(cleanup);

describe("a journal the start found in pieces", () => {
  it.each([
    ["en", en],
    ["id", id],
  ] as const)("is refused in the page in the dictionary's words (%s), the raw text only in the details", async (code, dict) => {
    language = code;
    languageAtStart.start();
    render(
      <I18nProvider>
        <DbGate>
          <p>the journal</p>
        </DbGate>
      </I18nProvider>,
    );
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(dict["db.error.title"]);
    const reason = alert.querySelector("[data-db-error]");
    expect(reason?.getAttribute("data-db-error")).toBe("split");
    expect(reason?.textContent).toContain(dict["db.error.split"]);
    expect(reason?.textContent).not.toContain("account-switch-steps");
    expect(alert.querySelector("details pre")?.textContent).toContain(REFUSAL);
    expect(screen.queryByText("the journal")).toBeNull();
  });
});
