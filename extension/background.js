// Pagelark's browser link. It keeps a native messaging port open to
// pagelark-browser-host and tells it which page the focused browser window
// shows: pushed on every change, and on request when the host asks. Private
// (incognito) windows are never described: for them the page is null.
//
// Messages to the host:
//   {"type":"state","at":<ms since 1970>,"focused":<bool>,"page":{"url":..,"title":..}|null[,"id":<n>]}
//   "id" is present only in the answer to a query.
// Messages from the host:
//   {"type":"query","id":<n>}

"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST_NAME = "org.pagelark.browser_host";

// Reconnection waits from one second up to ten seconds, so that the link is
// back soon after the host could start again; a port that stayed open for
// a while starts again at one second.
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 10 * 1000;

// What a page's source in a note needs at most, as the host keeps it: an
// address longer than this is not sent (cut short it would lead elsewhere),
// a title is cut. A page cannot make a message too large for the link.
const MAX_URL_BYTES = 8192;
const MAX_TITLE_BYTES = 1024;
const encoder = new TextEncoder();

// `text` cut to at most `bytes` bytes of UTF-8, on a character boundary.
function cutToBytes(text, bytes) {
  if (encoder.encode(text).length <= bytes) return text;
  let out = "";
  let used = 0;
  for (const ch of text) {
    const size = encoder.encode(ch).length;
    if (used + size > bytes) break;
    out += ch;
    used += size;
  }
  return out;
}
const STABLE_PORT_MS = 10 * 1000;

let port = null;
let portOpenedAt = 0;
let retryMs = FIRST_RETRY_MS;
let retryTimer = null;

// States are read and sent one after another, so the host receives them in
// the order in which they were observed.
let sending = Promise.resolve();

function pageOf(tab) {
  if (!tab || tab.incognito || !tab.url) return null;
  if (tab.url.length > MAX_URL_BYTES || encoder.encode(tab.url).length > MAX_URL_BYTES) return null;
  return { url: tab.url, title: cutToBytes(String(tab.title ?? "").slice(0, MAX_TITLE_BYTES), MAX_TITLE_BYTES) };
}

async function currentState() {
  const at = Date.now();
  let win;
  try {
    win = await api.windows.getLastFocused({ populate: true, windowTypes: ["normal", "popup", "app"] });
  } catch (e) {
    return { type: "state", at, focused: false, page: null };
  }
  if (!win || win.incognito) {
    return { type: "state", at, focused: Boolean(win && win.focused), page: null };
  }
  const tab = (win.tabs ?? []).find((t) => t.active);
  return { type: "state", at, focused: Boolean(win.focused), page: pageOf(tab) };
}

function send(id) {
  sending = sending.then(async () => {
    if (!port) return;
    const state = await currentState();
    if (id !== undefined) state.id = id;
    port?.postMessage(state);
  }).catch(() => {
    // The port closed meanwhile; onDisconnect reconnects. The chain goes on.
  });
  return sending;
}

function onHostMessage(message) {
  if (message && message.type === "query" && Number.isSafeInteger(message.id)) send(message.id);
}

function scheduleReconnect() {
  if (retryTimer !== null) return;
  if (Date.now() - portOpenedAt >= STABLE_PORT_MS) retryMs = FIRST_RETRY_MS;
  const wait = retryMs;
  retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, wait);
}

function connect() {
  if (port) return;
  let opened;
  try {
    opened = api.runtime.connectNative(HOST_NAME);
  } catch (e) {
    scheduleReconnect();
    return;
  }
  port = opened;
  portOpenedAt = Date.now();
  opened.onMessage.addListener(onHostMessage);
  opened.onDisconnect.addListener(() => {
    // Reading lastError keeps Chromium from logging it as unchecked.
    void api.runtime.lastError;
    if (port === opened) port = null;
    scheduleReconnect();
  });
  send();
}

api.tabs.onActivated.addListener(() => send());
api.tabs.onUpdated.addListener((tabId, change, tab) => {
  if (tab.active && ("url" in change || "title" in change || "status" in change)) send();
});
api.windows.onFocusChanged.addListener(() => send());
api.windows.onRemoved.addListener(() => send());
api.runtime.onStartup.addListener(connect);
api.runtime.onInstalled.addListener(connect);

connect();
