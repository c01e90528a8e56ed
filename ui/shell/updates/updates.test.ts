import { afterEach, describe, expect, it, vi } from "vitest";
import { docsPath, helpPageForRoute, localizedPath } from "./help";
import {
  getAvailableUpdate,
  resetUpdateStore,
  setAvailableUpdate,
  subscribeAvailableUpdate,
  toAvailableUpdate,
  updateErrorKind,
  updateStatus,
} from "./updateStore";

describe("help pages", () => {
  it.each([
    ["/", "dashboard/dashboard"],
    ["/journal/new", "journal/log-trade"],
    ["/journal/42", "journal/log-trade"],
    ["/journal", "journal/journal"],
    ["/journalist", ""],
    ["/timeline", "timeline/add-screenshots"],
    ["/welcome/2", "getting-started/first-run-setup"],
    ["/nowhere", ""],
  ])("%s opens %j", (route, page) => {
    expect(helpPageForRoute(route)).toBe(page);
  });

  it("prefixes Indonesian paths", () => {
    expect(docsPath("", "en")).toBe("docs");
    expect(docsPath("timeline/add-screenshots", "id")).toBe("id/docs/timeline/add-screenshots");
    expect(localizedPath("terms", "id")).toBe("id/terms");
    expect(localizedPath("terms", "en")).toBe("terms");
  });
});

describe("update store", () => {
  afterEach(resetUpdateStore);

  it("notifies once per distinct update and clears on an empty answer", () => {
    const listener = vi.fn();
    subscribeAvailableUpdate(listener);
    setAvailableUpdate({ version: "1.5.0", url: "u" });
    setAvailableUpdate({ version: "1.5.0", url: "u" });
    expect(listener).toHaveBeenCalledTimes(1);
    setAvailableUpdate(toAvailableUpdate({ latest: null, date: null, url: null }));
    expect(getAvailableUpdate()).toBeNull();
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("fills the store but reports up to date when the date cannot be read", () => {
    const info = { latest: "1.5.0", date: "2026-2-1", url: "u" };
    expect(toAvailableUpdate(info)).toEqual({ version: "1.5.0", url: "u" });
    const checkedAt = new Date();
    expect(updateStatus(info, checkedAt)).toEqual({ kind: "latest", checkedAt });
    expect(updateStatus({ ...info, date: "2026-02-01" }, checkedAt)).toMatchObject({ kind: "available", version: "1.5.0" });
  });

  it("tells only the exact text offline apart", () => {
    expect(updateErrorKind("offline")).toBe("offline");
    expect(updateErrorKind("update server answered 404 Not Found")).toBe("server");
    expect(updateErrorKind(new Error("offline"))).toBe("server");
  });
});
