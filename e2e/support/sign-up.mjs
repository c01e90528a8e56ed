// Creates an account on the development account server through the sign-up
// pages and waits for the application frame. The first-run setup is marked
// done first, so the frame opens straight away; with `setupDone: false` the
// journal stays fresh and the sign-up ends on the setup's first step.
import { invokeInPage } from "./serve.mjs";

export async function signUpAndEnter(page, accounts, { email, password = "goldbug2026", name = "Tess Trader", setupDone = true }) {
  await page.getByRole("heading", { name: "Welcome back" }).waitFor();
  if (setupDone) {
    const done = await invokeInPage(page, "plugin:sql|execute", {
      db: "sqlite:fernquill.db",
      query: "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      values: [],
    });
    if (!done.ok) throw new Error(`could not mark the first-run setup done: ${JSON.stringify(done.value)}`);
  }
  await page.getByRole("button", { name: "Create an account" }).click();
  await page.getByLabel("Full name").fill(name);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("checkbox").check({ force: true });
  await page.getByRole("button", { name: "Create Account" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  await page.getByLabel("Digit 1").fill(await accounts.nextCode(email));
  if (setupDone) await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
  else await page.getByTestId("setup-card").waitFor();
}
