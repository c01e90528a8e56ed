// Debian's Chromium driven by playwright-core; never a downloaded browser.
import { chromium } from "playwright-core";
import { STARTUP_TIMEOUT_MS } from "./startup.mjs";

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

export const CHROMIUM_FLAGS = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-dev-shm-usage",
];

// With FQ_E2E_CPU_THROTTLE=N (N > 1), every page runs N times slower (Chromium's
// own CPU emulation), so a run meets the races of a loaded machine; off by default.
export const CPU_THROTTLE = Number(process.env.FQ_E2E_CPU_THROTTLE ?? 1);

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: CHROMIUM_FLAGS,
    timeout: STARTUP_TIMEOUT_MS,
  });
  if (CPU_THROTTLE > 1) throttleEveryPage(browser, CPU_THROTTLE);
  return browser;
}

/** Slows every page of `browser`'s contexts: those a test opens, and those that open themselves. */
function throttleEveryPage(browser, rate) {
  const throttled = new WeakMap();
  const throttle = (page) => {
    if (!throttled.has(page))
      throttled.set(
        page,
        page
          .context()
          .newCDPSession(page)
          .then((session) => session.send("Emulation.setCPUThrottlingRate", { rate }))
          // A page closed meanwhile needs no slowing.
          .catch(() => undefined),
      );
    return throttled.get(page);
  };
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    context.on("page", throttle);
    const newPage = context.newPage.bind(context);
    // A test's page is slowed before it is handed over, so its first load is too.
    context.newPage = async () => {
      const page = await newPage();
      await throttle(page);
      return page;
    };
    return context;
  };
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    // As Playwright's own: closing the page closes its context.
    page.once("close", () => context.close().catch(() => undefined));
    return page;
  };
}
