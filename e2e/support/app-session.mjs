// The usual frame of a browser test: one Chromium, one browser host (pointed at
// a development account server when asked) and the app open in a page, started
// before the block's tests and stopped after them. Call it inside `describe`.
import { after, before } from "node:test";
import { startAccountServer } from "./account-server.mjs";
import { launchBrowser } from "./browser.mjs";
import { openApp, startServe } from "./serve.mjs";

/**
 * `accountArgs` go to the account server, `env` to the browser host, `viewport` to the page;
 * `keyring` gives the host a keyring of its own (see startServe).
 * @returns {{browser?: any, serve?: any, accounts?: any, page?: any}} filled in before the tests run
 */
export function appSession({ accounts = false, accountArgs = [], env = {}, viewport, keyring = false } = {}) {
  const session = {};
  before(async () => {
    try {
      session.browser = await launchBrowser();
      if (accounts) session.accounts = await startAccountServer(accountArgs);
      session.serve = await startServe({ env, keyring, ...(accounts ? { args: session.accounts.args } : {}) });
      ({ page: session.page } = await openApp(session.browser, session.serve, viewport ? { viewport } : {}));
    } catch (error) {
      // node --test reports a failed hook only on its suite: say which step failed.
      const step = !session.browser ? "launching Chromium" : !session.serve ? "starting the hosts" : "opening the app";
      throw new Error(`the app session failed while ${step}: ${error.message}`, { cause: error });
    }
  });
  after(async () => {
    await session.browser?.close();
    await session.serve?.stop();
    await session.accounts?.stop();
  });
  return session;
}
