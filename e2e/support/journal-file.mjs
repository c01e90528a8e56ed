// Journal files read and made outside the program with Debian's sqlite3: a
// journal at an older schema version (the real scripts, with the ledger rows
// the migration runner would have written) and queries of any database file.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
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
