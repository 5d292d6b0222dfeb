// Opens the built page in headless Chromium, served from 127.0.0.1, with a
// stand-in for the native message handler that records every bridge call and
// answers the way the native side does.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.PAGELARK_SOURCE_DIR ?? path.resolve(here, "..", "..");
export const buildDir = process.env.PAGELARK_BUILD_DIR ?? path.join(sourceDir, "build");
export const webDir = path.join(buildDir, "web");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

export async function startServer(root = webDir) {
  const server = createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(root, path.normalize(name === "/" ? "/index.html" : name));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.PAGELARK_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run", "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

// Runs in the page before anything else. `options` are JSON: the document
// that "init" answers and overrides of the default answers.
function installFakeNative(options) {
  const calls = [];
  const held = [];
  const fake = {
    calls,
    held,
    holdSaves: false,
    inFlightSaves: 0,
    maxInFlightSaves: 0,
    answers: Object.assign({
      "doc:save": true,
      "doc:title": null,
      "doc:new": { created: 1797465600000, chapters: [] },
      "image:paste": { image: "shot-PASTED.png" },
      "image:copy": { ok: true },
      "export:markdown": { ok: true, file: "/home/test/notities.zip" },
      "export:vault": { ok: true, file: "/home/test/notities.zip" },
      "export:pdf": { ok: true, file: "/home/test/notities.pdf" },
      "export:copy": { ok: true },
      "settings:set": { trashOriginals: true },
      "speech:status": { binary: false, model: false, downloading: false },
      "speech:download": true,
      "speech:transcribe": "gesproken tekst",
    }, options.answers ?? {}),
    // A deferred answer: the call stays open until release(index) is called.
    deferred: new Set(options.deferred ?? []),
    release(index, value, error) {
      const entry = held[index];
      if (!entry || entry.done) throw new Error(`no held call ${index}`);
      entry.done = true;
      if (error) entry.reject(new Error(error));
      else entry.resolve(value === undefined ? fake.answers[entry.method] ?? true : value);
    },
    heldOpen(method) {
      return held.map((h, i) => ({ ...h, index: i })).filter((h) => !h.done && (!method || h.method === method));
    },
  };
  window.__fake = fake;
  const init = {
    version: "0.5.0-test",
    buildDate: null,
    doc: options.doc ?? { created: 1797379200000, chapters: [] },
    imageBase: "pagelark-image://local/",
    screenshotDir: "/home/test/Afbeeldingen",
    settings: { trashOriginals: false },
    ...(options.init ?? {}),
  };
  window.webkit = {
    messageHandlers: {
      pagelark: {
        postMessage(body) {
          const copy = JSON.parse(JSON.stringify(body));
          calls.push(copy);
          const method = copy.method;
          if (method === "init") {
            if (!options.holdInit) return Promise.resolve(init);
            return new Promise((resolve) => { fake.releaseInit = () => resolve(init); });
          }
          const isSave = method === "doc:save";
          if (isSave) {
            fake.inFlightSaves++;
            fake.maxInFlightSaves = Math.max(fake.maxInFlightSaves, fake.inFlightSaves);
          }
          const settle = (promise) => promise.finally(() => {
            if (isSave) fake.inFlightSaves--;
          });
          if ((isSave && fake.holdSaves) || fake.deferred.has(method)) {
            return settle(new Promise((resolve, reject) => held.push({ method, args: copy.args, resolve, reject, done: false })));
          }
          const answer = fake.answers[method];
          if (answer && typeof answer === "object" && typeof answer.__error === "string") {
            return settle(Promise.reject(new Error(answer.__error)));
          }
          return settle(Promise.resolve(answer === undefined ? true : answer));
        },
      },
    },
  };
}

// Opens the page; resolves when "init" has been answered and the document shown.
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 331, height: 630 } });
  const page = await context.newPage();
  // PAGELARK_TEST_CPU_SLOWDOWN=N runs the page N times slower, the way a busy
  // machine does, to bring out tests that lean on timing.
  const slowdown = Number(process.env.PAGELARK_TEST_CPU_SLOWDOWN ?? 1);
  if (slowdown > 1) {
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
  }
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  if (options.clock) await page.clock.install({ time: options.clock });
  await page.addInitScript(installFakeNative, {
    doc: options.doc, answers: options.answers, deferred: options.deferred, holdInit: options.holdInit, init: options.init,
  });
  await page.addInitScript({ path: path.join(webDir, "bridge.js") });
  await page.goto(server.url);
  if (options.holdInit) await page.waitForFunction(() => typeof window.__fake.releaseInit === "function");
  else await page.waitForSelector("body.ready");
  // With a clock, page time stands still from here on; tests move it with runFor.
  if (options.clock) await page.clock.pauseAt(new Date(options.clock).getTime() + 60_000);
  return {
    page,
    context,
    errors,
    calls: (method) => page.evaluate((m) => window.__fake.calls.filter((c) => !m || c.method === m), method ?? null),
    waitForCalls: (method, count) => page.waitForFunction(
      ([m, n]) => window.__fake.calls.filter((c) => c.method === m).length >= n, [method, count]),
    lastSaved: () => page.evaluate(() => {
      const saves = window.__fake.calls.filter((c) => c.method === "doc:save");
      return saves.length ? saves[saves.length - 1].args[0] : null;
    }),
    emit: (name, payload) => page.evaluate(([n, p]) => window.__pagelarkEvent(n, p), [name, payload]),
    close: () => context.close(),
  };
}

// A real 2×2 PNG.
export const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4YWMDRAwQCgAlPgUBdJmUYAAAAABJRU5ErkJggg==";

// A real PNG of one colour, `width` × `height`, as base64.
export function pngBase64(width, height, rgb = [200, 40, 40]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]).toString("base64");
}

export function chapter(id, fields = {}) {
  return { id, html: "", md: "", ...fields };
}

// Registers one browser and server for the test file and returns
// withPage(options, body): opens a fresh page, runs body(p), checks that the
// page threw nothing, and closes it.
export function pageSuite() {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await startServer();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
  return async function withPage(options, body) {
    const p = await openPage(browser, server, options);
    try {
      await body(p);
      assert.deepEqual(p.errors.map(String), [], "no uncaught errors in the page");
    } finally {
      await p.close();
    }
  };
}

// Pastes or drops files and text onto the element `selector`.
export function transfer(page, kind, { files = [], html = null, text = null, selector = ".chapter .text" }) {
  return page.evaluate(([kind, files, html, text, selector]) => {
    const target = document.querySelector(selector);
    target.focus();
    const data = new DataTransfer();
    for (const f of files) {
      const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], f.name, { type: f.type }));
    }
    if (html !== null) data.setData("text/html", html);
    if (text !== null) data.setData("text/plain", text);
    if (kind === "paste") {
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    } else {
      const box = target.getBoundingClientRect();
      const at = { dataTransfer: data, bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 };
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    }
  }, [kind, files, html, text, selector]);
}

export const CREATED = new Date(2026, 11, 16, 9, 30).getTime() + 0.25;

// A real RGB PNG of `width` × `height` whose pixel (x, y) is pixel(x, y) as
// [r, g, b], as base64.
export function pngOfPixels(width, height, pixel) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) Buffer.from(pixel(x, y)).copy(row, 1 + x * 3);
    rows.push(row);
  }
  const one = Buffer.from(pngBase64(1, 1), "base64");
  // The one-pixel PNG's signature and IHDR give the frame; its IDAT is replaced.
  const header = Buffer.from(one.subarray(8, 33));
  header.writeUInt32BE(width, 8);
  header.writeUInt32BE(height, 12);
  return Buffer.concat([one.subarray(0, 8), pngChunk("IHDR", header.subarray(8, 21)),
    pngChunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), pngChunk("IEND", Buffer.alloc(0))]).toString("base64");
}

function pngChunk(kind, data) {
  let table = pngChunk.table;
  if (!table) {
    table = pngChunk.table = Array.from({ length: 256 }, (_, n) => {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      return c >>> 0;
    });
  }
  const body = Buffer.concat([Buffer.from(kind, "ascii"), data]);
  let c = 0xffffffff;
  for (const b of body) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((c ^ 0xffffffff) >>> 0, body.length + 4);
  return out;
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what a canvas makes):
// { width, height, at(x, y) -> [r, g, b, a], chunks: [kind, ...] }.
export function decodePng(base64) {
  const bytes = Buffer.from(base64, "base64");
  const chunks = [];
  const data = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const kind = bytes.toString("ascii", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    chunks.push(kind);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit non-interlaced PNGs");
      channels = { 2: 3, 6: 4 }[body[9]];
    } else if (kind === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i++) {
      const x = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      let v;
      if (filter === 0) v = x;
      else if (filter === 1) v = x + a;
      else if (filter === 2) v = x + b;
      else if (filter === 3) v = x + ((a + b) >> 1);
      else {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
      }
      out[y * stride + i] = v & 0xff;
    }
  }
  const at = (x, y) => {
    const o = y * stride + x * channels;
    return [out[o], out[o + 1], out[o + 2], channels === 4 ? out[o + 3] : 255];
  };
  return { width, height, at, chunks };
}
