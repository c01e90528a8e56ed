// Sign-up, e-mail verification, sign-out and sign-in against the development
// account server. Needs a keyring: run under scripts/with-keyring.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { invokeInPage } from "./support/serve.mjs";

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
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
  });
});
