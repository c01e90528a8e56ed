// Sign-up, e-mail verification, sign-out and sign-in against the development
// account server. Needs a keyring: run under scripts/with-keyring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startAccountServer } from "./support/account-server.mjs";
import { appSession } from "./support/app-session.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { UPSERT_SETTING, sql } from "./support/journal-sql.mjs";
import { dataDir, invokeInPage, makeHome, openApp, startServe } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const EMAIL = "trader@example.com";
const PASSWORD = "goldbug2026";

describe("account pages", () => {
  const app = appSession({ accounts: true });
  let accounts, serve, page;
  before(() => ({ accounts, serve, page } = app));

  it("opens a fresh data folder at the sign-in page", async () => {
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.match(page.url(), /#\/sign-in$/);
  });

  it("signs up, verifies the e-mailed code and lands in the frame", async () => {
    // The first-run setup has its own test; this journal has been through it.
    const done = await invokeInPage(page, "plugin:sql|execute", {
      db: "sqlite:fernquill.db",
      query: "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      values: [],
    });
    assert.equal(done.ok, true, JSON.stringify(done.value));
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Full name").fill("Tess Trader");
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    const submit = page.getByRole("button", { name: "Create Account" });
    assert.equal(await submit.isDisabled(), true, "the terms box is not ticked yet");
    await page.getByRole("checkbox").press("Space");
    await submit.click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    const code = await accounts.nextCode(EMAIL);
    await page.getByLabel("Digit 1").fill(code);
    await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
    assert.match(page.url(), /#\/$/);
  });

  it("signs out from the settings page and signs in again", async () => {
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Sign Out" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    assert.match(page.url(), /#\/settings$/);
  });

  it("shows the invalidCredentials text for a wrong password", async () => {
    await page.getByRole("button", { name: "Sign Out" }).click();
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill("wrong-password-1");
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "Email or password is incorrect. Check them, or reset your password.");
  });
});

// No Secret Service at all: the confirmed sign-up still signs in, for this run.
describe("account pages without a keyring", () => {
  const app = appSession({ accounts: true, env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/fernquill-test-bus" } });
  let accounts, page;
  before(() => ({ accounts, page } = app));

  it("signs in after the code is confirmed and says the session will not be remembered", async () => {
    const done = await invokeInPage(page, "plugin:sql|execute", {
      db: "sqlite:fernquill.db",
      query: "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      values: [],
    });
    assert.equal(done.ok, true, JSON.stringify(done.value));
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Full name").fill("Kay Ring");
    await page.getByLabel("Email").fill("nokeyring@example.com");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("checkbox").press("Space");
    await page.getByRole("button", { name: "Create Account" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    await page.getByLabel("Digit 1").fill(await accounts.nextCode("nokeyring@example.com"));
    const notice = page.getByTestId("session-not-remembered");
    await notice.waitFor();
    assert.equal(
      await notice.textContent(),
      "You’re signed in, but the system keyring couldn’t keep your session, so you’ll need to sign in again next time.",
    );
    // Past the account pages, and no failure shown for the spent code.
    await page.waitForURL((url) => !/#\/(verify|sign-)/.test(url.hash));
    assert.equal(await page.getByText("That code is wrong or has expired", { exact: false }).count(), 0);
  });

  it("keeps the notice off the Delete-account text, even scrolled to the end, and lets it be dismissed", async () => {
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    const notice = page.getByTestId("session-not-remembered");
    await notice.waitFor();
    await page.locator("main").evaluate((main) => main.scrollTo(0, main.scrollHeight));
    const texts = [
      page.getByText("Delete account", { exact: true }),
      page.getByText("this account’s data on this computer", { exact: false }),
      page.getByRole("button", { name: "Delete Account" }),
    ];
    for (const text of texts) {
      // Whatever is drawn at each corner and the middle of the text is the text itself.
      const covered = await text.first().evaluate((element) => {
        const box = element.getBoundingClientRect();
        const points = [
          [box.left + 2, box.top + 2],
          [box.right - 2, box.top + 2],
          [box.left + 2, box.bottom - 2],
          [box.right - 2, box.bottom - 2],
          [(box.left + box.right) / 2, (box.top + box.bottom) / 2],
        ];
        return points.filter(([x, y]) => {
          const top = document.elementFromPoint(x, y);
          return !top || !(element === top || element.contains(top) || top.contains(element));
        }).length;
      });
      assert.equal(covered, 0, `${await text.first().textContent()} is covered`);
    }
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
  });

  it("says in the dictionary's words that no AI key can be kept, in both languages, the keyring's text under the details", async () => {
    for (const [language, words] of [
      ["id", "Fern Quill tidak bisa memakai keyring sistem, tempat kunci API disimpan"],
      ["en", "Fern Quill couldn’t use the system keyring, where API keys are kept"],
    ]) {
      await sql(page, UPSERT_SETTING, ["language", language]);
      await page.reload();
      await page.evaluate(() => (location.hash = "#/settings"));
      const provider = page.locator('select:has(option[value="openai"])');
      await provider.waitFor();
      if ((await provider.inputValue()) !== "openai") await provider.selectOption("openai");
      await page.getByText(words, { exact: false }).first().waitFor();
      const shown = await page.evaluate(() => {
        const body = document.body.cloneNode(true);
        for (const details of body.querySelectorAll("details")) details.remove();
        return body.textContent;
      });
      assert.doesNotMatch(shown, /Secret Service|D-Bus|DBus|autolaunch|No such file/i, language);
      const details = page.locator("details").filter({ hasText: "Secret Service: " });
      assert.ok((await details.count()) > 0, `${language}: the keyring's own text is kept under the details`);
    }
  });

  it("signs out to the sign-in page with no failure shown, and a fresh page stays signed out", async () => {
    await page.getByRole("button", { name: "Sign Out" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.match(page.url(), /#\/sign-in$/);
    assert.equal(await page.getByText("couldn’t use the system keyring", { exact: false }).count(), 0);
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.reload();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    // Signing in again works as before, for this run only.
    await page.getByLabel("Email").fill("nokeyring@example.com");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    await page.waitForURL((url) => !/#\/(verify|sign-)/.test(url.hash));
  });
});

// A switch to this account at a start without a keyring: the AI keys cannot
// follow the journal, so none can be read or saved in that run, and the AI
// card says why in the dictionary's words.
describe("an account switch without a keyring", () => {
  const NO_KEYRING = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/fernquill-test-bus" };
  const OTHER = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
  let browser, accounts;
  before(async () => {
    browser = await launchBrowser();
    accounts = await startAccountServer();
  });
  after(async () => {
    await browser?.close();
    await accounts?.stop();
  });

  it("words the keys that could not follow in both languages, the switch's own text under the details", async () => {
    const home = makeHome();
    const data = dataDir(home);
    try {
      let serve = await startServe({ home, args: accounts.args, env: NO_KEYRING });
      let { context, page } = await openApp(browser, serve);
      await signUpAndEnter(page, accounts, { email: "switcher@example.com", password: PASSWORD });
      await context.close();
      await serve.stop();
      // Another account owned the journal, and this one asked for its own.
      const me = readFileSync(path.join(data, "account-owner"), "utf8");
      writeFileSync(path.join(data, "account-owner"), OTHER);
      writeFileSync(path.join(data, "account-switch"), me);

      serve = await startServe({ home, args: accounts.args, env: NO_KEYRING });
      try {
        ({ context, page } = await openApp(browser, serve));
        await page.getByRole("heading", { name: "Welcome back" }).waitFor();
        assert.equal(readFileSync(path.join(data, "account-owner"), "utf8"), me);
        // This account's journal here is a new one.
        await sql(page, UPSERT_SETTING, ["onboarding_done", "true"]);
        await sql(page, UPSERT_SETTING, ["ai_provider", "openai"]);
        await sql(page, UPSERT_SETTING, ["ai_model", "gpt-4o"]);
        await page.getByLabel("Email").fill("switcher@example.com");
        await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
        await page.getByRole("button", { name: "Sign In", exact: true }).click();
        await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
        for (const [language, words] of [
          ["id", "Saat akun diganti, Fern Quill tidak bisa memindahkan kunci API yang tersimpan di keyring sistem"],
          ["en", "When accounts were switched, Fern Quill couldn’t move the saved API keys in the system keyring"],
        ]) {
          await sql(page, UPSERT_SETTING, ["language", language]);
          await page.reload();
          await page.evaluate(() => (location.hash = "#/settings"));
          await page.getByText(words, { exact: false }).first().waitFor();
          const shown = await page.evaluate(() => {
            const body = document.body.cloneNode(true);
            for (const details of body.querySelectorAll("details")) details.remove();
            return body.textContent;
          });
          assert.doesNotMatch(shown, /Could not switch|Secret Service/, language);
          const details = page.locator("details").filter({ hasText: "Could not switch AI keys: Secret Service: " });
          assert.ok((await details.count()) > 0, `${language}: the switch's own text is kept under the details`);
        }
        await context.close();
      } finally {
        await serve.stop();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
