import { describe, expect, it } from "vitest";
import { dbErrorKind } from "../start/errorText";
import { isNavActive } from "./nav";

describe("active navigation entry", () => {
  it.each([
    ["/", "/", true],
    ["/", "/journal", false],
    ["/journal", "/journal/new", true],
    ["/journal", "/JOURNAL", true],
    ["/journal", "/journalist", false],
    ["/rules", "/rules", true],
    ["/settings", "/settings/x", true],
  ])("%s on %s: %s", (entry, path, active) => {
    expect(isNavActive(entry, path)).toBe(active);
  });
});

describe("journal open errors", () => {
  it("reads a migration missing from this build as a newer journal, in any letter case", () => {
    expect(dbErrorKind("migration 8 was previously applied but is missing in the resolved migrations")).toBe("newer");
    expect(dbErrorKind("MIGRATION 8 WAS PREVIOUSLY APPLIED BUT IS MISSING")).toBe("newer");
    expect(dbErrorKind("file is not a database")).toBe("failed");
  });

  it("reads a journal the start found in pieces as split", () => {
    const refusal =
      "Could not switch account data: /d/account-switch-steps holds no switch steps, and /d holds part of a journal (the journal is split; it is not opened)";
    expect(dbErrorKind(refusal)).toBe("split");
    expect(dbErrorKind("near \"split\": syntax error")).toBe("failed");
  });
});
