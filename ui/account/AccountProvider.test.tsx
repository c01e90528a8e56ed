import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../journal/db", () => ({
  getSetting: vi.fn(async () => null),
  setSetting: vi.fn(async () => undefined),
}));

const answers = new Map<string, Array<() => Promise<unknown>>>();
const calls: string[] = [];
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn((command: string) => {
    calls.push(command);
    const queue = answers.get(command) ?? [];
    return (queue.length > 1 ? queue.shift()! : queue[0] ?? (async () => null))();
  }),
  restartApp: vi.fn(() => new Promise(() => undefined)),
}));

import { I18nProvider } from "../shell/i18n/i18n";
import { AccountProvider } from "./AccountProvider";

const ACCOUNT = { id: "0".repeat(8) + "-0000-4000-8000-" + "0".repeat(12), email: "t@example.com", fullName: null };

function mount() {
  render(
    <I18nProvider>
      <AccountProvider>
        <p>the journal</p>
      </AccountProvider>
    </I18nProvider>,
  );
}

beforeEach(() => {
  answers.clear();
  calls.length = 0;
  answers.set("auth_session", [async () => ACCOUNT]);
});
afterEach(cleanup);

describe("claim of the journal after sign-in", () => {
  it("blocks the journal when the claim fails, and a retry that succeeds opens it", async () => {
    answers.set("local_data_claim", [
      async () => {
        throw "Permission denied";
      },
      async () => "same",
    ]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mount();
    await screen.findByRole("button", { name: "Try Again" });
    expect(screen.queryByText("the journal")).toBeNull();
    expect(screen.getByRole("button", { name: "Sign Out" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await screen.findByText("the journal");
    expect(calls.filter((c) => c === "local_data_claim")).toHaveLength(2);
  });

  it("signs out from the blocking screen", async () => {
    answers.set("local_data_claim", [
      async () => {
        throw "Permission denied";
      },
    ]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Sign Out" }));
    await screen.findByText("the journal");
    expect(calls).toContain("auth_sign_out");
  });

  it("shows the switching screen for another account's journal", async () => {
    answers.set("local_data_claim", [async () => "switch"]);
    mount();
    await screen.findByText("Opening this account’s journal…");
    expect(screen.getByText("Signed in as t@example.com")).toBeTruthy();
    await waitFor(() => expect(screen.queryByText("the journal")).toBeNull());
  });
});
