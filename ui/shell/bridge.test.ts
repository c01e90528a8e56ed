import { afterEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, invoke, pageStillServed } from "./bridge";
import { setCurrentLocale, translate } from "./i18n/lookup";

function answer(status: number, body: string, type = "application/json") {
  return new Response(body, { status, headers: { "content-type": type } });
}

describe("invoke", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts JSON arguments to the command channel and resolves with the answer", async () => {
    const fetchMock = vi.fn().mockResolvedValue(answer(200, '{"version":"1.4.2","env":"production"}'));
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("app_info")).resolves.toEqual({ version: "1.4.2", env: "production" });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("ipc/app_info");
    expect(init.method).toBe("POST");
    expect(init.body).toBe("{}");
    expect(init.headers["Content-Type"]).toBe("application/json");
  });

  it("sends raw bytes with their headers", async () => {
    const fetchMock = vi.fn().mockResolvedValue(answer(200, '"2024/05/a.png"'));
    vi.stubGlobal("fetch", fetchMock);
    const bytes = new Uint8Array([1, 2, 3]);
    await invoke("save_screenshot", bytes, { headers: { "x-ext": "png", "x-month": "2024/05" } });
    const [, init] = fetchMock.mock.calls[0];
    expect(init.body).toBe(bytes);
    expect(init.headers).toEqual({
      "x-ext": "png",
      "x-month": "2024/05",
      "Content-Type": "application/octet-stream",
    });
  });

  it.each([
    ["a message text", answer(400, '"Command nope not found"'), "Command nope not found"],
    ["an account error", answer(400, '{"code":"offline","message":"x"}'), { code: "offline", message: "x" }],
    ["a refusal of the host", answer(403, "Forbidden", "text/plain"), "Forbidden"],
  ])("rejects with %s", async (_name, response, error) => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(response));
    await expect(invoke("nope")).rejects.toEqual(error);
  });

  it("rejects with the dictionary's words when the host cannot be reached", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    await expect(invoke("storage_info")).rejects.toBe(translate("common.connectionLost"));
    setCurrentLocale("id");
    try {
      await expect(invoke("storage_info")).rejects.toMatch(/^Koneksi ke Fern Quill terputus/);
    } finally {
      setCurrentLocale("en");
    }
  });

  it("says the program was restarted when the host knows this page as another run's", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(answer(421, "Unknown host", "text/plain")));
    await expect(invoke("storage_info")).rejects.toBe(translate("error.restartedBody"));
  });

  it("names plug-in commands safely in the URL", async () => {
    const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => answer(200, '"sqlite:fernquill.db"'));
    vi.stubGlobal("fetch", fetchMock);
    await invoke("plugin:sql|load", { db: "sqlite:fernquill.db" });
    expect(fetchMock.mock.calls[0][0]).toBe("ipc/plugin%3Asql%7Cload");
  });
});

describe("convertFileSrc", () => {
  it("encodes the whole path as one segment", () => {
    expect(convertFileSrc("/home/a b/screenshots/2024/05/x.png")).toBe(
      "asset/%2Fhome%2Fa%20b%2Fscreenshots%2F2024%2F05%2Fx.png",
    );
  });
});

describe("pageStillServed", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["the host serves the page", () => Promise.resolve(answer(200, "", "text/html")), true],
    ["a later run has the port", () => Promise.resolve(answer(421, "Unknown host", "text/plain")), false],
    ["the key is not this run's", () => Promise.resolve(answer(403, "Forbidden", "text/plain")), false],
    ["nothing listens any more", () => Promise.reject(new TypeError("Failed to fetch")), false],
    ["the host is slow to answer", () => Promise.reject(new DOMException("timed out", "TimeoutError")), true],
  ])("when %s", async (_case, reply, served) => {
    const fetchMock = vi.fn(reply);
    vi.stubGlobal("fetch", fetchMock);
    await expect(pageStillServed()).resolves.toBe(served);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("index.html");
    expect(init.cache).toBe("no-store");
  });
});
