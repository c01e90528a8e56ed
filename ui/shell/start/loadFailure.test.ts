import { beforeEach, describe, expect, it, vi } from "vitest";

let served = true;
vi.mock("../bridge", () => ({ pageStillServed: vi.fn(async () => served) }));

const { showLoadFailure } = await import("./loadFailure");
const { en } = await import("../i18n/en");
const { id } = await import("../i18n/id");

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
});

describe("a page whose interface could not be loaded", () => {
  it.each([
    { name: "program still running, English", still: true, language: "en" as const, texts: en, title: "error.title", body: "error.body", reload: true },
    { name: "program restarted, English", still: false, language: "en" as const, texts: en, title: "error.restartedTitle", body: "error.restartedBody", reload: false },
    { name: "program restarted, Indonesian", still: false, language: "id" as const, texts: id, title: "error.restartedTitle", body: "error.restartedBody", reload: false },
  ])("$name: says so in the dictionary's words", async ({ still, language, texts, title, body, reload }) => {
    served = still;
    const root = document.getElementById("root")!;
    await showLoadFailure(root, language);
    const alert = root.querySelector('[role="alert"]');
    expect(alert?.querySelector("h1")?.textContent).toBe(texts[title]);
    expect(alert?.querySelector("p")?.textContent).toBe(texts[body]);
    expect(alert?.querySelector("button")?.textContent ?? null).toBe(reload ? texts["error.reload"] : null);
  });
});
