import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

let listed: () => Promise<unknown> = async () => [];
// What the other commands answer; a rejected promise for a refusal.
let answers: Record<string, () => Promise<unknown>> = {};
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn((command: string) =>
    command === "list_backups" ? listed() : (answers[command]?.() ?? Promise.resolve(null)),
  ),
  revealItemInDir: vi.fn(async () => undefined),
}));
let language = "en";
vi.mock("../journal/db", () => ({
  getSetting: vi.fn(async (key: string) => (key === "language" ? language : null)),
  setSetting: vi.fn(async () => undefined),
  getDb: vi.fn(async () => {
    throw "no journal here";
  }),
}));

const { I18nProvider } = await import("../shell/i18n/i18n");
const { RestoreDialog } = await import("./RestoreDialog");

const backup = (name: string, compatible: boolean, createdAt: number) => ({
  path: `/b/${name}`,
  name,
  createdAt,
  version: compatible ? 7 : 8,
  compatible,
  summary: { trades: 2, screenshots: 1, candles: 0 },
});

async function open(list: () => Promise<unknown>) {
  listed = list;
  render(
    <I18nProvider>
      <RestoreDialog backupsDir="/b" onClose={() => undefined} />
    </I18nProvider>,
  );
  await screen.findByText(/Backup from another computer/);
  await screen.findByRole("button", { name: "Restore" });
  return screen.getByRole("button", { name: "Restore" }) as HTMLButtonElement;
}

afterEach(() => {
  cleanup();
  answers = {};
  language = "en";
});

describe("the restore dialog", () => {
  it("selects the newest backup this version can read", async () => {
    const restore = await open(async () => [backup("newer", false, 3000), backup("b", true, 2000), backup("a", true, 1000)]);
    const radios = await screen.findAllByRole("radio");
    expect(radios.map((radio) => radio.getAttribute("aria-checked"))).toEqual(["false", "true", "false"]);
    expect((radios[0] as HTMLButtonElement).disabled).toBe(true);
    expect(radios[0].textContent).toContain("Made by a newer version of Fern Quill");
    expect(radios[1].textContent).toContain("2 trades · 1 screenshot · 0 candles");
    expect(restore.disabled).toBe(false);
  });

  it.each([
    ["nothing it can read", async () => [backup("newer", false, 3000)], "Made by a newer version of Fern Quill — update the app to restore it"],
    ["no backups", async () => [], "No backups in Documents › Fern Quill Backups yet."],
    [
      "a list that fails",
      async () => {
        throw "Permission denied";
      },
      "Permission denied",
    ],
  ])("offers no restore with %s", async (_, list, text) => {
    const restore = await open(list);
    await screen.findByText(text);
    expect(screen.queryAllByRole("radio").filter((radio) => radio.getAttribute("aria-checked") === "true")).toEqual([]);
    expect(restore.disabled).toBe(true);
  });
});

describe("a restore that did not happen", () => {
  const refused = (code: string, message: string) => async () => {
    throw { code, message };
  };
  const cases: Array<[string, () => Promise<unknown>, string, string, string]> = [
    [
      "a row the journal's checks refuse",
      refused("damaged", "error returned from database: (code: 275) CHECK constraint failed: timeframe IN ('M1')"),
      "This backup is damaged and was not restored.",
      "Backup ini rusak dan tidak dipulihkan.",
      "(code: 275) CHECK constraint failed",
    ],
    [
      "a broken link between tables",
      refused("damaged", "error returned from database: (code: 787) FOREIGN KEY constraint failed"),
      "This backup is damaged and was not restored.",
      "Backup ini rusak dan tidak dipulihkan.",
      "(code: 787) FOREIGN KEY constraint failed",
    ],
    [
      "a malformed database",
      refused("damaged", "error returned from database: (code: 11) database disk image is malformed"),
      "This backup is damaged and was not restored.",
      "Backup ini rusak dan tidak dipulihkan.",
      "(code: 11) database disk image is malformed",
    ],
    [
      "a missing screenshot",
      refused("screenshotUnreadable", "Could not read a backup screenshot: screenshots/2025/gone.png: No such file or directory"),
      "A screenshot in this backup couldn’t be read, so nothing was restored.",
      "Sebuah screenshot di backup ini tidak bisa dibaca, jadi tidak ada yang dipulihkan.",
      "screenshots/2025/gone.png: No such file or directory",
    ],
    [
      "a kind this version does not know",
      refused("later", "Something a later version says"),
      "The backup couldn’t be restored. Nothing was changed.",
      "Backup tidak bisa dipulihkan. Tidak ada yang diubah.",
      "Something a later version says",
    ],
  ];
  for (const [lang, at] of [
    ["en", 2],
    ["id", 3],
  ] as const) {
    it.each(cases)(`words %s in ${lang}, the restore's own text only under the details`, async (...c) => {
      const [, answer, , , raw] = c;
      language = lang;
      answers = { prepare_backup: async () => "/b/safety", restore_backup: answer };
      listed = async () => [backup("a", true, 1000)];
      render(
        <I18nProvider>
          <RestoreDialog backupsDir="/b" onClose={() => undefined} />
        </I18nProvider>,
      );
      await screen.findAllByRole("radio");
      const restore = screen.getByRole("button", { name: lang === "en" ? "Restore" : "Pulihkan" });
      fireEvent.click(restore);
      const alert = await screen.findByTestId("restore-failure");
      expect(within(alert).getByText(c[at] as string).tagName).toBe("P");
      const details = alert.querySelector("details");
      expect(details?.textContent).toContain(raw);
      // Nowhere else in the dialog.
      const outside = [...document.body.querySelectorAll("*")].filter(
        (node) => !node.closest("details") && [...node.childNodes].some((child) => child.nodeType === 3 && child.textContent?.includes(raw)),
      );
      expect(outside).toEqual([]);
      expect(restore.hasAttribute("disabled")).toBe(false);
    });
  }

  it.each([
    ["en", "Restore", "Your current data couldn’t be backed up first, so nothing was restored."],
    ["id", "Pulihkan", "Data Anda saat ini tidak bisa di-backup lebih dulu, jadi tidak ada yang dipulihkan."],
  ])("words a safety backup that could not be made (%s), with its text only under the details", async (lang, confirm, words) => {
    const raw = "Could not create /b/x: Permission denied";
    language = lang;
    let restored = false;
    answers = {
      prepare_backup: async () => Promise.reject(raw),
      restore_backup: async () => {
        restored = true;
        return null;
      },
    };
    listed = async () => [backup("a", true, 1000)];
    render(
      <I18nProvider>
        <RestoreDialog backupsDir="/b" onClose={() => undefined} />
      </I18nProvider>,
    );
    await screen.findAllByRole("radio");
    fireEvent.click(screen.getByRole("button", { name: confirm }));
    const alert = await screen.findByTestId("restore-failure");
    expect(within(alert).getByText(words).tagName).toBe("P");
    expect(alert.querySelector("details")?.textContent).toContain(raw);
    expect(alert.textContent?.replace(alert.querySelector("details")?.textContent ?? "", "")).not.toContain(raw);
    expect(restored).toBe(false);
  });
});
