// Journal files read and made outside the program with Debian's sqlite3: a
// journal at an older schema version (the real scripts, with the ledger rows
// the migration runner would have written) and queries of any database file.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const MIGRATIONS = path.join(root, "migrations");

/** Rows of `query` on `file` as objects. */
export function sqlite(file, query) {
  const out = execFileSync("sqlite3", ["-json", file, query], { encoding: "utf8" });
  return out.trim() === "" ? [] : JSON.parse(out);
}

/** Creates `file` at schema `version` and runs `script` on it. */
export function makeJournal(file, version, script = "") {
  const scripts = readdirSync(MIGRATIONS)
    .filter((name) => name.endsWith(".sql"))
    .sort()
    .slice(0, version);
  const ledger = [
    "CREATE TABLE migration_ledger (version BIGINT PRIMARY KEY, description TEXT NOT NULL,",
    " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,",
    " checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);",
  ].join("");
  const steps = scripts.map((name, i) => {
    const bytes = readFileSync(path.join(MIGRATIONS, name));
    const digest = createHash("sha384").update(bytes).digest("hex");
    const description = name.replace(/^\d+_/, "").replace(/\.sql$/, "");
    return `${bytes.toString("utf8")}\n;INSERT INTO migration_ledger (version, description, success, checksum, execution_time) VALUES (${i + 1}, '${description}', 1, X'${digest}', 0);`;
  });
  execFileSync("sqlite3", [file], {
    input: ["PRAGMA journal_mode = WAL;", ledger, ...steps, script, ""].join("\n"),
    encoding: "utf8",
  });
}

/**
 * A backup folder of the account that `ownerFile` names, whose rows break a
 * link between tables: a restore refuses it at its commit, with SQLite's
 * "FOREIGN KEY constraint failed".
 */
export function makeBackupWithABrokenLink(folder, ownerFile) {
  mkdirSync(path.join(folder, "screenshots", "2025"), { recursive: true });
  makeJournal(
    path.join(folder, "fernquill.db"),
    7,
    "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (5, '2025/a.png', 't', 'H1');" +
      "INSERT INTO trade_screenshots VALUES (99, 5, 'BEFORE');",
  );
  writeFileSync(path.join(folder, "screenshots", "2025", "a.png"), "png");
  copyFileSync(ownerFile, path.join(folder, ".account"));
}
