// Sign-up, e-mail verification, sign-out and sign-in against the development
// account server. Needs a keyring: run under scripts/with-keyring.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";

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
