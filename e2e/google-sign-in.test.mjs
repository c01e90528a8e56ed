// Google sign-in where no browser can be opened (no desktop: xdg-open has no
// method and exits non-zero), against the development account server: the
// page says so with the address, and opening that address by hand finishes
// the sign-in. Needs a keyring: run under scripts/with-keyring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";

// First on PATH: the opener of a machine without a desktop.
const bin = mkdtempSync(path.join(tmpdir(), "fq-no-desktop-"));
writeFileSync(
  path.join(bin, "xdg-open"),
  "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
);
chmodSync(path.join(bin, "xdg-open"), 0o755);

describe("Google sign-in without a browser to open", () => {
  const app = appSession({ accounts: true, env: { PATH: `${bin}:${process.env.PATH}` } });
  let accounts, page;
  before(() => ({ accounts, page } = app));
  after(() => rmSync(bin, { recursive: true, force: true }));

  it("shows the opener's error with the address, and the address opened by hand signs in", async () => {
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.getByRole("button", { name: "Continue with Google" }).click();
    const address = page.getByLabel("Sign-in address");
    await address.waitFor();
    const url = await address.inputValue();
    assert.ok(url.startsWith(`${accounts.url}/auth/v1/authorize?provider=google&redirect_to=`), url);
    const notice = page.getByRole("alert");
    assert.match(
      await notice.textContent(),
      new RegExp(`^Your browser could not be opened: xdg-open: no method available for opening '${url.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}'`),
    );
    // Still waiting for the browser to come back.
    assert.equal(await page.getByRole("button", { name: "Continue in your browser…" }).isDisabled(), true);

    const [tab] = await Promise.all([page.context().waitForEvent("page"), notice.getByRole("link", { name: "Open the sign-in page" }).click()]);
    await tab.getByRole("button", { name: "Continue" }).click();
    await tab.getByText("You can close this tab and go back to Fern Quill.").waitFor();
    await page.waitForURL((current) => !/#\/sign-in/.test(current.hash));
    await tab.close();
  });
});
