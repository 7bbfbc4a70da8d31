"use strict";

// window.ipc and its isolated-world half, each in its own vm context (one
// per script world) over one shared document, as the engine runs them.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.resolve(__dirname, "..", "..");
const PAGE_SCRIPT = fs.readFileSync(path.join(ROOT, "kestrel/src/platform/gtk/js/ipc-page.js"), "utf8");
const ISOLATED_SCRIPT = fs.readFileSync(path.join(ROOT, "kestrel/src/platform/gtk/js/ipc-isolated.js"), "utf8");
const REFUSED = "no message route in this web view";

function createDocument({ href = "kestrel://localhost/index.html", order = ["page", "isolated"] } = {}) {
  const document = new EventTarget();
  const posted = [];
  const callbacks = [];
  const world = (globals) => {
    const context = vm.createContext({ document, EventTarget, CustomEvent, JSON, ...globals });
    vm.runInContext("globalThis.window = globalThis;", context);
    return context;
  };
  const page = world({ location: { href: "https://what.the.page.claims.example/" } });
  vm.runInContext("window.__KESTREL_BRIDGE__ = {}", page).runCallback = (id, value) => callbacks.push({ id, value });
  const isolated = world({
    location: { href },
    webkit: { messageHandlers: { kestrel: { postMessage: (text) => posted.push(text) } } },
  });
  const scripts = { page: [PAGE_SCRIPT, page], isolated: [ISOLATED_SCRIPT, isolated] };
  for (const name of order) vm.runInContext(scripts[name][0], scripts[name][1]);
  return {
    posted,
    callbacks,
    post: (text) => vm.runInContext(`window.ipc.postMessage(${JSON.stringify(text)})`, page),
    page: (code) => vm.runInContext(code, page),
    open: () => vm.runInContext("window.__kestrelOpenRoute()", isolated),
    shut: () => vm.runInContext("window.__kestrelShutRoute()", isolated),
  };
}

test("messages wait for the route, then leave in order with the document's real URL", () => {
  for (const order of [["page", "isolated"], ["isolated", "page"]]) {
    const doc = createDocument({ order });
    doc.post("one");
    doc.post("two");
    assert.deepEqual(doc.posted, [], `${order}: sent before the route opened`);
    doc.open();
    doc.post("three");
    doc.open(); // a second open must not send the queue twice
    const url = "kestrel://localhost/index.html";
    assert.deepEqual(doc.posted, [`${url}\none`, `${url}\ntwo`, `${url}\nthree`], order.join(" then "));
    assert.deepEqual(doc.callbacks, []);
  }
});

test("a shut route refuses every call, waiting or later, through the page's reject callback", () => {
  const doc = createDocument();
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 1, rejectId: 2 }));
  doc.post("not json");
  doc.shut();
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 3, rejectId: 4 }));
  doc.post(JSON.stringify({ cmd: "greet", rejectId: "5" })); // not a callback id
  doc.post(JSON.stringify({ cmd: "fire-and-forget" }));
  doc.open(); // a shut route stays shut for the document's life
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 6, rejectId: 7 }));
  assert.deepEqual(doc.posted, []);
  assert.deepEqual(doc.callbacks, [
    { id: 2, value: REFUSED },
    { id: 4, value: REFUSED },
    { id: 7, value: REFUSED },
  ]);
});

test("an open route cannot be shut, and window.ipc takes strings only and stays in place", () => {
  const doc = createDocument();
  doc.open();
  doc.shut();
  doc.post(JSON.stringify({ cmd: "greet", rejectId: 2 }));
  assert.equal(doc.posted.length, 1);
  assert.deepEqual(doc.callbacks, []);

  assert.throws(() => doc.page("window.ipc.postMessage({cmd: 'greet'})"), (error) => error.name === "TypeError");
  doc.page("try { window.ipc = {postMessage() {}} } catch {}");
  doc.page("try { window.ipc.postMessage = () => {} } catch {}");
  doc.post("after");
  assert.equal(doc.posted.length, 2);
});
