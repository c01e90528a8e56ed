// @vitest-environment node
// Node's Blob, which reads its bytes as the web views do (jsdom's cannot).
import { afterEach, expect, it, vi } from "vitest";
import { invoke, JsonArgs } from "./bridge";

afterEach(() => vi.unstubAllGlobals());

it.each([
  ["the desktop window", "fernquill:", "ipc://localhost/db_transaction", ArrayBuffer],
  ["a browser", "http:", "ipc/db_transaction", Blob],
])("sends a Blob body of JSON arguments in %s as what its host can read", async (_host, protocol, url, sent) => {
  vi.stubGlobal("location", { protocol });
  const fetchMock = vi.fn().mockResolvedValue(new Response("[1]", { headers: { "content-type": "application/json" } }));
  vi.stubGlobal("fetch", fetchMock);
  const text = '{"statements":[{"sql":"SELECT \u00e9"}]}';
  await expect(invoke("db_transaction", new JsonArgs(new Blob([text])))).resolves.toEqual([1]);
  const [calledUrl, init] = fetchMock.mock.calls[0];
  expect(calledUrl).toBe(url);
  expect(init.body).toBeInstanceOf(sent);
  expect(await new Response(init.body).text()).toBe(text);
  expect(init.headers["Content-Type"]).toBe("application/json");
});
