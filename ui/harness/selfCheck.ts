// Drives the harness from inside the page: a paste and a drop carrying a PNG
// file, then a save. The window host cannot be given an OS drag here, so the
// events are made in the page; the report line is what the window test reads.
import { getDb } from "../journal/db";
import { convertFileSrc } from "../shell/bridge";
import { translate } from "../shell/i18n/lookup";
import { screenshotsDir } from "../timeline/api";

export const selfCheckWanted = (): boolean =>
  location.protocol === "fernquill:" || new URLSearchParams(location.search).has("selfcheck");

// A 1 by 1 PNG.
const PNG = new Uint8Array([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,
  0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41,
  0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x02, 0x01, 0xe2, 0xf4, 0xe1, 0xb6, 0x00,
  0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
]);

async function until<T>(what: string, probe: () => T | null | undefined | false, ms = 10000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function transferOf(file: File): DataTransfer {
  const data = new DataTransfer();
  data.items.add(file);
  return data;
}

/** A paste event carrying the transfer; `constructed` tells whether the engine's own constructor took it. */
function pasteEvent(data: DataTransfer): { event: Event; constructed: boolean } {
  const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
  if (event.clipboardData) return { event, constructed: true };
  Object.defineProperty(event, "clipboardData", { value: data });
  return { event, constructed: false };
}

function dragEvent(type: string, data: DataTransfer): { event: Event; constructed: boolean } {
  const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
  if (event.dataTransfer) return { event, constructed: true };
  Object.defineProperty(event, "dataTransfer", { value: data });
  return { event, constructed: false };
}

const dialogText = () => document.querySelector("[role=dialog]")?.textContent ?? "";

export async function runSelfCheck(): Promise<void> {
  try {
    await until("the harness", () => document.body.dataset.harnessListening === "1");
    const report: Record<string, unknown> = { host: location.protocol };

    const pasted = pasteEvent(transferOf(new File([PNG], "image.png", { type: "image/png" })));
    window.dispatchEvent(pasted.event);
    report.pasteConstructed = pasted.constructed;
    report.pastePrevented = pasted.event.defaultPrevented;
    await until("the dialog of the pasted image", () => dialogText().includes(translate("upload.originNow")));

    const name = "XAUUSD_2024-05-06_13-45-00.png";
    const dropped = new File([PNG], name, { type: "image/png", lastModified: Date.UTC(2020, 0, 1) });
    const zone = await until("the drop area", () => document.querySelector("[data-upload-drop]"));
    const over = dragEvent("dragover", transferOf(dropped));
    zone.dispatchEvent(over.event);
    const drop = dragEvent("drop", transferOf(dropped));
    zone.dispatchEvent(drop.event);
    report.dropConstructed = drop.constructed;
    await until("the detected pair", () => document.querySelector("[data-upload-detected]"));
    if (!dialogText().includes(translate("upload.originFileName"))) throw new Error("the file-name origin is not shown");

    (await until("the save button", () => document.querySelector<HTMLButtonElement>("[data-upload-save]:not(:disabled)"))).click();
    const saved = await until("the saved id", () => document.getElementById("saved")?.textContent);
    const id = Number(saved.split(" ")[0]);
    const db = await getDb();
    const rows = await db.select<{ file_path: string; symbol: string }[]>("SELECT file_path, symbol FROM screenshots WHERE id = $1", [id]);
    const row = rows[0];
    if (!row || !row.file_path.startsWith("2024/05/") || row.symbol !== "XAUUSD") throw new Error(`unexpected row ${JSON.stringify(row)}`);
    // As an image, the way the viewer shows it (the policy lets no fetch reach the file scheme).
    const image = new Image();
    image.src = convertFileSrc(`${await screenshotsDir()}/${row.file_path}`);
    await image.decode().catch(() => {
      throw new Error(`the stored file ${row.file_path} does not load as an image`);
    });
    if (image.naturalWidth !== 1) throw new Error(`the stored image is ${image.naturalWidth} pixels wide`);
    report.filePath = row.file_path;
    console.log(`HARNESS SELF-CHECK OK ${JSON.stringify(report)}`);
  } catch (error) {
    const dialog = document.querySelector("[role=dialog]");
    const seen = dialog ? `dialog: ${dialogText().slice(0, 300)}` : "no dialog";
    console.log(`HARNESS SELF-CHECK FAILED ${error instanceof Error ? error.message : String(error)} (${seen})`);
  }
}
