// Screenshots through the browser host, on the harness page (ui/harness): a
// dropped file is stored with its row and tags, a failed row batch leaves no
// file behind, the viewer zooms and lets unhandled keys reach the page, and
// the picker hands back what was chosen.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { dataDir, invokeInPage, serveBinary, startServe } from "./support/serve.mjs";
import { PAGE_WAIT_MS } from "./support/startup.mjs";

const DB = "sqlite:fernquill.db";
const FILE_NAME = "XAUUSD_2024-05-06_13-45-00.png";
// Built beside the product's browser host by tests/CMakeLists.txt.
const harnessBinary = process.env.FERNQUILL_HARNESS_SERVE ?? path.join(path.dirname(serveBinary), "fq-harness-serve");

/** Drops a canvas-drawn PNG of the given size and name on the element. */
async function dropPng(page, selector, name, width = 640, height = 360) {
  const transfer = await page.evaluateHandle(
    async ([name, width, height]) => {
      const canvas = document.createElement("canvas");
      Object.assign(canvas, { width, height });
      const g = canvas.getContext("2d");
      g.fillStyle = "#1e3a8a";
      g.fillRect(0, 0, width, height);
      g.fillStyle = "#facc15";
      g.fillRect(width / 4, height / 4, width / 2, height / 2);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
      const data = new DataTransfer();
      data.items.add(new File([blob], name, { type: "image/png", lastModified: Date.UTC(2020, 0, 1) }));
      window.__lastDropBytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
      return data;
    },
    [name, width, height],
  );
  await page.dispatchEvent(selector, "dragover", { dataTransfer: transfer });
  await page.dispatchEvent(selector, "drop", { dataTransfer: transfer });
  return Buffer.from(await page.evaluate(() => window.__lastDropBytes));
}

const select = async (page, query, values = []) => {
  const answer = await invokeInPage(page, "plugin:sql|select", { db: DB, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
  return answer.value;
};

function screenshotFiles(home) {
  const root = path.join(dataDir(home), "screenshots");
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true })
    .map((entry) => entry.split(path.sep).join("/"))
    .filter((entry) => /\.(png|jpg)$/.test(entry));
}

describe("screenshots", { timeout: 120000 }, () => {
  let browser, serve, page, savedId;

  before(async () => {
    assert.ok(existsSync(harnessBinary), `${harnessBinary} is missing: build the fq-harness-serve target first`);
    browser = await launchBrowser();
    serve = await startServe({ binary: harnessBinary });
    // A fixed zone: the file name's UTC 13:45 is 20:45 in Jakarta.
    const context = await browser.newContext({ timezoneId: "Asia/Jakarta", viewport: { width: 1280, height: 860 } });
    // As every page of the app waits (see openApp).
    context.setDefaultTimeout(PAGE_WAIT_MS);
    page = await context.newPage();
    await page.goto(serve.url);
    await page.waitForSelector("#open-upload");
  });

  after(async () => {
    await browser?.close();
    await serve?.stop();
  });

  it("stores a dropped chart under the chart's month with its row and tags", async () => {
    await page.click("#open-upload");
    await page.getByText("Paste a chart with", { exact: false }).waitFor();
    const bytes = await dropPng(page, "[data-upload-drop]", FILE_NAME);

    const dialog = page.getByRole("dialog");
    await dialog.getByText("Chart time read from the file name").waitFor();
    await dialog.getByText(`Detected from file name · ${FILE_NAME}`).waitFor();
    assert.equal(await dialog.locator("select").first().inputValue(), "XAUUSD");
    assert.equal(await page.inputValue("input[name=chart-date]"), "05/06/2024");
    assert.equal(await page.inputValue("input[name=chart-time]"), "20:45");

    await dialog.getByRole("button", { name: "+ Tag" }).click();
    await page.fill("input[name=tag-name]", "HTF uptrend");
    await page.press("input[name=tag-name]", "Enter");
    await dialog.getByRole("button", { name: "+ Tag" }).click();
    await page.fill("input[name=tag-name]", "htf UPTREND");
    await page.press("input[name=tag-name]", "Enter"); // the same tag in other letters: refused
    await page.fill("textarea[name=note]", "  range break  ");
    await page.click("[data-upload-save]");

    await page.waitForFunction(() => document.getElementById("saved")?.textContent !== "");
    const [id, symbol] = (await page.textContent("#saved")).split(" ");
    savedId = Number(id);
    assert.equal(symbol, "XAUUSD");
    assert.equal(await page.getByRole("dialog").count(), 0);

    const files = screenshotFiles(serve.home);
    assert.equal(files.length, 1);
    assert.match(files[0], /^2024\/05\/\d{19}\.png$/);
    assert.deepEqual(readFileSync(path.join(dataDir(serve.home), "screenshots", files[0])), bytes);

    const rows = await select(page, "SELECT file_path, chart_time, timeframe, symbol, source, note FROM screenshots WHERE id = $1", [savedId]);
    assert.deepEqual(rows, [
      { file_path: files[0], chart_time: "2024-05-06T20:45", timeframe: "H1", symbol: "XAUUSD", source: "TradingView", note: "range break" },
    ]);
    const tags = await select(page, "SELECT t.name FROM screenshot_tags st JOIN tags t ON t.id = st.tag_id WHERE st.screenshot_id = $1", [savedId]);
    assert.deepEqual(tags, [{ name: "HTF uptrend" }]);
  });

  it("refuses paths whose names hold a NUL, and every file they aimed at survives", async () => {
    const data = dataDir(serve.home);
    const precious = path.join(serve.home, "Documents", "precious.txt");
    mkdirSync(path.dirname(precious), { recursive: true });
    writeFileSync(precious, "precious");
    const [saved] = screenshotFiles(serve.home);
    for (const hostile of ["..\u0000/fernquill.db", "..\u0000/..\u0000/..\u0000/..\u0000/Documents/precious.txt", `${saved}\u0000`]) {
      const answer = await invokeInPage(page, "delete_screenshot", { path: hostile });
      assert.deepEqual(answer, { ok: false, status: 400, value: `invalid screenshot path: ${hostile}` });
    }
    assert.ok(existsSync(path.join(data, "fernquill.db")));
    assert.ok(existsSync(path.join(data, "screenshots", saved)));
    assert.equal(readFileSync(precious, "utf8"), "precious");
  });

  it("leaves no file behind when the row's batch fails, and keeps the dialog open with the error", async () => {
    const trigger = await invokeInPage(page, "plugin:sql|execute", {
      db: DB,
      query: "CREATE TRIGGER refuse_screenshots BEFORE INSERT ON screenshots BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
      values: [],
    });
    assert.equal(trigger.ok, true, JSON.stringify(trigger.value));
    try {
      await page.click("#open-upload");
      await dropPng(page, "[data-upload-drop]", "EURUSD_2024-05-07_08-00-00.png");
      await page.getByText("Detected from file name", { exact: false }).waitFor();
      await page.click("[data-upload-save]");
      const error = page.locator("[data-upload-error]");
      await error.waitFor();
      assert.match(await error.textContent(), /forced failure/);
      assert.equal(await page.getByRole("dialog").count(), 1);
      assert.equal(await page.isEnabled("[data-upload-save]"), true);
      assert.equal(screenshotFiles(serve.home).length, 1);
      const count = await select(page, "SELECT COUNT(*) AS n FROM screenshots");
      assert.deepEqual(count, [{ n: 1 }]);
      await page.getByRole("button", { name: "Cancel" }).click();
    } finally {
      await invokeInPage(page, "plugin:sql|execute", { db: DB, query: "DROP TRIGGER refuse_screenshots", values: [] });
    }
  });

  it("refuses a file whose bytes are not an image as it arrives, naming it", async () => {
    await page.click("#open-upload");
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(new File(["<html>not a chart</html>"], "XAUUSD_2024-05-08_09-00-00.png", { type: "image/png" }));
      return data;
    });
    await page.dispatchEvent("[data-upload-drop]", "drop", { dataTransfer: transfer });
    const error = page.locator("[data-upload-error]");
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      "Not a PNG or JPG image: XAUUSD_2024-05-08_09-00-00.png. Only PNG or JPG images are supported.",
    );
    assert.equal(await page.isEnabled("[data-upload-save]"), false);
    assert.equal(await page.getByRole("dialog").locator("img").count(), 0, "no broken preview");
    // A real image in its place can be saved again.
    await dropPng(page, "[data-upload-drop]", "XAUUSD_2024-05-08_09-00-00.png");
    await page.getByRole("dialog").locator("img").waitFor();
    assert.equal(await error.count(), 0);
    assert.equal(await page.isEnabled("[data-upload-save]"), true);
    await page.getByRole("button", { name: "Cancel" }).click();
  });

  it("opens the saved screenshot in the viewer, zooms by wheel and double-click, and passes unhandled keys on", async () => {
    const keysBefore = (await page.textContent("#page-keys")).split(" ").filter(Boolean).length;
    await page.click(`[data-view="${savedId}"]`);
    const viewer = page.locator("[data-image-viewer]");
    await viewer.waitFor();
    const figure = viewer.locator("[data-viewer-zoom]");
    await page.waitForFunction(() => document.querySelector("[data-image-viewer] img")?.complete);
    assert.equal(await figure.textContent(), "Fit");

    const stage = await viewer.locator("[data-viewer-stage]").boundingBox();
    const centre = { x: stage.x + stage.width / 2, y: stage.y + stage.height / 2 };
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel(0, -300);
    await page.waitForFunction(() => document.querySelector("[data-viewer-zoom]")?.textContent?.endsWith("%"));
    assert.ok(Number.parseInt(await figure.textContent(), 10) > 100);

    await page.mouse.dblclick(centre.x, centre.y);
    await page.waitForFunction(() => document.querySelector("[data-viewer-zoom]")?.textContent === "Fit");
    await page.mouse.dblclick(centre.x, centre.y);
    // The 640-pixel image is shown at its natural size: a fit of 100 %, so 2x reads 200 %.
    await page.waitForFunction(() => document.querySelector("[data-viewer-zoom]")?.textContent === "200%");
    const transform = await viewer.locator("img").evaluate((img) => img.style.transform);
    assert.match(transform, /scale\(2\)/);

    await page.keyboard.press("0");
    await page.keyboard.press("ArrowLeft"); // one screenshot: no previous, so the page hears it
    await page.keyboard.press("=");
    assert.equal(await figure.textContent(), "125%");
    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
    assert.deepEqual((await page.textContent("#page-keys")).split(" ").filter(Boolean).slice(keysBefore), ["ArrowLeft"]);
  });

  it("lets the picker hand back the chosen screenshots", async () => {
    await page.click("#open-picker");
    const tile = page.locator(`[data-shot-id="${savedId}"]`);
    await tile.waitFor();
    await tile.click();
    await page.getByRole("button", { name: "Add 1 to trade" }).click();
    assert.equal(await page.textContent("#picked"), String(savedId));
  });

  it("passes the in-page paste and drop check that the window test runs", async () => {
    const report = page.waitForEvent("console", { predicate: (message) => message.text().startsWith("HARNESS SELF-CHECK") });
    await page.goto(`${serve.url}?selfcheck=1`);
    const line = (await report).text();
    assert.match(line, /^HARNESS SELF-CHECK OK /);
    assert.equal(JSON.parse(line.slice("HARNESS SELF-CHECK OK ".length)).pasteConstructed, true);
  });
});
