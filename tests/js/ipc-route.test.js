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
    webkit: {
      messageHandlers: {
        kestrel: {
          postMessage: (text) => {
            posted.push(text);
            return Promise.resolve(doc.answer(text));
          },
        },
      },
    },
  });
  const scripts = { page: [PAGE_SCRIPT, page], isolated: [ISOLATED_SCRIPT, isolated] };
  for (const name of order) vm.runInContext(scripts[name][0], scripts[name][1]);
  const doc = {
    answer: () => undefined, // what the native side replies to a message
    posted,
    callbacks,
    post: (text) => vm.runInContext(`window.ipc.postMessage(${JSON.stringify(text)})`, page),
    page: (code) => vm.runInContext(code, page),
    open: () => vm.runInContext("window.__kestrelOpenRoute()", isolated),
    shut: () => vm.runInContext("window.__kestrelShutRoute()", isolated),
  };
  return doc;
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

test("each reply runs the callback it names with its value; anything else is ignored", async () => {
  const doc = createDocument();
  doc.open();
  const replies = {
    json: "j7\n{\"greeting\":\"hi\",\"n\":[1,2]}",
    bytes: "b8\n[0,1,255]",
    string: 'j9\n"line one\\nline two"',
    nothing: undefined, // a message the native side did not answer
    number: 42,
    broken: "j10\n{",
  };
  doc.answer = (text) => replies[text.slice(text.indexOf("\n") + 1)];
  for (const name of Object.keys(replies)) doc.post(name);
  await new Promise((resolve) => setImmediate(resolve));
  const bytes = (value) => Object.prototype.toString.call(value) === "[object ArrayBuffer]";
  const seen = doc.callbacks.map(({ id, value }) => [id, bytes(value) ? [...new Uint8Array(value)] : value]);
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    [7, { greeting: "hi", n: [1, 2] }],
    [8, [0, 1, 255]],
    [9, "line one\nline two"],
  ]);
});
