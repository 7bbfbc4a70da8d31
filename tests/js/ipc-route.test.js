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
  const standing = []; // resolvers of the standing requests, oldest first
  const world = (globals) => {
    const context = vm.createContext({ document, EventTarget, CustomEvent, JSON, queueMicrotask, ...globals });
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
          postMessage: (value) => {
            posted.push(value);
            const isStanding = Array.isArray(value) && value.length === 2;
            return isStanding ? new Promise((resolve) => standing.push(resolve)) : Promise.resolve(doc.answer(value));
          },
        },
      },
    },
  });
  const scripts = { page: [PAGE_SCRIPT, page], isolated: [ISOLATED_SCRIPT, isolated] };
  for (const name of order) vm.runInContext(scripts[name][0], scripts[name][1]);
  const doc = {
    answer: () => undefined, // what the native side replies to a post
    posted,
    callbacks,
    standing,
    post: (text) => vm.runInContext(`window.ipc.postMessage(${JSON.stringify(text)})`, page),
    page: (code) => vm.runInContext(code, page),
    open: (number = 7) => vm.runInContext(`window.__kestrelOpenRoute(${number})`, isolated),
    shut: () => vm.runInContext("window.__kestrelShutRoute()", isolated),
  };
  return doc;
}

// Values made in the scripts' own contexts, as plain values of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));

// Lets queued microtasks and settled promises run.
const settle = () => new Promise((resolve) => setImmediate(resolve));
const URL_ = "kestrel://localhost/index.html";

test("a task's messages wait for the route, then leave together with the document's real URL", async () => {
  for (const order of [["page", "isolated"], ["isolated", "page"]]) {
    const doc = createDocument({ order });
    doc.post("one");
    doc.post("two");
    await settle();
    doc.post("three");
    await settle();
    assert.deepEqual(doc.posted, [], `${order}: sent before the route opened`);
    doc.open(7);
    doc.open(7); // a second open must not send the queue twice
    doc.post("four");
    await settle();
    assert.deepEqual(
      plain(doc.posted),
      [["7", URL_, "one", "two"], `7\n${URL_}\nthree`, ["7", URL_], `7\n${URL_}\nfour`],
      order.join(" then ")
    );
    assert.deepEqual(doc.callbacks, []);
  }
});

test("a task's messages cross in batches of at most 100, in order", async () => {
  const doc = createDocument();
  doc.open();
  doc.page("for (let i = 0; i < 250; i++) window.ipc.postMessage(String(i));");
  await settle();
  const batches = plain(doc.posted).slice(1); // after the standing request
  assert.deepEqual(batches.map((b) => b.length - 2), [100, 100, 50]);
  assert.deepEqual(batches.flatMap((b) => b.slice(2)), Array.from({ length: 250 }, (_, i) => String(i)));
});

test("a shut route refuses every call, waiting or later, through the page's reject callback", async () => {
  const doc = createDocument();
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 1, rejectId: 2 }));
  doc.post("not json");
  await settle();
  doc.shut();
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 3, rejectId: 4 }));
  await settle();
  doc.post(JSON.stringify({ cmd: "greet", rejectId: "5" })); // not a callback id
  doc.post(JSON.stringify({ cmd: "fire-and-forget" }));
  doc.open(); // a shut route stays shut for the document's life
  doc.post(JSON.stringify({ cmd: "greet", resolveId: 6, rejectId: 7 }));
  await settle();
  assert.deepEqual(doc.posted, []);
  assert.deepEqual(doc.callbacks, [
    { id: 2, value: REFUSED },
    { id: 4, value: REFUSED },
    { id: 7, value: REFUSED },
  ]);
});

test("an open route cannot be shut, and window.ipc takes strings only and stays in place", async () => {
  const doc = createDocument();
  doc.open();
  doc.shut();
  doc.post(JSON.stringify({ cmd: "greet", rejectId: 2 }));
  await settle();
  assert.equal(doc.posted.length, 2); // the standing request and the message
  assert.deepEqual(doc.callbacks, []);

  assert.throws(() => doc.page("window.ipc.postMessage({cmd: 'greet'})"), (error) => error.name === "TypeError");
  doc.page("try { window.ipc = {postMessage() {}} } catch {}");
  doc.page("try { window.ipc.postMessage = () => {} } catch {}");
  doc.post("after");
  await settle();
  assert.equal(doc.posted.length, 3);
});

const bytes = (value) => Object.prototype.toString.call(value) === "[object ArrayBuffer]";
const seen = (doc) => plain(doc.callbacks.map(({ id, value }) => [id, bytes(value) ? [...new Uint8Array(value)] : value]));

test("each reply, alone or in an array, runs the callback it names with its value; anything else is ignored", async () => {
  const doc = createDocument();
  doc.open();
  const replies = {
    json: "j7\n{\"greeting\":\"hi\",\"n\":[1,2]}",
    several: ["b8\n[0,1,255]", 'j9\n"line one\\nline two"', 12, "j10\n{"],
    nothing: undefined, // a message the native side did not answer
    number: 42,
    broken: "j11\n{",
  };
  doc.answer = (text) => replies[text.slice(text.lastIndexOf("\n") + 1)];
  for (const name of Object.keys(replies)) {
    doc.post(name);
    await settle(); // one post each
  }
  assert.deepEqual(seen(doc), [
    [7, { greeting: "hi", n: [1, 2] }],
    [8, [0, 1, 255]],
    [9, "line one\nline two"],
  ]);
});

test("late replies come on the standing request, which is renewed until the native side lets go", async () => {
  const doc = createDocument();
  doc.open();
  await settle();
  assert.equal(doc.standing.length, 1);
  doc.standing.shift()(["j1\n1", "j2\n2"]);
  await settle();
  assert.equal(doc.standing.length, 1, "renewed after replies");
  doc.standing.shift()("j3\n3");
  await settle();
  doc.standing.shift()(undefined); // the native side has let go of the document
  await settle();
  assert.equal(doc.standing.length, 0);
  assert.deepEqual(seen(doc), [[1, 1], [2, 2], [3, 3]]);
  assert.deepEqual(plain(doc.posted), [["7", URL_], ["7", URL_], ["7", URL_]]);

  // Back from the page cache: opened again under a new number, it stands
  // again and its calls carry that number, also when the old request is
  // let go of only after the new number came.
  doc.open(9);
  doc.post("after");
  await settle();
  doc.open(10);
  doc.standing.shift()(undefined);
  await settle();
  assert.deepEqual(plain(doc.posted.slice(3)), [["9", URL_], `9\n${URL_}\nafter`, ["10", URL_]]);
});
