// A journal with something on every page, for the layout checks: a checklist
// of seven rules, trades of several pairs around today with long setup names
// and notes, screenshots with tags, a drawing and AI reads, and months of
// XAUUSD candles whose last window falls from its high (so a label in a mini
// chart's top corner meets candles). Written once per session through the
// journal's SQL helpers.
import { drawChart } from "./chart-image.mjs";
import { sql } from "./journal-sql.mjs";

export const FIXTURE_SYMBOL = "XAUUSD";

const SETUPS = ["London breakout retest of the Asian high", "New York open liquidity sweep", "H4 trendline pullback"];
const TAGS = ["HTF uptrend", "Asian range", "downtrend retest", "news spike"];
const RULE = "Stop loss sits beyond the last swing high or low, not inside the range";
const NOTE = "Waited for the retest of the Asian high, entered on the second rejection wick and moved the stop to break-even at 1R.";

const pad = (n) => String(n).padStart(2, "0");
/** Local chart-time text of a date: YYYY-MM-DDTHH:MM. */
export const localIso = (d) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;

/** Today `daysAgo` days back at hh:mm local time. */
const at = (now, daysAgo, hh, mm) => {
  const d = new Date(now);
  d.setDate(d.getDate() - daysAgo);
  d.setHours(hh, mm, 0, 0);
  return d;
};

// Pairs with wide prices in both languages: five decimals, three, and a custom symbol without fixed digits.
const TRADE_PAIRS = [
  { symbol: "XAUUSD", entry: 2650.5, stop: 2640.25, target: 2671.75 },
  { symbol: "EURUSD", entry: 1.08345, stop: 1.08112, target: 1.08891 },
  { symbol: "USDJPY", entry: 151.234, stop: 150.871, target: 152.106 },
  { symbol: "BTCUSD", entry: 97123.4567, stop: 96410.5, target: 98888.25 },
];

const OUTCOMES = ["WIN", "LOSS", "BE", null];
const EMOTIONS = ["CALM", "FOMO", "HESITANT", null];

async function writeTrades(page, now) {
  for (const name of SETUPS) await sql(page, "INSERT INTO setups (name) VALUES ($1)", [name]);
  // Two trades today, the rest spread over the last four months (Mondays to Fridays).
  const days = [0, 0, 1, 2, 3, 6, 8, 9, 13, 20, 27, 34, 41, 55, 69, 83, 97, 111];
  for (const [i, daysAgo] of days.entries()) {
    const pair = TRADE_PAIRS[i % TRADE_PAIRS.length];
    // Today's trades lie before now, so that no time warns of the future.
    let opened = daysAgo === 0 ? new Date(now.getTime() - (i + 1) * 40 * 60_000) : at(now, daysAgo, 8 + (i % 9), (i * 7) % 60);
    while (opened.getDay() === 0 || opened.getDay() === 6) opened = at(opened, 1, opened.getHours(), opened.getMinutes());
    const sell = i % 2 === 1;
    await sql(
      page,
      "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, lot, outcome, setup_id, emotion, followed_plan, override_reason, notes) " +
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, (SELECT id FROM setups WHERE name = $9), $10, $11, $12, $13)",
      [
        localIso(opened),
        pair.symbol,
        sell ? "SELL" : "BUY",
        pair.entry,
        sell ? pair.target : pair.stop,
        sell ? pair.stop : pair.target,
        i % 3 === 0 ? 0.25 : null,
        OUTCOMES[i % OUTCOMES.length],
        SETUPS[i % SETUPS.length],
        EMOTIONS[i % EMOTIONS.length],
        i % 3 ? 1 : 0,
        i % 3 ? null : "Took it before the candle closed",
        NOTE,
      ],
    );
  }
}

/** Saves a drawn chart as a screenshot file and answers its relative path. */
async function saveChartFile(page, month, options) {
  return page.evaluate(
    `(async () => {
      const chart = await (${drawChart})(${JSON.stringify(options)});
      // Made for the journal as it is now, as a page that has just opened it.
      const opened = await fetch("ipc/journal_id", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
      const response = await fetch("ipc/save_screenshot", {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "x-ext": "png", "x-month": ${JSON.stringify(month)}, "x-journal": (await opened.json()).journal },
        body: chart.blob,
      });
      if (!response.ok) throw new Error("save_screenshot: " + response.status + " " + (await response.text()));
      return { path: await response.json(), truth: chart.truth };
    })()`,
  );
}

const CHART_READ = {
  structure: "downtrend",
  summary: "Price made a lower high under the 2,660 supply zone and closed below the Asian range low; sellers kept control through the London session.",
  observations: [
    "Each bounce stalls lower, under the descending trendline from the weekly high.",
    "The 2,640 demand zone was tested twice and held on the second touch.",
    "Volume rose on the down candles and faded on the pullbacks.",
  ],
  above: "Supply between 2,655 and 2,661.50, where the last two rallies failed.",
  below: "Demand at 2,640 to 2,642, then the weekly low near 2,631.",
  key_levels: [
    { label: "Supply zone high", price: "2,661.50" },
    { label: "Demand zone low", price: "2,640.00" },
  ],
};

/**
 * One chart of the fixture pair saved as a screenshot of now, its axis
 * calibrated by hand (so nothing reads it); answers the screenshot's id.
 */
export async function writeCalibratedScreenshot(page, now = new Date()) {
  const { path, truth } = await saveChartFile(page, `${now.getFullYear()}/${pad(now.getMonth() + 1)}`, { dark: true, candles: 60 });
  const [, id] = await sql(
    page,
    "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, source, note) VALUES ($1, $2, 'H1', $3, 'TradingView', NULL)",
    [path, localIso(now), FIXTURE_SYMBOL],
  );
  const yOf = (price) => truth.y0 + (price - truth.p0) / truth.perPixel;
  const calibration = { y1: truth.y0, p1: truth.p0, y2: yOf(2631.5), p2: 2631.5, source: "manual" };
  await sql(page, "INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)", [
    id,
    JSON.stringify({ shapes: [], calibration, trend: null, note: null }),
  ]);
  return id;
}

async function writeScreenshots(page, now) {
  // Today's shots an hour or more apart up to now, and two from yesterday.
  const times = [at(now, 1, 10, 0), at(now, 1, 14, 0)];
  for (let back = 5; back >= 0; back -= 1) times.push(new Date(now.getTime() - back * 75 * 60_000));
  const ids = [];
  for (const [i, time] of times.entries()) {
    const month = `${time.getFullYear()}/${pad(time.getMonth() + 1)}`;
    const { path, truth } = await saveChartFile(page, month, { dark: i % 2 === 1, candles: 60 });
    const [, id] = await sql(
      page,
      "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, source, note) VALUES ($1, $2, $3, $4, 'TradingView', $5)",
      [path, localIso(time), i % 3 === 0 ? "M15" : "H1", FIXTURE_SYMBOL, NOTE],
    );
    ids.push({ id, truth });
  }
  for (const tag of TAGS) await sql(page, "INSERT INTO tags (name) VALUES ($1)", [tag]);
  for (const { id } of ids)
    await sql(page, "INSERT INTO screenshot_tags (screenshot_id, tag_id) SELECT $1, id FROM tags", [id]);

  // The newest: levels and a trend drawn on its calibrated axis, and two AI reads.
  const { id: newest, truth } = ids[ids.length - 1];
  const yOf = (price) => truth.y0 + (price - truth.p0) / truth.perPixel;
  const drawing = {
    shapes: [
      { id: "z1", kind: "zone", tone: "resistance", source: "manual", y1: yOf(2660), y2: yOf(2656) },
      { id: "z2", kind: "zone", tone: "support", source: "candles", key: true, y1: yOf(2642), y2: yOf(2639) },
      { id: "l1", kind: "line", tone: "neutral", source: "ai", label: "Descending trendline", x1: 80, y1: yOf(2658), x2: 900, y2: yOf(2646) },
    ],
    calibration: { y1: truth.y0, p1: truth.p0, y2: yOf(2631.5), p2: 2631.5, source: "ocr" },
    trend: { dir: "down", tf: "H4", source: "candles" },
    note: null,
  };
  await sql(page, "INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)", [newest, JSON.stringify(drawing)]);
  for (const [provider, model] of [
    ["openai", "gpt-4.1-mini-2025-04-14"],
    ["local", "qwen2.5-vl-7b-instruct"],
  ]) {
    await sql(
      page,
      "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json, elapsed_ms) VALUES ($1, $2, $3, 'bearish', 'low', $4, 8421)",
      [newest, provider, model, JSON.stringify(CHART_READ)],
    );
  }
  return ids.map(({ id }) => id);
}

/**
 * Hourly XAUUSD candles of the last 26 weeks (Monday to Friday) up to the last
 * whole hour, a seeded walk whose last 60 hours fall steadily as it did
 * every 400 hours before, and the H4
 * candles made of them.
 */
export function fixtureCandles(now) {
  const HOUR = 3600;
  const end = Math.floor(now.getTime() / 1000 / HOUR) * HOUR - HOUR;
  const start = end - 26 * 7 * 24 * HOUR;
  let seed = 20260131;
  const random = () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 4294967296;
  };
  const times = [];
  for (let ts = start; ts <= end; ts += HOUR) {
    const day = new Date(ts * 1000).getUTCDay();
    if (day !== 0 && day !== 6) times.push(ts);
  }
  const h1 = [];
  let price = 2600;
  for (const [i, ts] of times.entries()) {
    // The same fall every 400 hours gives the latest one its matches.
    const falling = i >= times.length - 60 || i % 400 >= 340;
    const open = price;
    const close = falling ? open - 1.5 - random() * 1.5 : open + 0.4 + (random() - 0.5) * 8;
    const high = Math.max(open, close) + random() * 2;
    const low = Math.min(open, close) - random() * 2;
    price = close;
    h1.push([ts, open, high, low, close, 100 + Math.floor(random() * 900)]);
  }
  const h4 = new Map();
  for (const [ts, open, high, low, close, volume] of h1) {
    const key = Math.floor(ts / (4 * HOUR)) * 4 * HOUR;
    const bar = h4.get(key);
    if (!bar) h4.set(key, [key, open, high, low, close, volume]);
    else h4.set(key, [key, bar[1], Math.max(bar[2], high), Math.min(bar[3], low), close, bar[5] + volume]);
  }
  const round = (bars) => bars.map(([ts, ...rest]) => [ts, ...rest.map((v, k) => (k < 4 ? Math.round(v * 100) / 100 : v))]);
  return { H1: round(h1), H4: round([...h4.values()]) };
}

async function writeCandles(page, now) {
  for (const [timeframe, bars] of Object.entries(fixtureCandles(now))) {
    await sql(
      page,
      "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) " +
        "SELECT $1, $2, j.value ->> 0, j.value ->> 1, j.value ->> 2, j.value ->> 3, j.value ->> 4, j.value ->> 5 FROM json_each($3) AS j",
      [FIXTURE_SYMBOL, timeframe, JSON.stringify(bars)],
    );
    await sql(page, "INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ($1, $2, $3, $4, $4)", [
      FIXTURE_SYMBOL,
      timeframe,
      `${FIXTURE_SYMBOL}.a_${timeframe}_202501020000_202606301600.csv`,
      bars.length,
    ]);
  }
}

/** Fills the journal of a signed-in session; answers the screenshot ids, oldest first. */
export async function writeLayoutFixtures(page, now = new Date()) {
  // A seventh rule beside the six a new journal has: the checklist is taller than the smallest window.
  await sql(page, "INSERT INTO rules (text, required, position) VALUES ($1, 1, 7)", [RULE]);
  await writeTrades(page, now);
  const shots = await writeScreenshots(page, now);
  // The first trade shows a before and an after image in its strip.
  await sql(page, "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, $1, 'BEFORE'), (1, $2, 'AFTER')", [
    shots[2],
    shots[3],
  ]);
  await writeCandles(page, now);
  return shots;
}
