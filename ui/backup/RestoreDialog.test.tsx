import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

let listed: () => Promise<unknown> = async () => [];
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn((command: string) => (command === "list_backups" ? listed() : Promise.resolve(null))),
  revealItemInDir: vi.fn(async () => undefined),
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

afterEach(cleanup);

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
