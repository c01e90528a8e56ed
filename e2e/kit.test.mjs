// The component kit in a real browser: the gallery page (built apart from the
// product) served under the product's content-security policy.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "./support/browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const distDir = path.join(root, "build", "gallery-dist");
const SOURCES = [path.join(root, "ui", "shell"), path.join(root, "ui", "gallery"), path.join(root, "ui", "journal"), path.join(root, "vite.gallery.config.ts")];

// The product's policy, as build_content_security_policy writes it.
const CSP =
  "default-src 'self'; base-uri 'none'; connect-src 'self' ipc:; font-src 'self'; form-action 'none'; " +
  "frame-src 'none'; img-src 'self' asset: blob:; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; " +
  "style-src 'self'; worker-src 'self'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".svg": "image/svg+xml",
};

function newestChange(target) {
  const info = statSync(target);
  if (!info.isDirectory()) return info.mtimeMs;
  return Math.max(info.mtimeMs, ...readdirSync(target).map((name) => newestChange(path.join(target, name))));
}

function buildGalleryIfStale() {
  const built = path.join(distDir, "gallery", "index.html");
  const stale = !existsSync(built) || statSync(built).mtimeMs < Math.max(...SOURCES.map(newestChange));
  if (stale) execFileSync("npx", ["vite", "build", "-c", "vite.gallery.config.ts", "--logLevel", "warn"], { cwd: root, stdio: "inherit" });
}

function serveGallery() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    if (url.pathname.startsWith("/ipc/")) {
      // No native side here: every command is refused, so the page runs on its defaults.
      response.writeHead(404, { "Content-Type": "text/plain" }).end("no native side");
      return;
    }
    const relative = url.pathname === "/" ? "gallery/index.html" : decodeURIComponent(url.pathname).replace(/^\/+/, "");
    const file = path.resolve(distDir, relative);
    if (!file.startsWith(distDir + path.sep) || !existsSync(file) || statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": CSP,
    });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

let server;
let browser;
let baseUrl;

before(async () => {
  buildGalleryIfStale();
  server = await serveGallery();
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

async function openGallery(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, ...options });
  const page = await context.newPage();
  const violations = [];
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  await page.goto(baseUrl);
  await page.locator("#open-modal").waitFor();
  return { context, page, violations };
}

const visible = (page, selector) => page.locator(selector).isVisible();

describe("kit gallery", () => {
  test("renders under the product's policy without violations", async () => {
    const { context, page, violations } = await openGallery();
    await page.waitForLoadState("networkidle");
    assert.deepEqual(violations, []);
    await context.close();
  });

  test("Escape closes the innermost popover first, then the dialog", async () => {
    const { context, page } = await openGallery();
    await page.click("#open-modal");
    await page.click("#open-popover");
    await page.click("#open-inner");
    assert.ok(await visible(page, "#inner-popover"));

    await page.keyboard.press("Escape");
    assert.equal(await visible(page, "#inner-popover"), false);
    assert.ok(await visible(page, "#outer-popover"));
    assert.ok(await visible(page, "[role=dialog]"));

    await page.keyboard.press("Escape");
    assert.equal(await visible(page, "#outer-popover"), false);
    assert.ok(await visible(page, "[role=dialog]"));

    await page.keyboard.press("Escape");
    assert.equal(await page.locator("[role=dialog]").count(), 0);
    await context.close();
  });

  test("presses close only the popovers they land outside of", async () => {
    const { context, page } = await openGallery();
    await page.click("#open-modal");
    await page.click("#open-popover");
    await page.click("#open-inner");

    await page.click("#inner-popover");
    assert.ok(await visible(page, "#inner-popover"));
    assert.ok(await visible(page, "#outer-popover"));

    await page.click("#outer-popover p");
    assert.equal(await visible(page, "#inner-popover"), false);
    assert.ok(await visible(page, "#outer-popover"));

    await page.click("[role=dialog] h2");
    assert.equal(await visible(page, "#outer-popover"), false);
    assert.ok(await visible(page, "[role=dialog]"));
    await context.close();
  });

  test("a press that starts in the dialog and ends on the backdrop keeps it open", async () => {
    const { context, page } = await openGallery();
    await page.click("#open-modal");
    const title = await page.locator("[role=dialog] h2").boundingBox();
    await page.mouse.move(title.x + 5, title.y + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    assert.ok(await visible(page, "[role=dialog]"));

    await page.mouse.click(5, 5);
    assert.equal(await page.locator("[role=dialog]").count(), 0);
    await context.close();
  });

  test("the dialog is named by its title and is exactly its width", async () => {
    const { context, page } = await openGallery();
    await page.click("#open-modal");
    const dialog = page.getByRole("dialog", { name: "Gallery dialog" });
    assert.equal(await dialog.getAttribute("aria-modal"), "true");
    assert.equal((await dialog.boundingBox()).width, 620);
    await page.getByRole("button", { name: "Close" }).click();
    assert.equal(await page.locator("[role=dialog]").count(), 0);
    await context.close();
  });

  test("a popover near the bottom edge opens above its anchor", async () => {
    const { context, page } = await openGallery();
    await page.click("#bottom-anchor");
    const anchor = await page.locator("#bottom-anchor").boundingBox();
    const box = await page.locator("[data-popover]").boundingBox();
    assert.ok(Math.abs(box.y + box.height - (anchor.y - 6)) < 1, `popover ends at ${box.y + box.height}, anchor at ${anchor.y}`);
    assert.ok(box.y >= 8);
    assert.ok(box.x + box.width <= 1200 - 8 + 0.5, "kept 8 px inside the right edge");

    await page.setViewportSize({ width: 1100, height: 800 });
    await page.locator("[data-popover]").waitFor({ state: "detached" });
    await context.close();
  });

  test("a popover too tall for either side of its anchor is cut to the roomier side and scrolls, off its anchor", async () => {
    const { context, page } = await openGallery({ viewport: { width: 1200, height: 200 } });
    await page.click("#bottom-anchor");
    const anchor = await page.locator("#bottom-anchor").boundingBox();
    const popover = page.locator("[data-popover]");
    const box = await popover.boundingBox();
    assert.ok(box.y >= 8 - 0.5, `popover starts at ${box.y}`);
    assert.ok(Math.abs(box.y + box.height - (anchor.y - 6)) < 1, `popover ends at ${box.y + box.height}, anchor at ${anchor.y}`);
    assert.ok(await popover.evaluate((el) => el.scrollHeight > el.clientHeight), "what does not fit scrolls");
    await context.close();
  });

  test("a popover too tall for either side first scrolls its anchor up until it fits below", async () => {
    const { context, page } = await openGallery({ viewport: { width: 1200, height: 700 } });
    // The anchor halfway down the window, with room below it in the page.
    await page.locator("#tall-anchor").evaluate((button) => {
      const main = button.closest("main");
      main.scrollTop += button.getBoundingClientRect().top - 300;
    });
    await page.click("#tall-anchor");
    const anchor = await page.locator("#tall-anchor").boundingBox();
    const popover = page.locator("[data-popover]");
    const box = await popover.boundingBox();
    assert.ok(anchor.y < 300 - 100, `the anchor moved up to ${anchor.y}`);
    assert.ok(Math.abs(box.y - (anchor.y + anchor.height + 6)) < 1, `popover starts at ${box.y}, anchor ends at ${anchor.y + anchor.height}`);
    assert.ok(box.y + box.height <= 700 - 8 + 0.5, `popover ends at ${box.y + box.height}`);
    assert.equal(await popover.evaluate((el) => el.scrollHeight > el.clientHeight), false, "shown whole");
    await context.close();
  });

  test("under CSS zoom a popover keeps its distance from its anchor", async () => {
    const { context, page } = await openGallery();
    await page.evaluate(() => document.documentElement.style.setProperty("zoom", "1.25"));
    await page.click("#bottom-anchor");
    const anchor = await page.locator("#bottom-anchor").boundingBox();
    const box = await page.locator("[data-popover]").boundingBox();
    assert.ok(Math.abs(box.y + box.height - (anchor.y - 6 * 1.25)) < 1, `popover ends at ${box.y + box.height}, anchor at ${anchor.y}`);
    assert.ok(box.x + box.width <= 1200 - 8 * 1.25 + 0.5, "kept 8 px inside the right edge");
    await context.close();
  });

  test("a dialog taller than the window scrolls its body and keeps its title and actions in view", async () => {
    const { context, page } = await openGallery({ viewport: { width: 1200, height: 220 } });
    await page.click("#open-modal");
    const dialog = page.getByRole("dialog");
    const footer = await dialog.getByRole("button", { name: "Footer" }).boundingBox();
    const title = await dialog.locator("h2").boundingBox();
    assert.ok(title.y >= 0 && footer.y + footer.height <= 220, `title at ${title.y}, footer ends at ${footer.y + footer.height}`);
    const panel = await dialog.boundingBox();
    assert.ok(footer.y + footer.height <= panel.y + panel.height, "the footer is inside the dialog");
    await context.close();
  });

  test("a web font's sheets load from the page's own origin before the font applies", async () => {
    const { context, page, violations } = await openGallery();
    await page.click("[data-font=poppins]");
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--app-font").startsWith("Poppins"));
    assert.equal(await page.locator("link[rel=stylesheet]:not([href*=\"/index-\"])").count(), 4);
    const loaded = await page.evaluate(async () => {
      await document.fonts.load("600 16px Poppins");
      return document.fonts.check("600 16px Poppins");
    });
    assert.equal(loaded, true);
    await page.click("[data-font=arial]");
    await page.click("[data-font=poppins]");
    assert.equal(await page.locator("link[rel=stylesheet]:not([href*=\"/index-\"])").count(), 4, "added once");
    assert.deepEqual(violations, []);
    await context.close();
  });

  test("a loading button is disabled, busy and spinning", async () => {
    const { context, page } = await openGallery();
    const button = page.locator("#loading-button");
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute("aria-busy"), "true");
    assert.equal(await button.locator("svg.animate-spin").count(), 1);
    assert.equal(await button.locator("svg").count(), 1, "the spinner replaces the icon");
    await context.close();
  });
});

const LIGHT = {
  app: "#fff", surface: "#fff", elevated: "#f1f1ef", hover: "#e9e9e7", sidebar: "#f7f7f5", line: "#e9e9e7",
  fg: "#37352f", "fg-secondary": "#787774", "fg-muted": "#9b9a97", "on-accent": "#fff", primary: "#2383e2",
  accent: "#d7263d", "accent-subtle": "#fdecee", bull: "#0f7b6c", "bull-subtle": "#dbeddb", bear: "#e03e3e",
  "bear-subtle": "#fbe4e4",
};
const DARK = {
  app: "#0b0e14", surface: "#131722", elevated: "#1a1f2b", hover: "#222838", sidebar: "#131722", line: "#262c3a",
  fg: "#e6e8ee", "fg-secondary": "#9097a8", "fg-muted": "#5f667a", "on-accent": "#fff", primary: "#5b8def",
  accent: "#f2555a", "accent-subtle": "#3a1a1f", bull: "#26a69a", "bull-subtle": "#12302d", bear: "#ef5350",
  "bear-subtle": "#3a1a1c",
};

function rgb(hex) {
  const full = hex.length === 4 ? hex.replace(/[0-9a-f]/gi, (c) => c + c).slice(1) : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

async function tokenColours(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll("[data-token]")].map((el) => [el.dataset.token, getComputedStyle(el).backgroundColor]),
    ),
  );
}

const probeColour = (page) => page.evaluate(() => getComputedStyle(document.getElementById("dark-probe")).color);
const expected = (set) => Object.fromEntries(Object.entries(set).map(([k, v]) => [k, rgb(v)]));

describe("colour tokens", () => {
  const cases = [
    ["light system", "light", null, LIGHT],
    ["dark system", "dark", null, DARK],
    ["data-theme dark on a light system", "light", "dark", DARK],
    ["data-theme light on a dark system", "dark", "light", LIGHT],
    ["an unknown data-theme on a dark system", "dark", "", LIGHT],
  ];
  for (const [name, scheme, theme, set] of cases) {
    test(name, async () => {
      const { context, page } = await openGallery({ colorScheme: scheme });
      if (theme !== null) await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      assert.deepEqual(await tokenColours(page), expected(set));
      // The dark: variant follows the same rule as the tokens.
      assert.equal(await probeColour(page), rgb(set === DARK ? DARK.primary : LIGHT.fg));
      const scheme_ = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
      assert.equal(scheme_, set === DARK ? "dark" : "light");
      await context.close();
    });
  }
});
