// The development account server against bad requests: each gets its 400 or
// 413 and the server stays up for the next one.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { startAccountServer } from "./support/account-server.mjs";

/** Sends raw bytes; the answer's head once it has come (or what came in 10 s). */
function exchange(url, chunks) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    let answer = "";
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(answer);
    }, 10000);
    socket.on("data", (data) => {
      answer += data;
      if (answer.includes("\r\n\r\n")) socket.destroy();
    });
    socket.on("error", () => undefined); // a reset after the answer is fine
    socket.on("close", () => {
      clearTimeout(timer);
      resolve(answer);
    });
    socket.on("connect", async () => {
      for (const chunk of chunks) {
        if (socket.destroyed) break;
        await new Promise((done) => socket.write(chunk, () => done()));
      }
    });
    socket.on("timeout", reject);
  });
}

describe("development account server", () => {
  let accounts;
  before(async () => {
    accounts = await startAccountServer();
  });
  after(async () => {
    await accounts?.stop();
  });

  const stillUp = async () => {
    const response = await fetch(`${accounts.url}/auth/v1/settings`, { headers: { apikey: accounts.key } });
    assert.ok(response.status < 500, `status ${response.status}`);
  };

  it("answers a request line it cannot read as a URL with 400", async () => {
    const answer = await exchange(accounts.url, ["GET //[ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"]);
    assert.match(answer, /^HTTP\/1\.1 400 /);
    await stillUp();
  });

  it("refuses an oversize body, announced or streamed, without keeping it", async () => {
    const announced = await exchange(accounts.url, [
      `POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${accounts.key}\r\nContent-Type: application/json\r\n` +
        `Content-Length: ${600 * 1024 * 1024}\r\n\r\n`,
    ]);
    assert.match(announced, /^HTTP\/1\.1 413 /);
    const block = Buffer.alloc(1024 * 1024, 0x20);
    const streamed = await exchange(accounts.url, [
      `POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${accounts.key}\r\nContent-Type: application/json\r\n` +
        "Transfer-Encoding: chunked\r\n\r\n",
      ...Array.from({ length: 8 }, () => Buffer.concat([Buffer.from(`${block.length.toString(16)}\r\n`), block, Buffer.from("\r\n")])),
      "0\r\n\r\n",
    ]);
    assert.match(streamed, /^HTTP\/1\.1 413 /);
    await stillUp();
  });

  it("answers garbage with 400 and stays up", async () => {
    const answer = await exchange(accounts.url, ["\x00\x01 not http\r\n\r\n"]);
    assert.match(answer, /^HTTP\/1\.1 400 /);
    await stillUp();
  });
});
