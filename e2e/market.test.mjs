// The market data page in the browser host, signed in against the development
// account server: an MT5 export dropped on the page is previewed and imported,
// a re-import adds nothing, a zone change re-times the stored candles of any
// date (and changes nothing when it fails part-way or two candles would meet),
// and the coverage reads by the key.
import { before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { appSession } from "./support/app-session.mjs";
import { barTimes, mt5DateTime, mt5Rows, mt5Text, utf16le } from "./support/mt5-files.mjs";
import { UPSERT_SETTING, select, sql } from "./support/journal-sql.mjs";

const EMAIL = "candles@example.com";
const PASSWORD = "goldbug2026";

/** Drops a file with these bytes and this name anywhere on the page. */
async function dropFile(page, name, bytes, type = "") {
  await page.evaluate(
    ([name, data, type]) => {
      const raw = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([raw], name, { type }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    [name, Buffer.from(bytes).toString("base64"), type],
  );
}

// Four H1 weeks from Monday March 11, 2024: the first three lie where the US
// and EU clocks differ (US moved on March 10, EU on March 31).
const H1_FILE = utf16le(mt5Text(mt5Rows({ seed: 11, from: "2024-03-11", weeks: 4, timeframe: "H1", metals: true })));
const ROWS = 4 * 5 * 23; // metals open an hour after midnight
// The same weeks of a currency pair, open around the clock.
const EURUSD_H1 = utf16le(mt5Text(mt5Rows({ seed: 12, from: "2024-03-11", weeks: 4, timeframe: "H1" })));

const indonesian = (key) => {
  const match = new RegExp(`"${key.replace(/\./g, "\\.")}": "([^"]*)"`).exec(readFileSync(new URL("../ui/shell/i18n/id.ts", import.meta.url), "utf8"));
  return match[1];
};

describe("market data", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true });
  let page;

  before(async () => {
    page = app.page;
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await sql(page, UPSERT_SETTING, ["onboarding_done", "true"]);
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Full name").fill("Candle Trader");
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("checkbox").check({ force: true });
    await page.getByRole("button", { name: "Create Account" }).click();
    await page.getByLabel("Digit 1").fill(await app.accounts.nextCode(EMAIL));
    await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
  });

  beforeEach(async () => {
    // First, so that a trigger a failed test left cannot stop the rest.
    await sql(page, "DROP TRIGGER IF EXISTS fail_part_way");
    await sql(page, "DELETE FROM candles");
    await sql(page, "DELETE FROM candle_imports");
    await sql(page, UPSERT_SETTING, ["broker_timezone", "us-dst"]);
    await sql(page, UPSERT_SETTING, ["language", "en"]);
    // A fresh page: nothing of the last test stays on screen.
    await page.goto(`${page.url().split("#")[0]}#/market-data`);
    await page.reload();
    await page.getByRole("heading", { name: "Market Data" }).waitFor();
  });

  async function importFile(expectedButton) {
    await dropFile(page, "XAUUSD_H1_2024.csv", H1_FILE);
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "Import OHLC Data" }).waitFor();
    const button = dialog.getByTestId("import-candles");
    await button.filter({ hasText: expectedButton }).waitFor();
    return { dialog, button };
  }

  it("previews a dropped UTF-16LE export, imports it and shows its coverage; a re-import adds nothing", async () => {
    const { dialog, button } = await importFile(`Import ${ROWS} candles`);
    const chips = await dialog.getByTestId("import-chips").textContent();
    assert.match(chips, /Pair: XAUUSD \(from file name\)/);
    assert.match(chips, /Timeframe: H1 \(from file name\)/);
    assert.match(chips, new RegExp(`${ROWS} rows`));
    assert.match(await dialog.getByTestId("import-summary").textContent(), /No gaps found in this file/);
    await button.click();
    await page.getByTestId("market-message").filter({ hasText: `Imported ${ROWS} new candles (${ROWS} in the file) for XAUUSD H1.` }).waitFor();
    await page.getByTestId("coverage-row").filter({ hasText: "H1" }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);

    const again = await importFile(`Update ${ROWS} candles`);
    await again.dialog.getByText("No new candles — existing ones will be refreshed").waitFor();
    await again.button.click();
    await page.getByTestId("market-message").filter({ hasText: `Imported 0 new candles (${ROWS} in the file)` }).waitFor();
    const imports = await select(page, "SELECT rows, added FROM candle_imports ORDER BY id");
    assert.deepEqual(imports, [{ rows: ROWS, added: ROWS }, { rows: ROWS, added: 0 }]);
    assert.equal((await select(page, "SELECT COUNT(*) AS n FROM candles"))[0].n, ROWS);
  });

  it("stays open, starts no second import while one runs and turns a second file away in words", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let batches = 0;
    await page.route("**/ipc/db_transaction", async (route) => {
      batches += 1;
      await held;
      await route.continue();
    });
    try {
      const { dialog, button } = await importFile(`Import ${ROWS} candles`);
      await button.click();
      await button.filter({ hasText: /Importing… \d+%/ }).waitFor();
      await page.keyboard.press("Escape");
      await page.mouse.click(5, 5); // the backdrop
      await button.click({ force: true });
      assert.equal(await dialog.count(), 1);
      assert.equal(await button.isDisabled(), true);
      assert.equal(await dialog.getByRole("button", { name: "Cancel" }).isDisabled(), true);
      assert.equal(batches, 1);
      // A second file dropped meanwhile is not opened, and the dialog says so.
      await dropFile(page, "EURUSD_H1_2024.csv", EURUSD_H1);
      await dialog
        .getByText("EURUSD_H1_2024.csv was not opened: an import is running. Drop it again once this one has finished.")
        .waitFor();
      await dialog.getByText(/^XAUUSD_H1_2024\.csv · /).waitFor();
      await button.filter({ hasText: /Importing… \d+%/ }).waitFor();
      release();
      await page.getByTestId("market-message").filter({ hasText: `Imported ${ROWS} new candles (${ROWS} in the file) for XAUUSD H1.` }).waitFor();
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.deepEqual(await select(page, "SELECT symbol, COUNT(*) AS n FROM candle_imports GROUP BY symbol"), [{ symbol: "XAUUSD", n: 1 }]);
      assert.deepEqual(await select(page, "SELECT DISTINCT symbol FROM candles"), [{ symbol: "XAUUSD" }]);
    } finally {
      release();
      await page.unroute("**/ipc/db_transaction");
    }
  });

  it("holds a file dropped during a zone change until the candles are re-timed, then imports it on the new zone", async () => {
    const { button } = await importFile(`Import ${ROWS} candles`);
    await button.click();
    await page.getByTestId("market-message").filter({ hasText: "Imported" }).waitFor();
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/ipc/db_transaction", async (route) => {
      await held;
      // Once the test has ended the page may be gone.
      await route.continue().catch(() => undefined);
    });
    try {
      await page.getByTestId("broker-zone").selectOption("eu-dst");
      await page.getByTestId("zone-converting").waitFor();
      await dropFile(page, "EURUSD_H1_2024.csv", EURUSD_H1);
      const dialog = page.getByRole("dialog");
      await dialog.getByTestId("import-busy").filter({ hasText: "Re-timing your saved candles…" }).waitFor();
      assert.equal(await dialog.getByTestId("import-candles").isDisabled(), true);
      release();
      const eurusd = dialog.getByTestId("import-candles").filter({ hasText: "Import 480 candles" });
      await eurusd.waitFor();
      await eurusd.click();
      await page.getByTestId("market-message").filter({ hasText: "Imported 480 new candles (480 in the file) for EURUSD H1." }).waitFor();
    } finally {
      release();
      await page.unroute("**/ipc/db_transaction");
    }
    // Broker Monday 00:00 is 22:00 UTC on Sunday on Athens time; on the old US rule it was 21:00.
    assert.deepEqual(await select(page, "SELECT MIN(ts) AS first FROM candles WHERE symbol = 'EURUSD'"), [
      { first: Date.UTC(2024, 2, 10, 22) / 1000 },
    ]);
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "eu-dst" }]);
  });

  it("keeps only the commits before a failed one, and the retry counts only the candles still missing", async () => {
    // Nine January weeks of M5 bars: four commits, on New York standard time (broker = UTC + 2).
    const file = utf16le(mt5Text(mt5Rows({ seed: 13, from: "2024-01-08", weeks: 9, timeframe: "M5" })));
    const ts = [...barTimes({ from: "2024-01-08", weeks: 9, timeframe: "M5" })].map((wall) => wall / 1000 - 7200);
    assert.equal(ts.length, 12_960);
    // The second commit, rows 4,000 to 7,999, is refused.
    await sql(
      page,
      `CREATE TRIGGER fail_part_way BEFORE INSERT ON candles WHEN NEW.ts BETWEEN ${ts[4000]} AND ${ts[7999]} BEGIN SELECT RAISE(ABORT, 'injected failure'); END`,
    );
    await dropFile(page, "EURUSD_M5_2024.csv", file);
    const dialog = page.getByRole("dialog");
    const button = dialog.getByTestId("import-candles");
    await button.filter({ hasText: "Import 12,960 candles" }).click();
    await dialog.getByRole("alert").filter({ hasText: "injected failure" }).waitFor();
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n, MAX(ts) AS last FROM candles"), [{ n: 4000, last: ts[3999] }]);
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candle_imports"), [{ n: 0 }]);

    await sql(page, "DROP TRIGGER fail_part_way");
    await button.filter({ hasText: "Import 8,960 candles" }).click();
    await page.getByTestId("market-message").filter({ hasText: "Imported 8,960 new candles (12,960 in the file) for EURUSD M5." }).waitFor();
    assert.deepEqual(await select(page, "SELECT rows, added FROM candle_imports"), [{ rows: 12_960, added: 8960 }]);
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles"), [{ n: 12_960 }]);
  });

  it("comes back when the page's connection drops mid-import: the dialog reads again once the host answers, and this page imports again", async () => {
    // Nine January weeks of M15 bars: two commits, of 4,000 candles and of 320.
    const file = utf16le(mt5Text(mt5Rows({ seed: 15, from: "2024-01-08", weeks: 9, timeframe: "M15" })));
    // From the second commit on, no command of the page reaches the host: not the commit, the
    // lease's renewal or end, nor the dialog's read of what is stored.
    let commits = 0;
    let cut = false;
    await page.route("**/ipc/**", async (route) => {
      if (!cut && route.request().url().endsWith("/ipc/db_transaction") && ++commits === 2) cut = true;
      if (cut) await route.abort("connectionfailed");
      else await route.continue();
    });
    try {
      await dropFile(page, "EURUSD_M15_2024.csv", file);
      const dialog = page.getByRole("dialog");
      const button = dialog.getByTestId("import-candles");
      await button.filter({ hasText: "Import 4,320 candles" }).click();
      await dialog.getByRole("alert").filter({ hasText: /^Lost the connection to Fern Quill/ }).waitFor();
      // Nothing answers meanwhile, so nothing can say which candles are new.
      await page.waitForTimeout(3000);
      assert.equal(await button.isDisabled(), true);

      cut = false;
      const again = button.filter({ hasText: "Import 320 candles" });
      await again.waitFor();
      await page.waitForFunction(() => !document.querySelector("[data-testid=import-candles]")?.disabled);
      // The dialog can import again: it no longer says the connection is lost.
      assert.equal(await dialog.getByRole("alert").filter({ hasText: /Lost the connection/ }).count(), 0);
      await again.click();
      await page.getByTestId("market-message").filter({ hasText: "Imported 320 new candles (4,320 in the file) for EURUSD M15." }).waitFor();
      assert.deepEqual(await select(page, "SELECT rows, added FROM candle_imports"), [{ rows: 4320, added: 320 }]);
    } finally {
      await page.unroute("**/ipc/**");
    }
  });

  it("refuses an image", async () => {
    const png = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");
    await dropFile(page, "chart.png", png, "image/png");
    await page.getByText("This doesn't look like a MetaTrader 5 export. Choose the file you saved with Export Bars.").waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
  });

  it("re-times the stored candles on a zone change, and changes nothing when it fails part-way", async () => {
    const { button } = await importFile(`Import ${ROWS} candles`);
    await button.click();
    await page.getByTestId("market-message").filter({ hasText: "Imported" }).waitFor();
    const before = await select(page, "SELECT ts FROM candles ORDER BY ts");

    // Fails once 100 candles have been moved out of the way.
    await sql(
      page,
      `CREATE TRIGGER fail_part_way BEFORE DELETE ON candles WHEN (SELECT COUNT(*) FROM candles) <= ${ROWS - 100} BEGIN SELECT RAISE(ABORT, 'injected failure'); END`,
    );
    await page.getByTestId("broker-zone").selectOption("eu-dst");
    await page.getByRole("alert").filter({ hasText: "injected failure" }).waitFor();
    assert.deepEqual(await select(page, "SELECT ts FROM candles ORDER BY ts"), before);
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "us-dst" }]);
    assert.equal(await page.getByTestId("broker-zone").inputValue(), "us-dst");

    await sql(page, "DROP TRIGGER fail_part_way");
    await page.getByTestId("broker-zone").selectOption("eu-dst");
    const moved = 3 * 5 * 23;
    await page.getByText(`Broker time set to GMT+2 / +3 (EU DST). ${moved} saved candles were re-timed.`).waitFor();
    const after = await select(page, "SELECT ts FROM candles ORDER BY ts");
    // The three differing weeks come an hour later; the fourth stays.
    assert.deepEqual(after.map((row) => row.ts), before.map((row, i) => row.ts + (i < moved ? 3600 : 0)));
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "eu-dst" }]);
  });

  /** Changes the broker zone from the page's list; answers the words the page shows once it is done. */
  async function changeZone(zone) {
    const shown = () => page.getByTestId("market-message").locator("span").textContent();
    const before = await shown();
    await page.getByTestId("broker-zone").selectOption(zone);
    await page.waitForFunction(
      (before) => {
        const now = document.querySelector('[data-testid="market-message"] span')?.textContent;
        return now !== undefined && now !== before && !document.querySelector('[data-testid="zone-converting"]');
      },
      before,
    );
    return shown();
  }

  // A broker on New York time plus 7 hours is UTC+3 while New York keeps
  // daylight time: in 1969 from April 27 to October 26 (at 09:00 broker time).
  const usBrokerOffset1969 = (wall) => (wall >= Date.UTC(1969, 3, 27, 9) && wall < Date.UTC(1969, 9, 26, 9) ? 3 : 2);
  for (const [name, from, weeks, there, thereLabel, thereOffset] of [
    ["H1 candles of 1969", "1969-05-05", 12, "utc+0", "GMT+0", 0],
    ["H1 candles across the start of 1970", "1969-12-01", 8, "utc+3", "GMT+3", 3],
  ]) {
    it(`re-times ${name} on a zone change, each by its own offset, and back`, async () => {
      const walls = [...barTimes({ from, weeks, timeframe: "H1" })];
      const count = walls.length.toLocaleString("en-US");
      const onUsTime = walls.map((wall) => wall / 1000 - usBrokerOffset1969(wall) * 3600);
      const onThere = walls.map((wall) => wall / 1000 - thereOffset * 3600);
      const file = utf16le(mt5Text(mt5Rows({ seed: 21, from, weeks, timeframe: "H1" })));
      await dropFile(page, "EURUSD_H1_1969.csv", file);
      await page.getByRole("dialog").getByTestId("import-candles").filter({ hasText: `Import ${count} candles` }).click();
      await page.getByTestId("market-message").filter({ hasText: `Imported ${count} new candles (${count} in the file) for EURUSD H1.` }).waitFor();
      const stored = async () => (await select(page, "SELECT ts FROM candles WHERE symbol = 'EURUSD' AND timeframe = 'H1' ORDER BY ts")).map((row) => row.ts);
      assert.deepEqual(await stored(), onUsTime);
      assert.ok(onUsTime[0] < 0);

      assert.equal(await changeZone(there), `Broker time set to ${thereLabel}. ${count} saved candles were re-timed.`);
      assert.deepEqual(await stored(), onThere);
      assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: there }]);

      assert.equal(await changeZone("us-dst"), `Broker time set to GMT+2 / +3 (US DST) — most brokers. ${count} saved candles were re-timed.`);
      assert.deepEqual(await stored(), onUsTime);
      assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles"), [{ n: walls.length }]);
    });
  }

  it("refuses in words a zone change that would put two candles on one time, and changes nothing", async () => {
    // Two days of H1 bars around the clock on a GMT+0 broker; New York skips 02:00 on March 10, 2024.
    const walls = Array.from({ length: 48 }, (_, i) => Date.UTC(2024, 2, 9) + i * 3_600_000);
    const rows = walls.map((wall) => [...mt5DateTime(wall), "1.10000", "1.10100", "1.09900", "1.10050", "100", "0", "10"].join("\t"));
    await sql(page, UPSERT_SETTING, ["broker_timezone", "utc+0"]);
    await page.reload();
    await page.getByRole("heading", { name: "Market Data" }).waitFor();
    await dropFile(page, "EURUSD_H1_weekend.csv", utf16le(mt5Text(rows)));
    await page.getByRole("dialog").getByTestId("import-candles").filter({ hasText: "Import 48 candles" }).click();
    await page.getByTestId("market-message").filter({ hasText: "Imported 48 new candles (48 in the file) for EURUSD H1." }).waitFor();

    assert.match(
      await changeZone("us-dst"),
      /^Two saved EURUSD H1 candles would fall on the same time \(.+\) on GMT\+2 \/ \+3 \(US DST\) — most brokers\. Nothing was re-timed; the broker time stays as it was\.$/,
    );
    assert.deepEqual((await select(page, "SELECT ts FROM candles ORDER BY ts")).map((row) => row.ts), walls.map((wall) => wall / 1000));
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "utc+0" }]);
    assert.equal(await page.getByTestId("broker-zone").inputValue(), "utc+0");
  });

  it("reads the coverage of the active pair by the primary key", async () => {
    const { button } = await importFile(`Import ${ROWS} candles`);
    await button.click();
    await page.getByTestId("market-message").filter({ hasText: "Imported" }).waitFor();
    const sent = [];
    page.on("request", (request) => {
      if (request.url().includes("plugin%3Asql%7Cselect")) sent.push(JSON.parse(request.postData()));
    });
    await page.reload();
    await page.getByTestId("coverage-row").waitFor();
    const coverage = sent.filter((body) => /tfs\(timeframe|WITH RECURSIVE walk/.test(body.query));
    assert.ok(coverage.length >= 2, "the series and their holes were read");
    // The walk finds the same holes as comparing every pair of neighbours.
    await sql(page, "DELETE FROM candles WHERE ts BETWEEN $1 AND $2 OR ts BETWEEN $3 AND $4", [
      Date.UTC(2024, 2, 13, 3) / 1000,
      Date.UTC(2024, 2, 13, 9) / 1000,
      Date.UTC(2024, 2, 20, 0) / 1000,
      Date.UTC(2024, 2, 27, 0) / 1000,
    ]);
    // The walk of the imported H1 series; the pair's other series have none to walk.
    const walk = coverage.find((body) => body.query.includes("WITH RECURSIVE walk") && body.values[1] === "H1");
    const neighbours =
      "SELECT prev, ts FROM ( SELECT ts, LAG(ts) OVER (ORDER BY ts) AS prev FROM candles WHERE symbol = $1 AND timeframe = $2 ) WHERE ts - prev > $3 ORDER BY ts";
    for (const threshold of [8100, 3600, 126000]) {
      const values = [walk.values[0], walk.values[1], threshold];
      const expected = await select(page, neighbours, values);
      assert.ok(expected.length > 0);
      assert.deepEqual(await select(page, walk.query, values), expected);
    }
    for (const body of coverage) {
      const plan = await select(page, `EXPLAIN QUERY PLAN ${body.query}`, body.values);
      const steps = plan.map((row) => row.detail);
      assert.ok(steps.some((step) => /SEARCH c(andles)? USING PRIMARY KEY/.test(step)), steps.join("\n"));
      assert.ok(!steps.some((step) => /SCAN c(andles)?\b/.test(step)), steps.join("\n"));
    }
  });

  // The same 480 GBPUSD H1 bars, where each page of the browser host may be.
  const GBPUSD_H1 = utf16le(mt5Text(mt5Rows({ seed: 14, from: "2024-03-11", weeks: 4, timeframe: "H1" })));
  const gbpWall = [...barTimes({ from: "2024-03-11", weeks: 4, timeframe: "H1" })];
  // On Athens time the broker is UTC+2 until March 31, 01:00 UTC, then UTC+3.
  const onEuTime = gbpWall.map((wall) => {
    const utc = wall - 2 * 3_600_000;
    return (utc >= Date.UTC(2024, 2, 31, 1) ? wall - 3 * 3_600_000 : utc) / 1000;
  });

  /** A second page of the same browser on the market data page. */
  async function secondPage() {
    const other = await page.context().newPage();
    await other.goto(page.url());
    await other.getByRole("heading", { name: "Market Data" }).waitFor();
    return other;
  }

  /** Holds the journal batches of one page until `release` is called. */
  async function holdBatches(on) {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await on.route("**/ipc/db_transaction", async (route) => {
      await held;
      await route.continue().catch(() => undefined);
    });
    return async () => {
      release();
      await on.unroute("**/ipc/db_transaction");
    };
  }

  async function gbpusdDialog(on) {
    await dropFile(on, "GBPUSD_H1_2024.csv", GBPUSD_H1);
    const dialog = on.getByRole("dialog");
    const button = dialog.getByTestId("import-candles").filter({ hasText: "Import 480 candles" });
    await button.waitFor();
    return { dialog, button };
  }

  async function assertOnEuTime() {
    const stored = await select(page, "SELECT ts FROM candles WHERE symbol = 'GBPUSD' AND timeframe = 'H1' ORDER BY ts");
    assert.deepEqual(stored.map((row) => row.ts), onEuTime);
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "eu-dst" }]);
  }

  it("two pages: an import waits out a zone change started in the other page, then imports on the new zone", async () => {
    const other = await secondPage();
    try {
      // Page B has the file open, its candles timed on US DST.
      const { dialog, button } = await gbpusdDialog(other);
      const letGo = await holdBatches(page);
      try {
        await page.getByTestId("broker-zone").selectOption("eu-dst");
        await page.getByTestId("zone-converting").waitFor();
        await button.click();
        await dialog.getByRole("alert").filter({ hasText: "Re-timing your saved candles…" }).waitFor();
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles"), [{ n: 0 }]);
      } finally {
        await letGo();
      }
      await page.getByTestId("zone-converting").waitFor({ state: "detached" });
      assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "eu-dst" }]);
      // B still shows US DST: its import is turned away, and B takes the saved zone.
      await button.click();
      await dialog
        .getByRole("alert")
        .filter({ hasText: "The broker zone was changed in another Fern Quill window or tab. Nothing was written" })
        .waitFor();
      assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles"), [{ n: 0 }]);
      await dialog.getByText("Times are converted from GMT+2 / +3 (EU DST) to your local time").waitFor();
      await button.click();
      await other.getByTestId("market-message").filter({ hasText: "Imported 480 new candles (480 in the file) for GBPUSD H1." }).waitFor();
      await assertOnEuTime();
    } finally {
      await other.close();
    }
  });

  it("two pages: a zone change waits out an import running in the other page, then re-times it", async () => {
    const other = await secondPage();
    try {
      const { button } = await gbpusdDialog(other);
      const letGo = await holdBatches(other);
      try {
        await button.click();
        await other.getByTestId("import-candles").filter({ hasText: /Importing… \d+%/ }).waitFor();
        await page.getByTestId("broker-zone").selectOption("eu-dst");
        await page.getByTestId("market-message").filter({ hasText: "An import is running. Wait until it has finished." }).waitFor();
        assert.equal(await page.getByTestId("broker-zone").inputValue(), "us-dst");
        assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'"), [{ value: "us-dst" }]);
      } finally {
        await letGo();
      }
      await other.getByTestId("market-message").filter({ hasText: "Imported 480 new candles (480 in the file) for GBPUSD H1." }).waitFor();
      // Once it has finished, the zone change re-times the imported candles with the rest.
      await page.getByTestId("broker-zone").selectOption("eu-dst");
      await page.getByText("Broker time set to GMT+2 / +3 (EU DST). 360 saved candles were re-timed.").waitFor();
      await assertOnEuTime();
    } finally {
      await other.close();
    }
  });

  // The first two weeks of the same GBPUSD bars.
  const GBPUSD_H1_HALF = utf16le(mt5Text(mt5Rows({ seed: 14, from: "2024-03-11", weeks: 2, timeframe: "H1" })));

  for (const [name, otherFile, added] of [
    ["the same file", GBPUSD_H1, 0],
    ["its first half", GBPUSD_H1_HALF, 240],
  ]) {
    it(`two pages: an import counts as new only what the other page had not stored since, when that page imported ${name}`, async () => {
      const other = await secondPage();
      try {
        // This page read the file while nothing was stored: it expects 480 new candles.
        const { button } = await gbpusdDialog(page);
        await dropFile(other, "GBPUSD_H1_2024.csv", otherFile);
        const theirs = other.getByRole("dialog").getByTestId("import-candles").filter({ hasText: /^Import \d+ candles$/ });
        await theirs.click();
        await other.getByTestId("market-message").filter({ hasText: "Imported" }).waitFor();
        await button.click();
        await page.getByTestId("market-message").filter({ hasText: `Imported ${added} new candles (480 in the file) for GBPUSD H1.` }).waitFor();
        const imports = await select(page, "SELECT rows, added FROM candle_imports ORDER BY id");
        assert.deepEqual(imports.at(-1), { rows: 480, added });
        assert.equal(imports[0].added + imports[1].added, 480);
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles"), [{ n: 480 }]);
      } finally {
        await other.close();
      }
    });
  }

  /**
   * Starts an import of EURUSD in `on`, its first commit held back: the page
   * holds the lease. Whether that commit still goes in as the page goes away
   * does not matter to the GBPUSD candles.
   */
  async function heldImport(on) {
    let arrived;
    const first = new Promise((resolve) => (arrived = resolve));
    const never = new Promise(() => undefined);
    await on.route("**/ipc/db_transaction", async (route) => {
      arrived();
      await never;
    });
    await dropFile(on, "EURUSD_H1_2024.csv", EURUSD_H1);
    await on.getByRole("dialog").getByTestId("import-candles").filter({ hasText: "Import 480 candles" }).click();
    await first;
  }

  for (const [name, leave] of [
    ["closed", (other) => other.close()],
    ["reloaded", (other) => other.reload()],
  ]) {
    it(`two pages: a page ${name} mid-import gives the candles back at once`, async () => {
      const other = await secondPage();
      try {
        await heldImport(other);
        await leave(other);
        const { button } = await gbpusdDialog(page);
        await button.click();
        await page.getByTestId("market-message").filter({ hasText: "Imported 480 new candles (480 in the file) for GBPUSD H1." }).waitFor();
      } finally {
        await other.close();
      }
    });
  }

  it("two pages: a page that crashed mid-import is named as stopped, with the time until candle work can start", async () => {
    const other = await secondPage();
    try {
      await heldImport(other);
      const cdp = await page.context().newCDPSession(other);
      const crashed = other.waitForEvent("crash");
      cdp.send("Page.crash").catch(() => undefined);
      await crashed;
      const { dialog, button } = await gbpusdDialog(page);
      const alert = dialog.getByRole("alert");
      // The other page's lease waits to lapse: until it has missed a few renewals it still counts as running.
      const stopped =
        /^An import in another Fern Quill window or tab stopped before it finished\. Candle work can start again in (\d+) seconds?\.$/;
      let words = "";
      for (let tries = 0; !stopped.test(words); tries += 1) {
        assert.ok(tries < 25, `still: ${words}`);
        if (tries > 0) await page.waitForTimeout(1000);
        await button.click();
        await alert.waitFor();
        words = await alert.textContent();
        assert.ok(stopped.test(words) || words === "An import is running. Wait until it has finished.", words);
        await button.waitFor();
      }
      // Stopped once three renewals are missed; the hold lapses a minute after its last one.
      const seconds = Number(stopped.exec(words)[1]);
      assert.ok(seconds > 0 && seconds <= 45, words);
      assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM candles WHERE symbol = 'GBPUSD'"), [{ n: 0 }]);
    } finally {
      await other.close();
    }
  });

  it("speaks Indonesian", async () => {
    await sql(page, UPSERT_SETTING, ["language", "id"]);
    await page.reload();
    await page.getByRole("heading", { name: indonesian("nav.marketData") }).waitFor();
    await dropFile(page, "chart.png", Buffer.from("89504e47", "hex"), "image/png");
    await page.getByText(indonesian("market.notCsv")).waitFor();
    await dropFile(page, "XAUUSD_H1_2024.csv", H1_FILE);
    await page.getByRole("dialog").getByRole("heading", { name: indonesian("market.importTitle") }).waitFor();
  });
});
