// A fake product site on 127.0.0.1: the update manifest with a scriptable
// offer, and any other path answered 404.
import http from "node:http";

/**
 * @returns {Promise<{origin: string, offer: (version: string|null, platform?: string) => void, requests: Array<{method: string, url: string}>, close: () => Promise<void>}>}
 */
export async function startFakeSite() {
  let manifest = { platforms: {} };
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push({ method: request.method, url: request.url });
    if (request.url !== "/releases/latest.json") {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("Not Found");
      return;
    }
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(request.method === "HEAD" ? undefined : JSON.stringify(manifest));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    /** Offers `version` for `platform`, or nothing at all with null. */
    offer(version, platform = "linux-x64") {
      manifest = version === null ? { platforms: {} } : {
        platforms: { [platform]: { version, date: "2026-03-02", url: `${origin}/downloads/fernquill-${version}.deb` } },
      };
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
