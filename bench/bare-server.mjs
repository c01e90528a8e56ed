// A local server that reads each request whole and answers at once, storing
// nothing: what the browser itself spends sending requests, with no host
// behind them. A GET gets an empty page to run scripts on.
import http from "node:http";

/** @param {string} answer the JSON every POST gets back */
export async function startBareServer(answer) {
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const page = request.method === "GET";
      response.writeHead(200, { "Content-Type": page ? "text/html" : "application/json" }).end(page ? "<!doctype html>" : answer);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const close = () =>
    new Promise((resolve) => {
      server.close(resolve);
      // A page still open keeps its connections: they are not waited out.
      server.closeAllConnections();
    });
  return { url: `http://127.0.0.1:${server.address().port}/app/`, close };
}
