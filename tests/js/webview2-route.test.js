"use strict";

// window.ipc over the web view runtime's message channel
// (kestrel/src/platform/win32/js/ipc-page.js), in a vm context that stands
// in for one document, with a fake of window.chrome.webview.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

const ROOT = path.resolve(__dirname, "..", "..");
const SCRIPT = fs.readFileSync(path.join(ROOT, "kestrel/src/platform/win32/js/ipc-page.js"), "utf8");

function createDocument({ channel = true } = {}) {
  const posted = [];
  const listeners = [];
  const callbacks = [];
  const webview = {
    postMessage: (value) => posted.push(value),
    addEventListener: (name, listener) => listeners.push({ name, listener }),
  };
  const context = vm.createContext({ JSON, Uint8Array, Uint32Array, crypto: webcrypto });
  vm.runInContext("globalThis.window = globalThis;", context);
  if (channel) context.chrome = { webview };
  vm.runInContext("window.__KESTREL_BRIDGE__ = {}", context).runCallback = (id, value) => callbacks.push({ id, value });
  vm.runInContext(SCRIPT, context);
  const doc = {
    posted,
    callbacks,
    webview,
    run: (code) => vm.runInContext(code, context),
    // The runtime delivers a string the native side posted.
    deliver: (data) => {
      for (const { name, listener } of listeners) if (name === "message") listener({ data });
    },
    get token() {
      return posted[0].slice(1);
    },
  };
  return doc;
}

// Values made in the script's context, as plain values of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));

test("a document says hello with its own token, then posts each message under it", () => {
  const doc = createDocument();
  assert.equal(doc.posted.length, 1);
  assert.match(doc.posted[0], /^h[0-9a-f]{16}$/);
  doc.run('window.ipc.postMessage("one"); window.ipc.postMessage("two\\nlines"); window.ipc.postMessage("")');
  assert.deepEqual(doc.posted.slice(1), [`m${doc.token}\none`, `m${doc.token}\ntwo\nlines`, `m${doc.token}\n`]);
  assert.throws(() => doc.run("window.ipc.postMessage({ not: 'a string' })"), { name: "TypeError" });
  assert.equal(doc.posted.length, 4, "a refused post sends nothing");
  const other = createDocument();
  assert.notEqual(other.token, doc.token, "each document draws its own");
});

test("window.ipc is frozen and cannot be replaced; the channel is taken before the page can swap it", () => {
  const doc = createDocument();
  doc.run("window.ipc = { postMessage() {} }");
  doc.run("try { window.ipc.postMessage = () => {} } catch {}");
  doc.run("try { Object.defineProperty(window, 'ipc', { value: 1 }) } catch {}");
  doc.webview.postMessage = () => assert.fail("the page's replacement was called");
  doc.run('window.ipc.postMessage("still ours")');
  assert.equal(doc.posted.at(-1), `m${doc.token}\nstill ours`);
  assert.equal(doc.run("Object.isFrozen(window.ipc)"), true);
  assert.equal(doc.run("Object.keys(window).includes('ipc')"), false, "not enumerable");
});

test("answers for this document run their callbacks; those for another document or of another shape do not", () => {
  const doc = createDocument();
  const other = createDocument().token;
  doc.deliver(`${doc.token}\nj7\n{"ok":true}`);
  doc.deliver(`${doc.token}\nb8\n[1,2,255]`);
  doc.deliver(`${other}\nj9\n"for the document before"`);
  doc.deliver(`j9\n"no token"`);
  doc.deliver(`${doc.token}\nq9\n"unknown kind"`);
  doc.deliver(`${doc.token}\nj9\nnot json`);
  doc.deliver({ data: "not a string" });
  doc.deliver(`${doc.token}`);
  assert.equal(doc.callbacks.length, 2);
  assert.deepEqual([doc.callbacks[0].id, plain(doc.callbacks[0].value)], [7, { ok: true }]);
  assert.equal(doc.callbacks[1].id, 8);
  assert.equal(Object.prototype.toString.call(doc.callbacks[1].value), "[object ArrayBuffer]");
  assert.deepEqual([...new Uint8Array(doc.callbacks[1].value)], [1, 2, 255]);
});

test("an event reaches each listener with its own event id, and a __proto__ key stays an own property", () => {
  const doc = createDocument();
  doc.deliver(`${doc.token}\ne11:1,12:2\n{"event":"tick","id":0,"payload":{"__proto__":{"polluted":1}}}`);
  assert.deepEqual(
    doc.callbacks.map(({ id, value }) => [id, value.id, value.event]),
    [
      [11, 1, "tick"],
      [12, 2, "tick"],
    ],
  );
  assert.notEqual(doc.callbacks[0].value, doc.callbacks[1].value, "each gets its own copy");
  const payload = doc.callbacks[0].value.payload;
  assert.equal(Object.prototype.hasOwnProperty.call(payload, "__proto__"), true);
  assert.equal(doc.run("({}).polluted"), undefined);
  doc.deliver(`${doc.token}\ne13:3\n[1,2]`);
  assert.equal(doc.callbacks.length, 2, "an event that is no object is not delivered");
});

test("without the runtime's message channel the script defines nothing and throws nothing", () => {
  const doc = createDocument({ channel: false });
  assert.equal(doc.posted.length, 0);
  assert.equal(doc.run("typeof window.ipc"), "undefined");
});
