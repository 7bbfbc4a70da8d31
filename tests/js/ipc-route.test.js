"use strict";

// window.ipc and its isolated-world half, each in its own vm context (one
// per script world) over one shared document, as the engine runs them.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.resolve(__dirname, "..", "..");
const read = (name) => fs.readFileSync(path.join(ROOT, "kestrel/src/platform/gtk/js", name), "utf8");
// The limits the backend writes into the scripts; the text limit is small
// here so that splitting by size shows.
const TEXT_LIMIT = 1000;
const withLimits = (source) =>
  source.split("__KESTREL_BATCH_LIMIT__").join("100").split("__KESTREL_TEXT_LIMIT__").join(String(TEXT_LIMIT));
const PAGE_SCRIPT = withLimits(read("ipc-page.js"));
const ISOLATED_SCRIPT = withLimits(read("ipc-isolated.js"));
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

// What a page dispatches to the isolated world itself is bounded as the
// native side bounds it: an over-long batch or an over-large message never
// crosses, and its calls are refused with the reason.
test("a batch or a message over the limits is refused with the reason, and the rest crosses in bounded posts", async () => {
  const doc = createDocument();
  doc.open();
  await settle();
  const call = (rejectId, extra = "") => JSON.stringify({ cmd: "greet", rejectId, extra });
  // A page's own event with far more messages than a batch holds.
  const flood = JSON.stringify(Array.from({ length: 1000 }, (_, i) => (i === 500 ? call(1) : "x")));
  doc.page(`document.dispatchEvent(new CustomEvent("kestrel-ipc:message", { detail: ${flood} }))`);
  // Through window.ipc: one message too large, and several whose sizes add
  // up past the limit.
  doc.post(call(2, "y".repeat(TEXT_LIMIT)));
  for (let i = 0; i < 5; i++) doc.post(call(10 + i, "z".repeat(300)));
  await settle();
  assert.deepEqual(plain(doc.callbacks), [
    { id: 1, value: "more than 100 messages in one batch" },
    { id: 2, value: `message is larger than ${TEXT_LIMIT} bytes` },
  ]);
  const posts = plain(doc.posted).slice(1); // after the standing request
  const sizes = posts.map((p) => (Array.isArray(p) ? p.slice(2) : [p.split("\n")[2]]));
  assert.deepEqual(sizes.map((bodies) => bodies.length), [2, 2, 1]);
  for (const bodies of sizes) assert.ok(bodies.join("").length <= TEXT_LIMIT);
});

test("an event text reaches each listener with its own id, and a __proto__ key stays an own property", async () => {
  const doc = createDocument();
  doc.open();
  await settle();
  doc.standing.shift()([
    'e5:1,6:2\n{"event":"saved","id":0,"payload":{"__proto__":{"polluted":true},"n":1}}',
    'j7\n{"index":0,"message":{"__proto__":{"polluted":true}}}',
  ]);
  await settle();
  assert.deepEqual(
    doc.callbacks.map(({ id, value }) => [id, value.id, value.event]),
    [
      [5, 1, "saved"],
      [6, 2, "saved"],
      [7, undefined, undefined],
    ]
  );
  const [first, second, channel] = doc.callbacks.map(({ value }) => value);
  for (const value of [first.payload, second.payload, channel.message]) {
    assert.ok(Object.prototype.hasOwnProperty.call(value, "__proto__"), "an own property");
    assert.equal(value.polluted, undefined, "not a prototype");
  }
  assert.notEqual(first, second, "each listener gets its own copy");
});
