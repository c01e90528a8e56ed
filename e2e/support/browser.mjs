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

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: CHROMIUM_FLAGS,
    timeout: STARTUP_TIMEOUT_MS,
  });
}
