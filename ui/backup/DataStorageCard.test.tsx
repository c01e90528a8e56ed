import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// The card over a native side that answers its storage figures.
let dataDir = "";
const backupsDir = "/home/kim/Documents/Fern Quill Backups";
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string) =>
    command === "storage_info" ? { dataDir, screenshotsBytes: 0, databaseBytes: 0, backupsDir } : null,
  ),
  revealItemInDir: vi.fn(async () => undefined),
}));
vi.mock("../journal/db", () => ({
  getDb: async () => ({ select: async () => [{ screenshots: 0, trades: 0, candles: 0 }] }),
  getSetting: async () => null,
  setSetting: async () => undefined,
}));
vi.mock("../account/AccountProvider", () => ({ useAccount: () => ({ account: null }) }));

const { I18nProvider } = await import("../shell/i18n/i18n");
const { DataStorageCard } = await import("./DataStorageCard");
const { storageLocationText } = await import("./storage");

afterEach(cleanup);

describe("the storage location", () => {
  it.each([
    ["/home/kim/.local/share/com.fernquill.journal", ".local › share › com.fernquill.journal"],
    ["/home/kim/journals/com.fernquill.journal", "journals › com.fernquill.journal"],
    ["/mnt/data/xdg/com.fernquill.journal", "/mnt/data/xdg/com.fernquill.journal"],
    // Only a folder inside the home folder is named from it.
    ["/home/kimberly/com.fernquill.journal", "/home/kimberly/com.fernquill.journal"],
  ])("of %s reads %s", (folder, text) => {
    expect(storageLocationText({ dataDir: folder, backupsDir })).toBe(text);
  });

  it("is the folder the native side reports, not the usual one", async () => {
    dataDir = "/mnt/data/xdg/com.fernquill.journal";
    render(
      <I18nProvider>
        <DataStorageCard />
      </I18nProvider>,
    );
    await screen.findByText("/mnt/data/xdg/com.fernquill.journal — stays on this computer unless you connect a cloud AI");
    expect(screen.queryByText(/\.local › share/)).toBeNull();
  });
});
