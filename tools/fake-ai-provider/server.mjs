#!/usr/bin/env node
// A scriptable stand-in for AI providers, on 127.0.0.1 only: Ollama's native
// API (/api/version, /api/chat), the OpenAI-compatible API (/chat/completions,
// /models, also below /v1) and the Anthropic Messages API (/v1/messages,
// /v1/models/{id}).
//
//   node server.mjs [--port N]      first stdout line: http://127.0.0.1:PORT
//
// Admin endpoints on the same server:
//   POST /__admin/script  {"route": "POST /chat/completions", "replies": [reply, ...], "sticky": false}
//        queues replies for a route ("METHOD /path"; "GET /v1/models/*" for any model).
//        A reply: {"status": 200, "json": {...}} or {"status": 400, "body": "text"},
//        optional "headers", "delayMs", "hold": "name" (the reply waits until
//        released, below), and "drop": true (the connection is closed without
//        an answer). With "sticky" the last reply stays.
//   POST /__admin/release {"hold": "name"}  lets the held replies of that name go.
//   POST /__admin/config  {"ollama": true, "apiKey": "sk-…", "models": ["llava:latest"]}
//        ollama: /api/version answers {"version": "0.5.0"} (else 404);
//        apiKey: OpenAI-style routes want "Authorization: Bearer <key>" and
//        Anthropic routes "x-api-key: <key>", else 401;
//        models: the ids of the /models listing.
//   POST /__admin/reset   scripts, config and recorded requests cleared.
//   GET  /__admin/requests  [{method, path, headers, body}] in arrival order
//        (admin calls are not recorded).
import http from "node:http";

const args = process.argv.slice(2);
const portIndex = args.indexOf("--port");
const port = portIndex >= 0 ? Number(args[portIndex + 1]) : 0;

let scripts = new Map();
let config = {};
let requests = [];
let held = new Map();

function release(name) {
  for (const go of held.get(name) ?? []) go();
  held.delete(name);
}

function hold(name) {
  return new Promise((resolve) => held.set(name, [...(held.get(name) ?? []), resolve]));
}

function reset() {
  for (const name of [...held.keys()]) release(name);
  scripts = new Map();
  config = { ollama: false, apiKey: null, models: [] };
  requests = [];
}
reset();

function routeOf(method, path) {
  if (method === "GET" && /^\/v1\/models\/.+/.test(path)) return "GET /v1/models/*";
  return `${method} ${path}`;
}

function jsonReply(status, json) {
  return { status, json };
}

function openaiError(status, message) {
  return jsonReply(status, { error: { message, type: "invalid_request_error" } });
}

function authorised(req, anthropic) {
  if (!config.apiKey) return true;
  if (anthropic) return req.headers["x-api-key"] === config.apiKey;
  return req.headers["authorization"] === `Bearer ${config.apiKey}`;
}

function defaultReply(req, route, path) {
  const anthropic = route === "POST /v1/messages" || route === "GET /v1/models/*";
  if (!authorised(req, anthropic)) {
    return anthropic
      ? jsonReply(401, { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } })
      : openaiError(401, "Incorrect API key provided.");
  }
  switch (route) {
    case "GET /api/version":
      return config.ollama ? jsonReply(200, { version: "0.5.0" }) : jsonReply(404, { error: "404 page not found" });
    case "POST /api/chat":
      return jsonReply(200, { model: "m", message: { role: "assistant", content: "OK" }, done: true, done_reason: "stop" });
    case "POST /chat/completions":
    case "POST /v1/chat/completions":
      return jsonReply(200, { id: "c1", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content: "OK" }, finish_reason: "stop" }] });
    case "GET /models":
    case "GET /v1/models":
      return jsonReply(200, { object: "list", data: config.models.map((id) => ({ id, object: "model" })) });
    case "POST /v1/messages":
      return jsonReply(200, { id: "msg_1", type: "message", role: "assistant", content: [{ type: "text", text: "OK" }], stop_reason: "end_turn" });
    case "GET /v1/models/*":
      return jsonReply(200, { id: decodeURIComponent(path.slice("/v1/models/".length)), type: "model" });
    default:
      return openaiError(404, `No route ${route}`);
  }
}

function nextScripted(route) {
  const script = scripts.get(route);
  if (!script || script.replies.length === 0) return null;
  if (script.sticky && script.replies.length === 1) return script.replies[0];
  return script.replies.shift();
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
  });
}

function send(res, reply) {
  const headers = { ...(reply.headers ?? {}) };
  let body = reply.body ?? "";
  if (reply.json !== undefined) {
    body = JSON.stringify(reply.json);
    headers["content-type"] ??= "application/json";
  }
  res.writeHead(reply.status ?? 200, headers);
  res.end(body);
}

async function admin(req, res, path) {
  const text = await readBody(req);
  const input = text ? JSON.parse(text) : {};
  if (req.method === "POST" && path === "/__admin/script") {
    const replies = Array.isArray(input.replies) ? input.replies : input.replies ? [input.replies] : [];
    scripts.set(input.route, { replies, sticky: !!input.sticky });
    return send(res, jsonReply(200, { ok: true }));
  }
  if (req.method === "POST" && path === "/__admin/config") {
    config = { ...config, ...input };
    return send(res, jsonReply(200, { ok: true }));
  }
  if (req.method === "POST" && path === "/__admin/release") {
    release(input.hold);
    return send(res, jsonReply(200, { ok: true }));
  }
  if (req.method === "POST" && path === "/__admin/reset") {
    reset();
    return send(res, jsonReply(200, { ok: true }));
  }
  if (req.method === "GET" && path === "/__admin/requests") return send(res, jsonReply(200, requests));
  return send(res, jsonReply(404, { error: "unknown admin call" }));
}

const server = http.createServer(async (req, res) => {
  const path = new URL(req.url, "http://127.0.0.1").pathname;
  if (path.startsWith("/__admin/")) {
    return admin(req, res, path).catch((error) => send(res, jsonReply(400, { error: String(error) })));
  }
  const body = await readBody(req);
  requests.push({ method: req.method, path, headers: req.headers, body });
  const route = routeOf(req.method, path);
  const reply = nextScripted(route) ?? defaultReply(req, route, path);
  if (reply.hold) await hold(reply.hold);
  if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
  if (reply.drop) {
    req.socket.destroy();
    return;
  }
  if (res.destroyed) return;
  send(res, reply);
});

server.keepAliveTimeout = 1000;
server.listen(port, "127.0.0.1", () => {
  const { port: bound } = server.address();
  process.stdout.write(`http://127.0.0.1:${bound}\n`);
});

for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(0));
