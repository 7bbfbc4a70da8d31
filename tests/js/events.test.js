"use strict";

// The page side of the event system over the real bridge: what the page
// sends, and what it does with deliveries the native side makes.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain } = require("./harness.js");

const BAD_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

function commandOf(request) {
  return decodeURIComponent(request.url.replace("ipc://localhost/", ""));
}

// A page whose native side hands out event ids 100, 101, ... and answers
// everything else with null. `hold` keeps listen replies back until released.
function eventPage({ hold = false } = {}) {
  const page = createPage();
  let nextId = 100;
  const held = [];
  page.endpoint = (request) => {
    if (commandOf(request) !== "plugin:event|listen") return reply("null");
    const answer = reply(String(nextId++));
    if (!hold) return answer;
    return new Promise((resolve) => held.push(() => resolve(answer)));
  };
  page.release = () => held.splice(0).forEach((fn) => fn());
  page.sent = () => page.requests.map((r) => [commandOf(r), JSON.parse(r.body)]);
  page.event = () => page.window.__KESTREL__.event;
  return page;
}

test("listen, deliver, unlisten: the wire form and the callback's life", async () => {
  const page = eventPage();
  const bridge = page.bridge();
  const seen = [];
  const unlisten = await page.event().listen("app/saved", (e) => seen.push(e));

  const [[command, args]] = page.sent();
  assert.equal(command, "plugin:event|listen");
  assert.deepEqual(args, { event: "app/saved", target: { kind: "Any" }, handler: args.handler });
  assert.equal(bridge.callbacks.has(args.handler), true);

  bridge.runCallback(args.handler, { event: "app/saved", id: 100, payload: { file: "a" } });
  assert.deepEqual(plain(seen), [{ event: "app/saved", id: 100, payload: { file: "a" } }]);

  await unlisten();
  assert.deepEqual(page.sent()[1], ["plugin:event|unlisten", { event: "app/saved", eventId: 100 }]);
  assert.equal(bridge.callbacks.has(args.handler), false);
  // A second unlisten has nothing left to drop and sends nothing.
  await unlisten();
  assert.equal(page.requests.length, 2);
  bridge.runCallback(args.handler, { event: "app/saved", id: 100, payload: null });
  assert.equal(seen.length, 1);
});

test("targets: none, a label, and explicit target objects", async () => {
  const cases = [
    { call: (ev) => ev.listen("e", () => {}), target: { kind: "Any" } },
    { call: (ev) => ev.listen("e", () => {}, {}), target: { kind: "Any" } },
    { call: (ev) => ev.listen("e", () => {}, { target: "main" }), target: { kind: "AnyLabel", label: "main" } },
    { call: (ev) => ev.listen("e", () => {}, { target: { kind: "App" } }), target: { kind: "App" } },
    {
      call: (ev) => ev.once("e", () => {}, { target: { kind: "Webview", label: "w" } }),
      target: { kind: "Webview", label: "w" },
    },
    { call: (ev) => ev.emitTo("main", "e", 1), target: { kind: "AnyLabel", label: "main" }, emit: true },
    { call: (ev) => ev.emitTo(undefined, "e", 1), target: { kind: "Any" }, emit: true },
    {
      call: (ev) => ev.emitTo({ kind: "WebviewWindow", label: "x" }, "e", 1),
      target: { kind: "WebviewWindow", label: "x" },
      emit: true,
    },
  ];
  for (const [i, c] of cases.entries()) {
    const page = eventPage();
    await c.call(page.event());
    const [[command, args]] = page.sent();
    if (c.emit) {
      assert.deepEqual([command, args], ["plugin:event|emit_to", { target: c.target, event: "e", payload: 1 }], i);
    } else {
      assert.equal(command, "plugin:event|listen", i);
      assert.deepEqual(args.target, c.target, i);
    }
  }

  const page = eventPage();
  await page.event().emit("e", { n: 1 });
  assert.deepEqual(page.sent(), [["plugin:event|emit", { event: "e", payload: { n: 1 } }]]);
});

test("event names: bad ones reject early with the native text, good ones pass", async () => {
  const bad = ["", "a b", "tab\t", "dot.name", "é", "a*", null, undefined, 7];
  for (const name of bad) {
    const page = eventPage();
    const ev = page.event();
    for (const call of [() => ev.listen(name, () => {}), () => ev.once(name, () => {}), () => ev.emit(name), () => ev.emitTo("main", name)]) {
      await assert.rejects(call(), (e) => e === BAD_NAME, String(name));
    }
    assert.equal(page.requests.length, 0, String(name));
    assert.equal(page.bridge().callbacks.size, 0, String(name));
  }
  const page = eventPage();
  await page.event().emit("Az09-/:_");
  assert.equal(page.requests.length, 1);
});

test("once: one delivery, then it unlistens by the delivered id, even before listen's reply", async () => {
  for (const hold of [false, true]) {
    const page = eventPage({ hold });
    const bridge = page.bridge();
    const seen = [];
    const listening = page.event().once("ping", (e) => seen.push(e.payload));
    await settle();
    const handler = JSON.parse(page.requests[0].body).handler;

    bridge.runCallback(handler, { event: "ping", id: 100, payload: 1 });
    bridge.runCallback(handler, { event: "ping", id: 100, payload: 2 });
    page.release();
    const unlisten = await listening;
    await settle();

    assert.deepEqual(seen, [1], `hold ${hold}`);
    assert.equal(bridge.callbacks.has(handler), false, `hold ${hold}`);
    await unlisten();
    assert.deepEqual(
      page.sent().map(([c]) => c),
      ["plugin:event|listen", "plugin:event|unlisten"],
      `hold ${hold}`
    );
    assert.deepEqual(page.sent()[1][1], { event: "ping", eventId: 100 });
  }
});

test("a refused listen rejects with the access check's text and keeps no callback", async () => {
  const page = createPage();
  page.endpoint = (request) => reply(JSON.stringify(`Command ${commandOf(request)} not allowed by ACL`), { status: "error" });
  const ev = page.window.__KESTREL__.event;
  await assert.rejects(ev.listen("x", () => {}), (e) => e === "Command plugin:event|listen not allowed by ACL");
  await assert.rejects(ev.emit("x"), (e) => e === "Command plugin:event|emit not allowed by ACL");
  await settle();
  assert.equal(page.bridge().callbacks.size, 0);
});

test("bridge listener table: unregisterListener drops the callback once", () => {
  const page = createPage();
  const bridge = page.bridge();
  const a = bridge.registerCallback(() => {});
  const b = bridge.registerCallback(() => {});
  bridge.registerListener("e", 1, a);
  bridge.registerListener("f", 1, b);
  assert.equal(bridge.unregisterListener("e", 1), true);
  assert.equal(bridge.unregisterListener("e", 1), false);
  assert.equal(bridge.unregisterListener("e", 2), false);
  assert.deepEqual([bridge.callbacks.has(a), bridge.callbacks.has(b)], [false, true]);
});
