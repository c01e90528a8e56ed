// Google sign-in where the browser cannot be relied on, against the
// development account server. The page offers the sign-in address to open by
// hand from the start, whatever the opener does: one that fails at once, one
// that fails only after the host stopped waiting for it (a busy machine), one
// that hangs, and one that exits 0 without opening anything. A failure is told
// in the dictionary's words, the opener's own text under the error's details;
// opening the address by hand finishes the sign-in. Needs a keyring: run
// under scripts/with-keyring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { UPSERT_SETTING, sql } from "./support/journal-sql.mjs";

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Each opener waits, where it waits, for a file the test creates when done
// (or for ten minutes at most), so none outlives its test for long.
const OPENERS = [
  {
    name: "fails at once (no desktop)",
    script: "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3",
    failure: (url) => `xdg-open: no method available for opening '${url}'`,
    language: "en",
  },
  {
    name: "fails after the host stopped waiting for it",
    // Past the host's 2 s grace: the failure comes while the page already waits.
    script: "sleep 4\necho '/usr/bin/xdg-open: 882: www-browser: not found' >&2\nexit 4",
    failure: () => "/usr/bin/xdg-open: 882: www-browser: not found",
    language: "id",
  },
  { name: "hangs", script: "i=0\nwhile [ ! -e \"$(dirname \"$0\")/done\" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done", language: "en" },
  { name: "exits 0 without opening anything", script: "exit 0", language: "en" },
];

const WORDS = {
  en: {
    google: "Continue with Google",
    waiting: "Continue in your browser…",
    failed: "Your browser could not be opened.",
    notOpened: "Browser didn’t open?",
    byHand: "Open this address in a browser on this computer",
    address: "Sign-in address",
    link: "Open the sign-in page",
    details: "Error details",
  },
  id: {
    google: "Lanjutkan dengan Google",
    waiting: "Lanjutkan di browser Anda…",
    failed: "Browser Anda tidak dapat dibuka.",
    notOpened: "Browser tidak terbuka?",
    byHand: "Buka alamat ini di browser pada komputer ini",
    address: "Alamat masuk",
    link: "Buka halaman masuk",
    details: "Detail kesalahan",
  },
};

for (const opener of OPENERS) {
  // First on PATH: this opener in place of the system's.
  const bin = mkdtempSync(path.join(tmpdir(), "fq-opener-"));
  writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\n${opener.script}\n`);
  chmodSync(path.join(bin, "xdg-open"), 0o755);

  describe(`Google sign-in when the opener ${opener.name}`, () => {
    const app = appSession({ accounts: true, env: { PATH: `${bin}:${process.env.PATH}` } });
    let accounts, page;
    before(() => ({ accounts, page } = app));
    after(() => {
      writeFileSync(path.join(bin, "done"), "");
      setTimeout(() => rmSync(bin, { recursive: true, force: true }), 1000).unref();
    });

    it("offers the address to open by hand while it waits, and that address signs in", async () => {
      const words = WORDS[opener.language];
      if (opener.language !== "en") {
        await sql(page, UPSERT_SETTING, ["language", opener.language]);
        await page.reload();
      }
      await page.getByRole("button", { name: words.google }).click();
      const address = page.getByLabel(words.address);
      await address.waitFor();
      const url = await address.inputValue();
      assert.ok(url.startsWith(`${accounts.url}/auth/v1/authorize?provider=google&redirect_to=`), url);
      // Still waiting for the browser to come back.
      assert.equal(await page.getByRole("button", { name: words.waiting }).isDisabled(), true);
      const offer = page.getByTestId("sign-in-address");

      if (opener.failure) {
        const notice = page.getByRole("alert");
        await notice.waitFor();
        const raw = opener.failure(url);
        // The dictionary's words, and the opener's own text only under the details.
        assert.match(await notice.locator("p").first().textContent(), new RegExp(`^${escaped(words.failed)}$`));
        await notice.getByText(words.details).click();
        assert.equal(await notice.locator("pre").textContent(), raw);
        const shown = await page.evaluate(() => {
          const body = document.body.cloneNode(true);
          for (const details of body.querySelectorAll("details")) details.remove();
          return body.textContent;
        });
        assert.ok(!shown.includes(raw.slice(0, 20)), shown);
        assert.match(await offer.textContent(), new RegExp(escaped(words.byHand)));
      } else {
        assert.match(await offer.textContent(), new RegExp(`^${escaped(words.notOpened)}`));
        assert.equal(await page.getByRole("alert").count(), 0);
      }

      const [tab] = await Promise.all([page.context().waitForEvent("page"), offer.getByRole("link", { name: words.link }).click()]);
      await tab.getByRole("button", { name: "Continue" }).click();
      await tab.getByText("You can close this tab and go back to Fern Quill.").waitFor();
      await page.waitForURL((current) => !/#\/sign-in/.test(current.hash));
      await tab.close();
    });
  });
}
