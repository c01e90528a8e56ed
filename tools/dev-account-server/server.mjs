#!/usr/bin/env node
// Development account server: the part of the account server's REST API
// (auth/v1 and the two functions) that Fern Quill's account client speaks.
// Listens on 127.0.0.1 only; e-mail codes are printed on standard output.
//
//   node server.mjs --data DIR [--port N] [--key KEY] [--autoconfirm] [--no-google]
//                   [--token-lifetime SECONDS] [--scriptable]
//
// First line of output: the base URL; second line: the publishable key.
// --scriptable adds /__dev/ endpoints with which tests queue replies, read
// the requests received and the codes sent, and reset the state.
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

function parseOptions(argv) {
  const options = { port: 0, key: '', data: '', autoconfirm: false, google: true, lifetime: 3600, scriptable: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--port') options.port = Number(value());
    else if (arg === '--key') options.key = value();
    else if (arg === '--data') options.data = value();
    else if (arg === '--autoconfirm') options.autoconfirm = true;
    else if (arg === '--no-google') options.google = false;
    else if (arg === '--token-lifetime') options.lifetime = Number(value());
    else if (arg === '--scriptable') options.scriptable = true;
    else usage(`unknown option ${arg}`);
  }
  if (!options.data) usage('--data DIR is required');
  if (!options.key) options.key = 'sb_publishable_dev_' + crypto.randomBytes(12).toString('hex');
  return options;
}

function usage(problem) {
  process.stderr.write(`${problem}\nusage: server.mjs --data DIR [--port N] [--key KEY] [--autoconfirm] [--no-google] [--token-lifetime SECONDS] [--scriptable]\n`);
  process.exit(2);
}

const options = parseOptions(process.argv.slice(2));
fs.mkdirSync(options.data, { recursive: true });
const usersFile = path.join(options.data, 'users.json');

// --- state ------------------------------------------------------------------

function emptyState() {
  return { users: [], codes: {}, refreshTokens: {}, accessTokens: {}, flows: {}, authCodes: {} };
}

let state = emptyState();
try {
  state = { ...emptyState(), ...JSON.parse(fs.readFileSync(usersFile, 'utf8')) };
} catch {
  // a new data folder
}

function persist() {
  const temp = usersFile + '.tmp';
  fs.writeFileSync(temp, JSON.stringify(state, null, 2));
  fs.renameSync(temp, usersFile);
}

const now = () => Math.floor(Date.now() / 1000);
const token = () => crypto.randomBytes(24).toString('base64url');

function hashPassword(password, salt = crypto.randomBytes(16).toString('hex')) {
  return `${salt}:${crypto.scryptSync(password, salt, 32).toString('hex')}`;
}

function passwordMatches(user, password) {
  const [salt, hash] = user.passwordHash.split(':');
  const candidate = Buffer.from(hashPassword(password, salt).split(':')[1], 'hex');
  return crypto.timingSafeEqual(candidate, Buffer.from(hash, 'hex'));
}

const findUser = (email) => state.users.find((u) => u.email === email.toLowerCase());
const userById = (id) => state.users.find((u) => u.id === id);

function publicUser(user) {
  return {
    id: user.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: user.email,
    email_confirmed_at: user.confirmedAt ?? null,
    app_metadata: user.appMetadata ?? {},
    user_metadata: user.userMetadata ?? {},
    created_at: user.createdAt,
  };
}

function newSession(user) {
  const access = token();
  const refresh = token();
  const expiresAt = now() + options.lifetime;
  state.accessTokens[access] = { userId: user.id, expiresAt, refresh };
  state.refreshTokens[refresh] = { userId: user.id, used: false };
  persist();
  return {
    access_token: access,
    token_type: 'bearer',
    expires_in: options.lifetime,
    expires_at: expiresAt,
    refresh_token: refresh,
    user: publicUser(user),
  };
}

function sendCode(user, type) {
  const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
  state.codes[user.email] = { ...(state.codes[user.email] ?? {}), [type]: code };
  persist();
  process.stdout.write(`code ${code} for ${user.email} (${type})\n`);
}

// --- replies ------------------------------------------------------------------

class Reply {
  constructor(status, body, headers = {}) {
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}
const json = (status, body) => new Reply(status, body);
const fail = (status, errorCode, msg, extra = {}) => json(status, { code: status, error_code: errorCode, msg, ...extra });

const validEmail = (email) => typeof email === 'string' && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email);

function bearerUser(request) {
  const header = request.headers.authorization ?? '';
  const match = /^Bearer (.+)$/.exec(header);
  const entry = match && state.accessTokens[match[1]];
  if (!entry || entry.expiresAt <= now()) return null;
  const user = userById(entry.userId);
  return user ? { user, access: match[1], entry } : null;
}

const badJwt = () => fail(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is invalid or expired');

// --- the API ------------------------------------------------------------------

const routes = {
  'POST /auth/v1/signup': (body) => {
    const email = typeof body.email === 'string' ? body.email.toLowerCase() : '';
    if (!validEmail(email)) return fail(400, 'email_address_invalid', `Email address "${body.email ?? ''}" is invalid`);
    if (typeof body.password !== 'string' || body.password.length < 6)
      return fail(422, 'weak_password', 'Password should be at least 6 characters.', { weak_password: { reasons: ['length'] } });
    let user = findUser(email);
    if (user?.confirmedAt) return fail(422, 'user_already_exists', 'User already registered');
    if (!user) {
      user = { id: crypto.randomUUID(), email, createdAt: new Date().toISOString(), userMetadata: body.data ?? {}, appMetadata: { provider: 'email' } };
      state.users.push(user);
    }
    user.passwordHash = hashPassword(body.password);
    if (options.autoconfirm) {
      user.confirmedAt = new Date().toISOString();
      return json(200, newSession(user));
    }
    sendCode(user, 'signup');
    return json(200, publicUser(user));
  },

  'POST /auth/v1/verify': (body) => {
    const user = typeof body.email === 'string' ? findUser(body.email) : undefined;
    const kind = body.type === 'recovery' ? 'recovery' : 'signup';
    const expected = user && state.codes[user.email]?.[kind];
    if (!expected || expected !== body.token) return fail(403, 'otp_expired', 'Token has expired or is invalid');
    delete state.codes[user.email][kind];
    user.confirmedAt ??= new Date().toISOString();
    return json(200, newSession(user));
  },

  'POST /auth/v1/resend': (body) => {
    const user = typeof body.email === 'string' ? findUser(body.email) : undefined;
    if (user && !user.confirmedAt) sendCode(user, 'signup');
    return json(200, {});
  },

  'POST /auth/v1/recover': (body) => {
    const user = typeof body.email === 'string' ? findUser(body.email) : undefined;
    if (user) sendCode(user, 'recovery');
    return json(200, {});
  },

  'POST /auth/v1/token': (body, query) => {
    const grant = query.get('grant_type');
    if (grant === 'password') {
      const user = typeof body.email === 'string' ? findUser(body.email) : undefined;
      if (!user || typeof body.password !== 'string' || !user.passwordHash || !passwordMatches(user, body.password))
        return fail(400, 'invalid_credentials', 'Invalid login credentials');
      if (!user.confirmedAt) return fail(400, 'email_not_confirmed', 'Email not confirmed');
      return json(200, newSession(user));
    }
    if (grant === 'refresh_token') {
      const entry = state.refreshTokens[body.refresh_token];
      if (!entry) return fail(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      if (entry.used) return fail(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
      const user = userById(entry.userId);
      if (!user) return fail(403, 'user_not_found', 'User from sub claim in JWT does not exist');
      entry.used = true;  // rotation: every refresh token works once
      return json(200, newSession(user));
    }
    if (grant === 'pkce') {
      const flow = state.authCodes[body.auth_code];
      if (!flow) return fail(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
      delete state.authCodes[body.auth_code];
      const challenge = crypto.createHash('sha256').update(String(body.code_verifier ?? '')).digest('base64url');
      if (challenge !== flow.challenge) {
        persist();
        return fail(400, 'bad_code_verifier', 'code challenge does not match previously saved code verifier');
      }
      const user = userById(flow.userId);
      if (!user) return fail(403, 'user_not_found', 'User not found');
      return json(200, newSession(user));
    }
    return fail(400, 'validation_failed', 'unsupported_grant_type', { error: 'unsupported_grant_type' });
  },

  'PUT /auth/v1/user': (body, query, request) => {
    const who = bearerUser(request);
    if (!who) return badJwt();
    if (typeof body.password === 'string') {
      if (body.password.length < 6)
        return fail(422, 'weak_password', 'Password should be at least 6 characters.', { weak_password: { reasons: ['length'] } });
      if (who.user.passwordHash && passwordMatches(who.user, body.password))
        return fail(422, 'same_password', 'New password should be different from the old password.');
      who.user.passwordHash = hashPassword(body.password);
    }
    if (body.data && typeof body.data === 'object') who.user.userMetadata = { ...who.user.userMetadata, ...body.data };
    persist();
    return json(200, publicUser(who.user));
  },

  'POST /auth/v1/logout': (body, query, request) => {
    const who = bearerUser(request);
    if (!who) return badJwt();
    delete state.accessTokens[who.access];
    if (state.refreshTokens[who.entry.refresh]) state.refreshTokens[who.entry.refresh].used = true;
    persist();
    return new Reply(204, null);
  },

  'GET /auth/v1/settings': () =>
    json(200, {
      external: { email: true, google: options.google },
      disable_signup: false,
      mailer_autoconfirm: options.autoconfirm,
    }),

  'GET /auth/v1/authorize': (body, query) => {
    const redirect = query.get('redirect_to') ?? '';
    if (query.get('provider') !== 'google' || !options.google)
      return fail(400, 'validation_failed', 'Unsupported provider: provider is not enabled');
    if (!/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\//.test(redirect))
      return fail(400, 'validation_failed', 'redirect_to must be a loopback address in development');
    const challenge = query.get('code_challenge');
    if (!challenge || (query.get('code_challenge_method') ?? '').toLowerCase() !== 's256')
      return fail(400, 'validation_failed', 'PKCE with code_challenge_method s256 is required');
    const flow = token();
    state.flows[flow] = { redirect, challenge };
    persist();
    return new Reply(200, consentPage(flow), { 'content-type': 'text/html; charset=utf-8' });
  },

  'GET /auth/v1/dev-consent': (body, query) => {
    const flow = state.flows[query.get('flow')];
    if (!flow) return fail(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
    delete state.flows[query.get('flow')];
    const target = new URL(flow.redirect);
    if (query.get('decision') !== 'allow') {
      target.searchParams.set('error', 'access_denied');
      target.searchParams.set('error_description', 'The user denied access');
    } else {
      const email = (query.get('email') || 'google.user@example.com').toLowerCase();
      let user = findUser(email);
      if (!user) {
        user = { id: crypto.randomUUID(), email, createdAt: new Date().toISOString(), appMetadata: { provider: 'google' } };
        state.users.push(user);
      }
      user.confirmedAt ??= new Date().toISOString();
      const name = query.get('name');
      if (name) user.userMetadata = { ...(user.userMetadata ?? {}), full_name: name, name };
      const code = crypto.randomUUID();
      state.authCodes[code] = { userId: user.id, challenge: flow.challenge };
      target.searchParams.set('code', code);
    }
    persist();
    return new Reply(302, null, { location: target.toString() });
  },

  'POST /functions/v1/delete-account': (body, query, request) => {
    const who = bearerUser(request);
    if (!who) return json(401, { code: 401, message: 'Invalid JWT' });
    state.users = state.users.filter((u) => u.id !== who.user.id);
    for (const table of [state.accessTokens, state.refreshTokens])
      for (const [key, entry] of Object.entries(table)) if (entry.userId === who.user.id) delete table[key];
    delete state.codes[who.user.email];
    persist();
    return json(200, { deleted: true });
  },

  'POST /functions/v1/accept-terms': (body, query, request) => {
    const who = bearerUser(request);
    if (!who) return json(401, { code: 401, message: 'Invalid JWT' });
    who.user.appMetadata = { ...(who.user.appMetadata ?? {}), terms_version: String(body.version ?? '') };
    persist();
    return json(200, { ok: true });
  },
};

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function consentPage(flow) {
  const f = escapeHtml(flow);
  return `<!doctype html><meta charset=utf-8><title>Development Google sign-in</title>
<body style="font:15px sans-serif;max-width:420px;margin:10vh auto">
<h1 style="font-size:20px">Development Google sign-in</h1>
<p>This development account server stands in for Google. Choose the account to sign in with.</p>
<form method="get" action="/auth/v1/dev-consent">
<input type="hidden" name="flow" value="${f}">
<p><label>E-mail <input name="email" value="google.user@example.com"></label></p>
<p><label>Name <input name="name" value="Google User"></label></p>
<p><button name="decision" value="allow">Continue</button> <button name="decision" value="deny">Cancel</button></p>
</form>
<p id="allow"><a href="/auth/v1/dev-consent?flow=${f}&amp;decision=allow">Continue as google.user@example.com</a></p>`;
}

// Paths opened by a browser carry no API key.
const browserPaths = new Set(['/auth/v1/authorize', '/auth/v1/dev-consent']);

// --- scripting (tests) ----------------------------------------------------------

let scripted = [];  // {match, status, body, raw, contentType, delayMs, times}
let received = [];

function devRoute(method, pathname, body, response) {
  const reply = (status, value) => {
    response.writeHead(status, { 'content-type': 'application/json' });
    response.end(JSON.stringify(value));
  };
  if (method === 'POST' && pathname === '/__dev/script') {
    scripted.push({ times: 1, status: 200, ...body });
    return reply(200, { queued: scripted.length });
  }
  if (method === 'GET' && pathname === '/__dev/requests') return reply(200, received);
  if (method === 'GET' && pathname === '/__dev/codes') return reply(200, state.codes);
  if (method === 'POST' && pathname === '/__dev/reset') {
    scripted = [];
    received = [];
    if (body.users) state = emptyState();
    persist();
    return reply(200, {});
  }
  return reply(404, { message: 'no such development endpoint' });
}

function takeScript(target) {
  const index = scripted.findIndex((s) => !s.match || target.includes(s.match));
  if (index < 0) return null;
  const script = scripted[index];
  if (--script.times <= 0) scripted.splice(index, 1);
  return script;
}

// --- the server ----------------------------------------------------------------

function write(response, reply) {
  const headers = { ...reply.headers };
  let text = '';
  if (reply.body !== null && reply.body !== undefined) {
    if (typeof reply.body === 'string') text = reply.body;
    else {
      text = JSON.stringify(reply.body);
      headers['content-type'] ??= 'application/json';
    }
  }
  response.writeHead(reply.status, headers);
  response.end(text);
}

// Requests are small JSON documents: a larger body is refused, not kept.
const MAX_BODY = 1024 * 1024;

// The rest of a refused body is read and dropped (Node does so once the answer
// is out), so that the client sees the answer instead of a reset.
function refuse(response, status, message) {
  if (response.headersSent) return response.destroy();
  response.writeHead(status, { 'content-type': 'application/json' });
  response.end(JSON.stringify({ code: status, error_code: status === 413 ? 'request_too_large' : 'bad_request', msg: message }));
}

const server = http.createServer((request, response) => {
  request.on('error', () => {});
  let url;
  try {
    url = new URL(request.url, 'http://127.0.0.1');
  } catch {
    return refuse(response, 400, 'Bad request URL');
  }
  const declared = Number(request.headers['content-length'] ?? 0);
  if (declared > MAX_BODY) return refuse(response, 413, 'Request body too large');
  const chunks = [];
  let size = 0;
  let refused = false;
  request.on('data', (chunk) => {
    if (refused) return;
    size += chunk.length;
    if (size > MAX_BODY) {
      refused = true;
      chunks.length = 0;
      return refuse(response, 413, 'Request body too large');
    }
    chunks.push(chunk);
  });
  request.on('end', () => {
    if (!refused) answer(request, response, url, Buffer.concat(chunks).toString('utf8')).catch((error) => {
      process.stderr.write(`request failed: ${error?.stack ?? error}\n`);
      refuse(response, 500, 'Internal error');
    });
  });
});

// The server stays up whatever a request holds.
server.on('clientError', (error, socket) => {
  if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
  else socket.destroy();
});

async function answer(request, response, url, raw) {
  let body = {};
  try {
    body = raw ? JSON.parse(raw) : {};
  } catch {
    body = null;
  }
  if (options.scriptable && url.pathname.startsWith('/__dev/')) return devRoute(request.method, url.pathname, body ?? {}, response);
  const target = url.pathname + url.search;
  received.push({
    method: request.method,
    target,
    headers: {
      apikey: request.headers.apikey ?? null,
      authorization: request.headers.authorization ?? null,
      'content-type': request.headers['content-type'] ?? null,
    },
    body: raw,
  });
  if (options.scriptable) {
    const script = takeScript(target);
    if (script) {
      if (script.delayMs) await new Promise((resolve) => setTimeout(resolve, script.delayMs));
      if (script.raw !== undefined) {
        response.writeHead(script.status, { 'content-type': script.contentType ?? 'text/html' });
        return response.end(script.raw);
      }
      return write(response, json(script.status, script.body ?? null));
    }
  }
  if (!browserPaths.has(url.pathname)) {
    if (!request.headers.apikey) return write(response, json(401, { message: 'No API key found in request' }));
    if (request.headers.apikey !== options.key) return write(response, json(401, { message: 'Invalid API key' }));
  }
  const route = routes[`${request.method} ${url.pathname}`];
  if (!route) return write(response, json(404, { code: 404, error_code: 'not_found', msg: 'Not found' }));
  if (body === null || typeof body !== 'object' || Array.isArray(body))
    return write(response, fail(400, 'bad_json', 'Could not parse request body as JSON'));
  try {
    write(response, route(body, url.searchParams, request));
  } catch (error) {
    write(response, json(500, { code: 500, msg: String(error?.message ?? error) }));
  }
}

// A port someone else holds is said plainly: whoever listens there would get
// the sign-ups meant for this server.
server.on('error', (error) => {
  if (server.listening) throw error;
  process.stderr.write(`The development account server could not listen on 127.0.0.1:${options.port}: ${error.code === 'EADDRINUSE' ? 'another program already listens there' : error.message}.\n`);
  process.exit(1);
});
server.listen(options.port, '127.0.0.1', () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}\n${options.key}\n`);
});

for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
