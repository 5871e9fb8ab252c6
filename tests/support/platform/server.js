'use strict';
// Sample platform for the desktop app's tests and `make run`.
//
//   node server.js --port N [--seed S --parts N --vehicles M --host 127.0.0.1 --watch-stdin 1]
//
// --watch-stdin 1 ends the platform when its standard input closes (the test that started it
// is gone).
//
// Listens on 127.0.0.1 only. --port 0 picks a free port. When listening it prints one line
//   [platform] listening on http://127.0.0.1:PORT
// Serves the API under /api/v1 (replies are the envelope {"status","message","data"}), the
// image-source route under /api/v2, the update manifests under /updates, photos and logos, the
// real-time channel on /socket.io/ (WebSocket only) and a control API for tests under
// /__control/ (see README.md beside this file).
const fs = require('fs');
const pathModule = require('path');
const http = require('http');
const { URL } = require('url');
const { Server } = require('socket.io');
const data = require('./data');
const png = require('./png');

function parseArgs(argv) {
  const out = { port: 0, seed: 1, parts: 450, vehicles: 60, host: '127.0.0.1', 'watch-stdin': 0 };
  for (let i = 2; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(key in out) || value === undefined) {
      console.error(`[platform] unknown or incomplete option: ${argv[i]}`);
      process.exit(2);
    }
    out[key] = key === 'host' ? value : Number(value);
    i++;
  }
  if (out.host !== '127.0.0.1' && out.host !== '::1' && out.host !== 'localhost') {
    console.error('[platform] only loopback addresses are served');
    process.exit(2);
  }
  for (const k of ['port', 'seed', 'parts', 'vehicles', 'watch-stdin']) {
    if (!Number.isInteger(out[k]) || out[k] < 0) {
      console.error(`[platform] --${k} needs a whole number`);
      process.exit(2);
    }
  }
  return out;
}

const options = parseArgs(process.argv);
const state = {
  origin: '',
  db: null,
  requests: [],
  registers: [],
  rules: [], // {method, path, status, body, headers, times, delayMs, hold}
  held: [], // {path, release}: calls waiting for /release
  manifests: {},
  imageSource: {}, // photo_url -> {found, wasabi_url, thumbnail} overrides
  queues: {},
};

function defaultManifests() {
  return {
    stable: {
      latest_version: '1.0.0',
      min_required_version: '0.9.0',
      download_url: `${state.origin}/downloads/DA-Vezuvedi-1.0.0.dmg`,
      platforms: {
        macos: { dmg: `${state.origin}/downloads/DA-Vezuvedi-1.0.0.dmg` },
        linux: { deb: `${state.origin}/downloads/da-vezuvedi_1.0.0_amd64.deb`, appimage: `${state.origin}/downloads/DA-Vezuvedi-1.0.0.AppImage` },
      },
      release_notes_url: `${state.origin}/releases/1.0.0`,
    },
    beta: {
      latest_version: '1.1.0-beta.1',
      min_required_version: '0.9.0',
      download_url: `${state.origin}/downloads/DA-Vezuvedi-1.1.0-beta.1.dmg`,
      platforms: { linux: { appimage: `${state.origin}/downloads/DA-Vezuvedi-1.1.0-beta.1.AppImage` } },
      release_notes_url: `${state.origin}/releases/1.1.0-beta.1`,
    },
  };
}

// Lets the held calls to path (every held call without one) go on to their normal answer.
function releaseHeld(path) {
  const going = state.held.filter((h) => typeof path !== 'string' || h.path === path);
  state.held = state.held.filter((h) => !going.includes(h));
  for (const h of going) h.release();
  return going.length;
}

function reset() {
  dataVersion++;
  if (state.held) releaseHeld();
  state.db = data.generate({ seed: options.seed, parts: options.parts, vehicles: options.vehicles, origin: state.origin });
  state.db.nextNotificationId = 2001;
  state.requests = [];
  state.registers = [];
  state.rules = [];
  state.imageSource = {};
  state.photoSize = null;
  state.photoCache = state.photoCache || new Map();
  state.manifests = defaultManifests();
  addOtherCompany();
  // Each company's print queue and the ids reported printed from it.
  state.queues = { [OWN_COMPANY]: { labels: state.db.labels, printed: [] }, [OTHER_COMPANY]: { labels: [], printed: [] } };
  syncFaults.length = 0;
  state.rawTemplates = null;
}

// ---------------------------------------------------------------- helpers

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  const type = typeof body === 'string' || Buffer.isBuffer(body) ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8';
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

const ok = (res, payload, message = 'Success') => send(res, 200, { status: 200, message, ...payload });
const fail = (res, status, message) => send(res, status, { status, message });

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolve(''));
  });
}

function accountByToken(token) {
  if (!token) return null;
  return state.db.accounts.find((a) => a.access_token === token && a.state === 'ok') || null;
}

// Every API route but /login needs the "auth" header holding a valid token.
function requireAuth(req, res) {
  const token = req.headers.auth;
  if (token === undefined || token === '') {
    fail(res, 401, 'Token must be required.');
    return null;
  }
  const account = accountByToken(token);
  if (!account) {
    fail(res, 401, 'Token invalid!');
    return null;
  }
  return account;
}

function stripLabel(label) {
  const { kind, ...rest } = label;
  return rest;
}

function userRecord(a) {
  return {
    id: a.id,
    uuid: `u-${a.id}-${options.seed}`,
    company_id: a.company_id ?? '7',
    role_id: '3',
    name: a.name,
    email: a.email,
    profile: `${state.origin}/photos/users/${a.id}.png`,
    default_user: 1,
    status: 1,
    last_login_date: data.iso(data.BASE_TIME),
    access_token: a.access_token,
    sync_time: a.sync_time ?? null,
    print_ping_time: a.print_ping_time ?? 0,
    company_details: {
      id: 7, uuid: 'c-7', name: 'Sucatas Demo, Lda.', address: 'Rua da Indústria, 125', state: 'Braga', city: 'Guimarães',
      zipcode: '4800-000', company_registration_number: '509999990', address_proof: null, country: 'PT',
      country_name: 'Portugal', state_name: 'Braga', city_name: 'Guimarães', phone_number: '+351 253 000 000',
    },
    subscription_data: { id: 3, uuid: 's-3', subscribed_on: '2024-01-01', subscribed_ends: '2026-12-31', company_id: '7' },
    menus_data: [
      { menu_id: '1', id: 1, name: 'Etiquetas', url: '/labels', parent_id: '0', sequence: '1', icon: 'label', show_in_menu: 1, role_id: '3', permission_id: '11', permission_name: 'print_labels' },
    ],
    language_data: [{ name: 'Português', code: 'pt' }, { name: 'English', code: 'en' }],
  };
}

// ---------------------------------------------------------------- API routes

const ACCESS_BLOCKED = 'Este utilizador não tem acesso à aplicação desktop DA Vezuvedi. Contacta o administrador da empresa.';

function login(req, res, body) {
  const email = typeof body.email === 'string' ? body.email.trim() : '';
  const password = typeof body.password === 'string' ? body.password : '';
  if (!email) return ok(res, { status: 400, message: 'Email must be required.' });
  if (!password) return ok(res, { status: 400, message: 'Password must be required.' });
  const account = state.db.accounts.find((a) => a.email.toLowerCase() === email.toLowerCase());
  if (!account) return fail(res, 400, 'Email not found.');
  if (account.password !== password) return ok(res, { status: 401, message: 'Email or Password are invalid!' });
  if (account.state === 'blocked') return ok(res, { status: 403, message: 'Your account has been blocked.' });
  if (account.state === 'unverified') return ok(res, { status: 403, message: 'Your account is not verified.' });
  if (account.state === 'no_desktop') return fail(res, 403, ACCESS_BLOCKED);
  return ok(res, { data: userRecord(account) }, 'Login success');
}

function syncKey(req, res, body, account) {
  const id = body.install_id;
  if (typeof id !== 'string' || !id) return fail(res, 400, 'install_id is required');
  const key = require('crypto').createHash('sha256').update(`${options.seed}:${account.id}:${id}`).digest('hex');
  ok(res, { data: { key } });
}

// The rows changed after `since`, oldest change first; kept between the pages of one run
// (a full run over 200,000 rows asks 1000 times) until the data changes.
const syncCache = { rows: null, since: null, version: -1, matching: null };
let dataVersion = 0;
function changedRows(rows, since) {
  if (syncCache.rows === rows && syncCache.since === since && syncCache.version === dataVersion) return syncCache.matching;
  const matching = rows.filter((r) => !since || r.u_at > since).sort((a, b) => (a.u_at < b.u_at ? -1 : a.u_at > b.u_at ? 1 : 0));
  Object.assign(syncCache, { rows, since, version: dataVersion, matching });
  return matching;
}

function syncPage(rows, body, res, kind) {
  const page = Number.isInteger(body.page) && body.page > 0 ? body.page : 1;
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, 1000) : 200;
  const since = typeof body.since === 'string' && body.since ? body.since : null;
  const matching = changedRows(rows, since);
  const shown = syncFaultPage(kind, page) ?? page;
  const items = matching.slice((shown - 1) * limit, shown * limit);
  const hasMore = syncFaultEndless(kind) || shown !== page || page * limit < matching.length;
  ok(res, { data: { items, total: matching.length, has_more: hasMore, page, limit } });
  syncFaultsAfterPage(kind, page, rows, items);
}

function reconcile(res, body, inventory) {
  const kind = body.kind;
  if (kind !== 'parts' && kind !== 'vehicles') return fail(res, 400, 'kind must be parts or vehicles');
  if (!Array.isArray(body.ids)) return fail(res, 400, 'ids must be a list');
  if (body.ids.length > 5000) return fail(res, 400, 'at most 5000 ids per request');
  const keyName = kind === 'parts' ? 'sid' : 'vid';
  const known = new Set((kind === 'parts' ? inventory.parts : inventory.vehicles).map((r) => r[keyName]));
  const missing = body.ids.filter((id) => !known.has(id));
  ok(res, { data: { missing } });
}

// The label routes answer from the queue of the account's company.
function queueList(res, body, queue) {
  const date = typeof body.date === 'string' ? body.date : '';
  const pending = queue.labels.filter((l) => !date || l.created_at > date);
  const lastDate = queue.labels.reduce((m, l) => (l.created_at > m ? l.created_at : m), date);
  ok(res, { last_date: lastDate || null, data: pending.map(stripLabel) }, 'Label queue');
}

function updateStatus(res, body, queue) {
  const id = body.id;
  const index = queue.labels.findIndex((l) => l.id === id);
  if (index < 0) return fail(res, 404, 'Label not found');
  const [label] = queue.labels.splice(index, 1);
  queue.printed.push(label.id);
  ok(res, { data: { id: label.id, status: 'printed' } }, 'Label status updated');
}

function queueClear(res, queue) {
  const cleared = queue.labels.length;
  queue.labels = [];
  ok(res, { data: { cleared } }, 'Queue cleared');
}

function templatesList(res) {
  // Templates set through /__control/templates go out exactly as they were sent.
  if (state.rawTemplates) return ok(res, { data: { templates: state.rawTemplates } });
  const templates = state.db.templates.map(({ layout_json, ...t }) => t);
  ok(res, { data: { templates } });
}

function setDefault(res, body) {
  const list = (state.rawTemplates || state.db.templates).filter((t) => t && typeof t === 'object');
  const tpl = list.find((t) => String(t.id) === String(body.template_id));
  if (!tpl) return fail(res, 404, 'Template not found');
  const entity = body.entity_type === 'vehicle' ? 'vehicle' : 'part';
  if ((tpl.entity_type ?? 'part') !== entity) return fail(res, 400, 'Template does not belong to this entity type');
  for (const t of list) {
    if ((t.entity_type ?? 'part') !== entity) continue;
    if (entity === 'part') t.is_default_part = t === tpl;
    else t.is_default_vehicle = t === tpl;
  }
  ok(res, { data: { template_id: tpl.id, entity_type: entity } }, 'Default template updated');
}

function notificationsRecent(res, url) {
  const limit = Math.max(1, Math.min(200, parseInt(url.searchParams.get('limit') || '50', 10) || 50));
  const rows = [...state.db.notifications].sort((a, b) => (a.created_at < b.created_at ? 1 : -1)).slice(0, limit);
  ok(res, { data: { rows } });
}

function notificationDelete(res, id) {
  const before = state.db.notifications.length;
  state.db.notifications = state.db.notifications.filter((n) => String(n.id) !== id);
  if (state.db.notifications.length === before) return fail(res, 404, 'Notification not found');
  ok(res, { data: { id: Number(id) } }, 'Notification deleted');
}

function imageSource(req, res, body) {
  const token = req.headers.auth;
  const bearer = req.headers.authorization;
  if (!accountByToken(token) || bearer !== `Bearer ${token}`) return send(res, 401, { success: false, message: 'Token invalid!' });
  const src = typeof body.photo_url === 'string' ? body.photo_url : '';
  if (!src || !Number.isInteger(body.id) || (body.type !== 1 && body.type !== 2)) {
    return send(res, 400, { success: false, message: 'id, photo_url and type are required' });
  }
  const override = state.imageSource[src];
  if (override) return send(res, 200, { success: true, data: override });
  // Photos whose number is odd have a stored copy; the others are not converted yet.
  const m = /\/photos\/(stk|veh)\/(\d+)_(\d+)\.png$/.exec(src);
  if (m && Number(m[3]) % 2 === 1) {
    return send(res, 200, {
      success: true,
      data: { found: true, wasabi_url: `${state.origin}/storage/${m[1]}/${m[2]}_${m[3]}.png`, thumbnail: `${state.origin}/storage/thumbs/${m[1]}/${m[2]}_${m[3]}.png` },
    });
  }
  send(res, 200, { success: true, data: { found: false } });
}

// ---------------------------------------------------------------- a second company (tests)
// Company 8 with an inventory of its own (parts from 60001, vehicles from 9001, nothing shared
// with company 7) and one account that may sign in: norte@pecas-norte.pt, user 47. The sync
// routes answer each account from its own company's inventory.
const OTHER_COMPANY = '8';
const OWN_COMPANY = '7';

function addOtherCompany() {
  const other = data.generate({ seed: options.seed + 1000, parts: 120, vehicles: 15, origin: state.origin });
  // Photo addresses name the row they belong to, so neither company lists the other's.
  const renumber = (row, kind, from, to) => {
    const rename = (u) => (typeof u === 'string' ? u.replace(`/photos/${kind}/${from}_`, `/photos/${kind}/${to}_`) : u);
    if (row.img) row.img = rename(row.img);
    if (row.imgs) row.imgs = JSON.stringify(JSON.parse(row.imgs).map(rename));
  };
  for (const v of other.vehicles) {
    renumber(v, 'veh', v.vid, v.vid + 4000);
    v.vid += 4000;
  }
  for (const p of other.parts) {
    renumber(p, 'stk', p.sid, p.sid + 50000);
    p.sid += 50000;
    if (p.vid !== null && p.vid !== undefined) p.vid += 4000;
  }
  state.db.otherCompany = { parts: other.parts, vehicles: other.vehicles };
  const email = 'norte@pecas-norte.pt';
  const token = require('crypto').createHash('sha256').update(`${options.seed}:${email}`).digest('hex');
  state.db.accounts.push({ email, password: 'Vezuvedi#2025', state: 'ok', id: 47, name: 'Operador Norte', sync_time: 15, print_ping_time: 0, company_id: OTHER_COMPANY, access_token: token });
}

function inventoryOf(account) {
  return account && account.company_id === OTHER_COMPANY ? state.db.otherCompany : state.db;
}

function companyOf(account) {
  return account && account.company_id === OTHER_COMPANY ? OTHER_COMPANY : OWN_COMPANY;
}

function queueOf(account) {
  return state.queues[companyOf(account)];
}

// ---------------------------------------------------------------- sync paging faults (tests)
// POST /__control/sync-fault {"kind": "parts" | "vehicles", "mode", ...}:
//   "endless": every page announces more (has_more true), past the end too;
//   "replay":  every page answers page 1's rows and announces more (a proxy replaying a page);
//   "touch":   right after page "page" (default 1) is answered, the rows "ids" change now
//              ("set" values and a new u_at), as an edit on the platform during a run does;
//              "ids": "first" touches the first row of the page just answered; "times"
//              (default 1) such pages.
// endless and replay last until /__control/rules/clear or /__control/reset.
const syncFaults = [];

function addSyncFault(body) {
  const mode = ['endless', 'replay', 'touch'].includes(body.mode) ? body.mode : null;
  if (!mode) throw new Error('mode must be endless, replay or touch');
  const fault = {
    kind: body.kind === 'vehicles' ? 'vehicles' : 'parts',
    mode,
    page: Number.isInteger(body.page) && body.page > 0 ? body.page : 1,
    ids: Array.isArray(body.ids) || body.ids === 'first' ? body.ids : [],
    set: body.set && typeof body.set === 'object' ? body.set : {},
    times: Number.isInteger(body.times) ? body.times : mode === 'touch' ? 1 : -1,
  };
  syncFaults.push(fault);
  return fault;
}

function syncFaultEndless(kind) {
  return syncFaults.some((f) => f.kind === kind && (f.mode === 'endless' || f.mode === 'replay'));
}

// The page whose rows are sent instead of the one asked for, or undefined.
function syncFaultPage(kind, page) {
  return syncFaults.some((f) => f.kind === kind && f.mode === 'replay') ? 1 : undefined;
}

function syncFaultsAfterPage(kind, page, rows, sent) {
  for (const f of syncFaults) {
    if (f.kind !== kind || f.mode !== 'touch' || f.page !== page || f.times === 0) continue;
    if (f.times > 0) f.times -= 1;
    const key = kind === 'vehicles' ? 'vid' : 'sid';
    // Later than every row, so each touched row sorts after all of them.
    const latest = rows.reduce((m, r) => (r.u_at && r.u_at > m ? r.u_at : m), '');
    const at = data.iso(Math.max(Date.now(), (Date.parse(latest) || 0) + 1));
    const ids = f.ids === 'first' ? sent.slice(0, 1).map((r) => r[key]) : f.ids;
    for (const row of rows) {
      if (ids.includes(row[key])) Object.assign(row, f.set, { u_at: at });
    }
    dataVersion++;
  }
  for (let i = syncFaults.length - 1; i >= 0; i--) if (syncFaults[i].times === 0) syncFaults.splice(i, 1);
}

// ---------------------------------------------------------------- control API

function emitAll(event, payload) {
  io.emit(event, payload);
}

function emitToCompany(company, event, payload) {
  for (const socket of io.sockets.sockets.values()) if (companyOf(socket.data.account) === company) socket.emit(event, payload);
}

function markTexts(value, mark, key = '') {
  if (Array.isArray(value)) return value.map((v) => markTexts(v, mark, key));
  if (value && typeof value === 'object') {
    for (const k of Object.keys(value)) value[k] = markTexts(value[k], mark, k);
    return value;
  }
  if (typeof value !== 'string' || value === '') return value;
  if (key === 'uid' || key.endsWith('_at') || /^https?:/.test(value) || /^\d+(\.\d+)?$/.test(value)) return value;
  return mark + value;
}

function controlQueue(body) {
  const kind = data.LABEL_KINDS.includes(body.kind) ? body.kind : 'pdf';
  // "company": "8" queues it for the second company (its sockets alone hear the event).
  const company = body.company === OTHER_COMPANY ? OTHER_COMPANY : OWN_COMPANY;
  const queue = state.queues[company];
  const inventory = company === OTHER_COMPANY ? state.db.otherCompany : state.db;
  const parts = inventory.parts;
  const part = parts.find((p) => p.sid === body.sid) || parts[state.db.nextLabelId % Math.max(parts.length, 1)];
  if (!part) throw new Error('no parts to label');
  const vehicle = inventory.vehicles.find((v) => v.vid === part.vid) || inventory.vehicles[0] || null;
  const last = queue.labels.reduce((m, l) => (l.created_at > m ? l.created_at : m), data.iso(data.BASE_TIME + 86400000));
  const createdAt = data.iso(Math.max(Date.parse(last) + 1000, Date.now()));
  let label = data.makeLabel(state.db.nextLabelId++, kind, part, vehicle, state.db.templates, state.origin, createdAt);
  if (body.printer_json !== undefined) label.printer_json = typeof body.printer_json === 'string' ? body.printer_json : JSON.stringify(body.printer_json);
  if (body.overrides && typeof body.overrides === 'object') label = { ...label, ...body.overrides };
  queue.labels.push(label);
  const event = { last_date: label.created_at, data: [stripLabel(label)] };
  if (body.emit !== false) emitToCompany(company, 'print_label_queue_added', body.as_text ? JSON.stringify(event) : event);
  return { label: stripLabel(label), event };
}

function controlNotify(body) {
  const id = body.id ?? state.db.nextNotificationId++;
  const n = {
    id,
    title: body.title ?? 'Aviso da plataforma',
    message: body.message ?? 'Mensagem de teste.',
    alert_type: body.alert_type ?? 'general',
    read_at: body.read_at ?? null,
    created_at: data.iso(Date.now()),
    data: body.data ?? { type: body.alert_type ?? 'general' },
  };
  state.db.notifications.push(n);
  if (body.emit !== false) emitAll('notification:new', body.as_text ? JSON.stringify(n) : n);
  return n;
}

function controlDeleteNotifications(body) {
  const ids = Array.isArray(body.ids) ? body.ids : [];
  state.db.notifications = state.db.notifications.filter((n) => !ids.map(String).includes(String(n.id)));
  const event = { ids };
  if (body.emit !== false) emitAll('notification:deleted', body.as_text ? JSON.stringify(event) : event);
  return event;
}

function addRule(body, withDelay) {
  if (typeof body.path !== 'string' || !body.path.startsWith('/')) throw new Error('path must start with /');
  const rule = {
    method: typeof body.method === 'string' ? body.method.toUpperCase() : null,
    path: body.path,
    times: Number.isInteger(body.times) ? body.times : 1,
    status: withDelay ? null : Number.isInteger(body.status) ? body.status : 500,
    body: body.body,
    bodyType: body.body_type || (body.body === undefined ? 'json' : typeof body.body === 'string' ? 'text' : 'json'),
    headers: body.headers && typeof body.headers === 'object' ? body.headers : {},
    delayMs: withDelay ? (Number.isInteger(body.ms) ? body.ms : 1000) : 0,
    hold: withDelay && body.hold === true,
    // With "cut": the normal answer's headers and its first cut_bytes body bytes, then nothing
    // more (cut_close: the connection is closed there).
    cutBytes: Number.isInteger(body.cut_bytes) ? body.cut_bytes : null,
    cutClose: body.cut_close === true,
  };
  state.rules.push(rule);
  return rule;
}

// The first rule matching method and path (without query), used up one call at a time.
function takeRule(method, path) {
  const index = state.rules.findIndex((r) => (!r.method || r.method === method) && r.path === path && r.times !== 0);
  if (index < 0) return null;
  const rule = state.rules[index];
  if (rule.times > 0) rule.times -= 1;
  if (rule.times === 0) state.rules.splice(index, 1);
  return rule;
}

// The answer stops after rule.cutBytes body bytes: the rest is never written (or the
// connection is closed there, with rule.cutClose).
function cutAnswer(res, rule) {
  let left = rule.cutBytes;
  const take = (chunk) => {
    if (chunk === undefined || chunk === null || typeof chunk === 'function') return Buffer.alloc(0);
    const bytes = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk);
    const part = bytes.subarray(0, Math.max(0, left));
    left -= part.length;
    return part;
  };
  const write = res.write.bind(res);
  res.write = (chunk) => { const part = take(chunk); return part.length ? write(part) : true; };
  res.end = (chunk) => {
    const part = take(chunk);
    if (!res.headersSent) res.flushHeaders();
    if (part.length) write(part);
    if (rule.cutClose) setTimeout(() => res.socket && res.socket.destroy(), 100);
    return res;
  };
}

function answerRule(res, rule) {
  // 'drop': the connection is closed without any answer.
  if (rule.bodyType === 'drop') { res.socket.destroy(); return; }
  let body;
  switch (rule.bodyType) {
    case 'empty': body = ''; break;
    case 'html': body = rule.body ?? `<html><head><title>${rule.status}</title></head><body><h1>${rule.status} Bad Gateway</h1></body></html>`; break;
    case 'text': body = String(rule.body ?? ''); break;
    default: body = rule.body === undefined ? { status: rule.status, message: `Sample failure ${rule.status}` } : rule.body;
  }
  const headers = { ...rule.headers };
  if (rule.bodyType === 'html') headers['Content-Type'] = 'text/html; charset=utf-8';
  send(res, rule.status, body, headers);
}

function control(req, res, url, body) {
  const path = url.pathname.replace(/^\/__control/, '');
  const m = req.method;
  try {
    if (m === 'GET' && path === '/health') return send(res, 200, { ok: true, origin: state.origin, seed: options.seed });
    if (m === 'GET' && path === '/info') {
      return send(res, 200, {
        origin: state.origin,
        api_base_url: `${state.origin}/api/v1`,
        seed: options.seed,
        parts: state.db.parts.length,
        vehicles: state.db.vehicles.length,
        labels: state.queues[OWN_COMPANY].labels.length,
        accounts: state.db.accounts.map(({ email, password, state: s, id, access_token }) => ({ email, password, state: s, id, access_token })),
      });
    }
    if (m === 'POST' && path === '/reset') { reset(); return send(res, 200, { ok: true }); }
    if (m === 'GET' && path === '/requests') return send(res, 200, state.requests);
    if (m === 'DELETE' && path === '/requests') { state.requests = []; return send(res, 200, { ok: true }); }
    if (m === 'GET' && path === '/register-calls') return send(res, 200, state.registers);
    if (m === 'GET' && path === '/sockets') {
      return send(res, 200, [...io.sockets.sockets.values()].map((s) => ({ id: s.id, auth: s.handshake.headers.auth ?? null, user_id: s.data.userId ?? null })));
    }
    if (m === 'POST' && path === '/sockets/drop') {
      const count = io.sockets.sockets.size;
      io.disconnectSockets(true);
      return send(res, 200, { dropped: count });
    }
    if (m === 'POST' && path === '/queue') return send(res, 200, controlQueue(body));
    if (m === 'GET' && path === '/queue') {
      // ?company=8: the second company's.
      const queue = state.queues[url.searchParams.get('company') === OTHER_COMPANY ? OTHER_COMPANY : OWN_COMPANY];
      return send(res, 200, { labels: queue.labels.map(stripLabel), printed: queue.printed });
    }
    if (m === 'POST' && path === '/notifications') {
      // "count": that many notifications (numbered titles), one "notification:new" each.
      if (!Number.isInteger(body.count)) return send(res, 200, controlNotify(body));
      const made = [];
      for (let i = 0; i < body.count; i++) made.push(controlNotify({ ...body, id: undefined, title: `${body.title ?? 'Aviso da plataforma'} ${i + 1}` }));
      return send(res, 200, made);
    }
    if (m === 'POST' && path === '/notifications/delete') return send(res, 200, controlDeleteNotifications(body));
    if (m === 'GET' && path === '/notifications') return send(res, 200, state.db.notifications);
    if (m === 'POST' && path === '/templates') {
      if (!Array.isArray(body.templates)) throw new Error('templates must be an array');
      state.rawTemplates = body.templates;
      return send(res, 200, { ok: true, count: body.templates.length });
    }
    if (m === 'POST' && path === '/fail') return send(res, 200, addRule(body, false));
    if (m === 'POST' && path === '/delay') return send(res, 200, addRule(body, true));
    if (m === 'POST' && path === '/hold') return send(res, 200, addRule({ ...body, hold: true, ms: 0 }, true));
    if (m === 'POST' && path === '/cut') {
      if (!Number.isInteger(body.cut_bytes) || body.cut_bytes < 0) throw new Error('cut_bytes must be an integer >= 0');
      return send(res, 200, addRule({ ...body, ms: 0 }, true));
    }
    if (m === 'POST' && path === '/release') return send(res, 200, { released: releaseHeld(body.path) });
    if (m === 'POST' && path === '/rules/clear') { state.rules = []; syncFaults.length = 0; return send(res, 200, { ok: true }); }
    if (m === 'POST' && path === '/sync-fault') return send(res, 200, addSyncFault(body));
    if (m === 'POST' && path === '/manifest') {
      const channel = body.channel === 'beta' ? 'beta' : 'stable';
      state.manifests[channel] = body.manifest;
      return send(res, 200, { ok: true });
    }
    if (m === 'POST' && path === '/photo-size') {
      // {width, height}: the size of photos served from now on (thumbnails keep theirs).
      state.photoSize = Number.isInteger(body.width) && Number.isInteger(body.height) ? [body.width, body.height] : null;
      return send(res, 200, { ok: true });
    }
    if (m === 'POST' && path === '/image-source') {
      state.imageSource[body.photo_url] = body.data;
      return send(res, 200, { ok: true });
    }
    if (m === 'POST' && path === '/inventory/remove') {
      const ids = new Set(Array.isArray(body.ids) ? body.ids : []);
      const key = body.kind === 'vehicles' ? 'vid' : 'sid';
      const table = body.kind === 'vehicles' ? 'vehicles' : 'parts';
      const before = state.db[table].length;
      state.db[table] = state.db[table].filter((r) => !ids.has(r[key]));
      dataVersion++;
      return send(res, 200, { removed: before - state.db[table].length });
    }
    if (m === 'POST' && path === '/inventory/touch') {
      // Marks rows as changed now (with optional new column values) so an incremental sync sends them.
      const key = body.kind === 'vehicles' ? 'vid' : 'sid';
      const table = body.kind === 'vehicles' ? 'vehicles' : 'parts';
      const now = data.iso(Date.now());
      let touched = 0;
      for (const row of state.db[table]) {
        const hit = (Array.isArray(body.ids) && body.ids.includes(row[key])) || (Array.isArray(body.of_vehicles) && body.of_vehicles.includes(row.vid));
        if (hit) {
          Object.assign(row, body.set && typeof body.set === 'object' ? body.set : {}, { u_at: now });
          // "mark": a text put before every text the row shows (names, tags, states, places,
          // references, attribute values), leaving identifiers, times and addresses alone.
          if (typeof body.mark === 'string') markTexts(row, body.mark);
          dataVersion++;
          touched++;
        }
      }
      return send(res, 200, { touched, u_at: now });
    }
    return send(res, 404, { error: `unknown control route ${m} ${path}` });
  } catch (e) {
    return send(res, 400, { error: String(e.message || e) });
  }
}

// ---------------------------------------------------------------- dispatch

function recordRequest(req, url, bodyText) {
  let json = null;
  try { json = bodyText ? JSON.parse(bodyText) : null; } catch (e) { json = null; }
  state.requests.push({
    method: req.method,
    path: url.pathname,
    query: url.search ? url.search.slice(1) : '',
    headers: req.headers,
    body: bodyText,
    json,
    at: new Date().toISOString(),
  });
}

const SAMPLE_VIDEO = pathModule.join(__dirname, 'media', 'sample.mp4');

function sendVideo(req, res) {
  let bytes;
  try {
    bytes = fs.readFileSync(SAMPLE_VIDEO);
  } catch (e) {
    // tests/support/platform/make-media (run by scripts/setup-debian) makes it.
    return send(res, 500, { status: 500, message: 'media/sample.mp4 is missing: run make-media' });
  }
  const total = bytes.length;
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
  if (range && (range[1] !== '' || range[2] !== '')) {
    let start = range[1] === '' ? total - Number(range[2]) : Number(range[1]);
    let end = range[1] === '' || range[2] === '' ? total - 1 : Math.min(Number(range[2]), total - 1);
    start = Math.max(0, start);
    if (start > end || start >= total) {
      res.writeHead(416, { 'Content-Range': `bytes */${total}`, 'Content-Length': 0 });
      return res.end();
    }
    res.writeHead(206, { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${total}`, 'Content-Length': end - start + 1 });
    return res.end(req.method === 'HEAD' ? undefined : bytes.subarray(start, end + 1));
  }
  res.writeHead(200, { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Length': total });
  return res.end(req.method === 'HEAD' ? undefined : bytes);
}

async function route(req, res, url, bodyText) {
  const path = url.pathname;
  const method = req.method;
  let body = {};
  if (method === 'POST') {
    try {
      body = bodyText ? JSON.parse(bodyText) : {};
    } catch (e) {
      return fail(res, 400, 'Body is not valid JSON');
    }
    if (body === null || typeof body !== 'object' || Array.isArray(body)) return fail(res, 400, 'Body must be a JSON object');
  }

  if (path.startsWith('/api/v1/')) {
    const api = path.slice('/api/v1'.length);
    if (method === 'POST' && api === '/login') return login(req, res, body);
    const account = requireAuth(req, res);
    if (!account) return;
    if (method === 'POST') {
      switch (api) {
        case '/sync/key': return syncKey(req, res, body, account);
        case '/sync/parts': return syncPage(inventoryOf(account).parts, body, res, 'parts');
        case '/sync/vehicles': return syncPage(inventoryOf(account).vehicles, body, res, 'vehicles');
        case '/sync/reconcile': return reconcile(res, body, inventoryOf(account));
        case '/label/queue-list': return queueList(res, body, queueOf(account));
        case '/label/update-status': return updateStatus(res, body, queueOf(account));
        case '/label/queue-clear': return queueClear(res, queueOf(account));
        case '/templates/list': return templatesList(res);
        case '/templates/set-default': return setDefault(res, body);
        default: break;
      }
    }
    if (method === 'GET' && api === '/user/notifications/recent') return notificationsRecent(res, url);
    const del = /^\/user\/notifications\/([^/]+)$/.exec(api);
    if (method === 'DELETE' && del) return notificationDelete(res, decodeURIComponent(del[1]));
    return fail(res, 404, 'Route not found');
  }
  if (method === 'POST' && path === '/api/v2/sync/image-source') return imageSource(req, res, body);

  if (method === 'GET') {
    const manifest = /^\/updates\/([a-z]+)\.json$/.exec(path);
    if (manifest) {
      const value = state.manifests[manifest[1]];
      return value === undefined ? send(res, 404, { message: 'Not found' }) : send(res, 200, value);
    }
    // Photos under .png, .jpg or .webp (PNG bytes under every name; queries are ignored).
    const photo = /^\/(photos|storage|storage\/thumbs)\/([a-z]+)\/([\w-]+)\.(png|jpg|webp)$/.exec(path);
    if (photo) {
      const size = photo[1] === 'storage/thumbs' ? [64, 48] : state.photoSize || [160, 120];
      const key = `${photo[2]}/${photo[3]}@${size[0]}x${size[1]}`;
      let image = state.photoCache.get(key);
      if (!image) {
        image = png.photoFor(`${photo[2]}/${photo[3]}`, size[0], size[1]);
        state.photoCache.set(key, image);
      }
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': image.length });
      return res.end(image);
    }
    // Videos: the sample MP4 under any name but one ending in "_gone" (404); byte ranges
    // are honoured so a player can seek.
    const video = /^\/videos\/([a-z]+)\/([\w-]+)\.mp4$/.exec(path);
    if (video && !video[2].endsWith('_gone')) return sendVideo(req, res);
    // /redirect?to=<address>: a 302 to any address (same origin, another origin, file:).
    if (path === '/redirect') {
      res.writeHead(302, { Location: url.searchParams.get('to') || '/', 'Content-Length': 0 });
      return res.end();
    }
    const logo = /^\/logos\/([\w-]+)\.png$/.exec(path);
    if (logo) {
      const image = png.logoPng();
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': image.length });
      return res.end(image);
    }
    if (path === '/signup' || path === '/forgot-password') return send(res, 200, `DA Vezuvedi sample platform: ${path}`);
  }
  return send(res, 404, { status: 404, message: 'Not found' });
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, state.origin || 'http://127.0.0.1');
  const bodyText = await readBody(req);
  if (url.pathname.startsWith('/__control/')) {
    let body = {};
    try { body = bodyText ? JSON.parse(bodyText) : {}; } catch (e) { return send(res, 400, { error: 'control body is not JSON' }); }
    return control(req, res, url, body || {});
  }
  if (url.pathname.startsWith('/socket.io/')) return; // handled by socket.io
  recordRequest(req, url, bodyText);
  const rule = takeRule(req.method, url.pathname);
  if (rule && rule.delayMs < 0) return; // never answers; the connection stays open
  if (rule && rule.hold) await new Promise((release) => state.held.push({ path: url.pathname, release }));
  if (rule && rule.delayMs > 0) await new Promise((r) => setTimeout(r, rule.delayMs));
  if (rule && rule.status !== null) return answerRule(res, rule);
  if (rule && rule.cutBytes !== null) cutAnswer(res, rule);
  try {
    await route(req, res, url, bodyText);
  } catch (e) {
    console.error('[platform] route failed:', e);
    if (!res.headersSent) send(res, 500, { status: 500, message: 'Internal server error' });
  }
});

const io = new Server(server, { path: '/socket.io/', transports: ['websocket'], allowEIO3: true, serveClient: false, cors: { origin: false } });

io.use((socket, next) => {
  const token = socket.handshake.headers.auth;
  const account = accountByToken(token);
  if (!account) return next(new Error(token ? 'Token invalid!' : 'Token must be required.'));
  socket.data.account = account;
  next();
});

io.on('connection', (socket) => {
  socket.on('register_user', (...args) => {
    const userId = args.length ? args[0] : null;
    socket.data.userId = userId;
    state.registers.push({ socket_id: socket.id, user_id: userId, args, auth: socket.handshake.headers.auth ?? null, at: new Date().toISOString() });
  });
});

server.keepAliveTimeout = 5000;
server.listen(options.port, options.host, () => {
  const { port } = server.address();
  const host = options.host === '::1' ? '[::1]' : options.host;
  state.origin = `http://${host}:${port}`;
  reset();
  console.log(`[platform] listening on ${state.origin}`);
});

if (options['watch-stdin']) {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    io.close();
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 500).unref();
  });
}
