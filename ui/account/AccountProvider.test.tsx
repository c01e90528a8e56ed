import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../journal/db", () => ({
  getSetting: vi.fn(async () => null),
  setSetting: vi.fn(async () => undefined),
  dbTransaction: vi.fn(async (statements: unknown[]) => {
    calls.push("db_transaction");
    return statements.map(() => 0);
  }),
  replaceJournal: vi.fn(async () => {
    calls.push("db_transaction");
    const refusal = answers.get("db_transaction")?.[0];
    if (refusal) await refusal();
    (await import("../shell/journal")).noteJournalReplacedHere("made-journal");
    return "made-journal";
  }),
  getDb: vi.fn(async () => ({ execute: async (query: string) => calls.push(query) })),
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
import { resetJournalState } from "../shell/journal";
import { AccountProvider, useAccount } from "./AccountProvider";
import { sessionAtStart } from "./sessionRead";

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

const reload = vi.fn();
beforeEach(() => {
  answers.clear();
  calls.length = 0;
  answers.set("auth_session", [async () => ACCOUNT]);
  resetJournalState();
  sessionStorage.clear();
  reload.mockClear();
  vi.stubGlobal("location", { hash: "#/settings", reload });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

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

function Status() {
  const { status, account } = useAccount();
  return <p>{`${status} ${account?.email ?? ""}`.trim()}</p>;
}

describe("the session read at start", () => {
  it("is asked before the provider mounts, answered once, and asked afresh on a later mount", async () => {
    let answer!: (account: typeof ACCOUNT | null) => void;
    answers.set("auth_session", [() => new Promise((resolve) => (answer = resolve)), async () => null]);
    answers.set("local_data_claim", [async () => "same"]);
    sessionAtStart.start();
    sessionAtStart.start();
    expect(calls).toEqual(["auth_session"]);
    const view = render(
      <I18nProvider>
        <AccountProvider>
          <Status />
        </AccountProvider>
      </I18nProvider>,
    );
    answer(ACCOUNT);
    await screen.findByText("signedIn t@example.com");
    expect(calls.filter((c) => c === "auth_session")).toHaveLength(1);
    // A remount (a change of language rebuilds the tree) must not reuse the
    // answer of the start: the trader may have signed out since.
    view.unmount();
    mount();
    await waitFor(() => expect(calls.filter((c) => c === "auth_session")).toHaveLength(2));
    await screen.findByText("the journal");
  });

  it("that fails before the provider mounts leaves the trader signed out", async () => {
    answers.set("auth_session", [
      async () => {
        throw { code: "keychain", message: "locked" };
      },
    ]);
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    sessionAtStart.start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    render(
      <I18nProvider>
        <AccountProvider>
          <Status />
        </AccountProvider>
      </I18nProvider>,
    );
    await screen.findByText("signedOut");
    expect(logged).toHaveBeenCalledWith("Could not read the session", { code: "keychain", message: "locked" });
    expect(calls.filter((c) => c === "auth_session")).toHaveLength(1);
  });
});

function DeleteButton() {
  const { status, deleteAccount } = useAccount();
  return (
    <>
      <p>{status}</p>
      <button onClick={() => deleteAccount()}>delete</button>
    </>
  );
}

describe("deleting the account", () => {
  beforeEach(() => answers.set("local_data_claim", [async () => "same"]));

  function mountWithDelete() {
    render(
      <I18nProvider>
        <AccountProvider>
          <DeleteButton />
        </AccountProvider>
      </I18nProvider>,
    );
  }

  it("erases this computer's journal, forgets the account's local data, then starts again signed out", async () => {
    mountWithDelete();
    await screen.findByText("signedIn");
    fireEvent.click(screen.getByRole("button", { name: "delete" }));
    // The erase made the journal another one: the interface starts again, at sign-in.
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(location.hash).toBe("#/sign-in");
    const after = calls.slice(calls.indexOf("auth_delete_account"));
    expect(after).toEqual([
      "auth_delete_account",
      "db_transaction",
      "delete_api_key",
      "delete_api_key",
      "delete_api_key",
      "delete_api_key",
      "VACUUM",
      "local_data_forget",
    ]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps the owner marker and tells the trader when the erase fails, after the reload when it had emptied the journal", async () => {
    const failure = "Secret Service: Could not connect: No such file or directory";
    const told = "its journal on this computer could not be erased (Secret Service: Could not connect: No such file or directory)";
    answers.set("delete_api_key", [
      async () => {
        throw failure;
      },
    ]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mountWithDelete();
    await screen.findByText("signedIn");
    fireEvent.click(screen.getByRole("button", { name: "delete" }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(calls).not.toContain("local_data_forget");
    cleanup();
    // The page after the reload says it, once.
    answers.set("auth_session", [async () => null]);
    mountWithDelete();
    expect((await screen.findByRole("alert")).textContent).toContain(told);
    cleanup();
    mountWithDelete();
    await screen.findByText("signedOut");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("tells the trader in place when the erase changed nothing", async () => {
    answers.set("db_transaction", [
      async () => {
        throw "error returned from database: (code: 5) database is locked";
      },
    ]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mountWithDelete();
    await screen.findByText("signedIn");
    fireEvent.click(screen.getByRole("button", { name: "delete" }));
    await screen.findByText("signedOut");
    expect(reload).not.toHaveBeenCalled();
    expect(calls).not.toContain("local_data_forget");
    expect(screen.getByRole("alert").textContent).toContain("its journal on this computer could not be erased (error returned from database: (code: 5) database is locked)");
  });
});
