"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain } = require("./harness.js");

test("marker: isKestrel and the bridge object cannot be replaced", () => {
  const page = createPage({ scripts: ["marker"] });
  const outcome = page.run(`
    const before = window.__KESTREL_BRIDGE__;
    const attempts = [() => { window.isKestrel = false; }, () => { window.__KESTREL_BRIDGE__ = {}; },
                      () => { delete window.isKestrel; }, () => { delete window.__KESTREL_BRIDGE__; }];
    for (const attempt of attempts) { try { attempt(); } catch (_) {} }
    before.plugins.path = { sep: "/" };
    ({ isKestrel: window.isKestrel, same: window.__KESTREL_BRIDGE__ === before,
       plugins: window.__KESTREL_BRIDGE__.plugins });
  `);
  assert.deepEqual(plain(outcome), { isKestrel: true, same: true, plugins: { path: { sep: "/" } } });
});

test("marker: an existing bridge object is kept", () => {
  const page = createPage({ scripts: [] });
  page.run(`window.__KESTREL_BRIDGE__ = { plugins: { early: 1 } };`);
  page.load("marker");
  assert.deepEqual(plain(page.bridge().plugins), { early: 1 });
});

test("bridge members cannot be overwritten; plugins stays writable", () => {
  const page = createPage();
  const bridge = page.bridge();
  const members = ["invoke", "registerCallback", "removeCallback", "runCallback", "callbacks", "schemeUrl", "osName", "ipc", "postMessage",
                   "registerListener", "unregisterListener", "pattern"];
  for (const name of members) {
    const before = bridge[name];
    assert.notEqual(before, undefined, name);
    page.run(`window.__KESTREL_BRIDGE__[${JSON.stringify(name)}] = null;`);
    assert.equal(bridge[name], before, name);
  }
  page.run(`window.__KESTREL_BRIDGE__.plugins = { replaced: true };`);
  assert.deepEqual(plain(bridge.plugins), { replaced: true });
});

test("the isolation pattern descriptor says plain and is frozen on every level", () => {
  const page = createPage();
  const outcome = page.run(`
    const pattern = window.__KESTREL_BRIDGE__.pattern;
    for (const attempt of [() => { pattern.pattern = "isolation"; }, () => { pattern.options = {}; },
                           () => { delete pattern.pattern; }]) {
      try { attempt(); } catch (_) {}
    }
    const frozen = (v) => v === null || typeof v !== "object" || (Object.isFrozen(v) && Object.values(v).every(frozen));
    ({ pattern, frozen: frozen(pattern) });
  `);
  assert.deepEqual(plain(outcome), { pattern: { pattern: "plain" }, frozen: true });
});

test("callback ids are u32 and distinct even when the random source repeats", () => {
  // A random source that repeats itself (7, 7, 7, 9, ...) and whose second
  // batch starts with an id still in use.
  const batches = [[7, 7, 7, 9, 4294967295], [9, 0]];
  let calls = 0;
  const crypto = {
    getRandomValues(array) {
      const batch = batches[calls++] || [];
      for (let i = 0; i < array.length; i++) array[i] = i < batch.length ? batch[i] : batch[batch.length - 1];
      return array;
    },
  };
  const page = createPage({ scripts: ["marker", "transport", "callbackRegistry", "bridge"], crypto });
  const bridge = page.bridge();
  const ids = [0, 1, 2, 3].map(() => bridge.registerCallback(() => {}));
  assert.deepEqual(ids, [7, 9, 4294967295, 0]);
  assert.equal(calls, 2, "a new batch only when the last one is used up");

  const real = createPage({ scripts: ["marker", "transport", "callbackRegistry", "bridge"] });
  const many = Array.from({ length: 500 }, () => real.bridge().registerCallback(() => {}));
  assert.equal(new Set(many).size, many.length);
  for (const id of many) assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff, String(id));
});

test("callbacks: once removes itself, a persistent one stays, an unknown id only warns", () => {
  const page = createPage({ scripts: ["marker", "transport", "callbackRegistry", "bridge"] });
  const bridge = page.bridge();
  const seen = [];
  const once = bridge.registerCallback((d) => seen.push(["once", d]), true);
  const kept = bridge.registerCallback((d) => seen.push(["kept", d]));
  bridge.runCallback(once, 1);
  bridge.runCallback(once, 2);
  bridge.runCallback(kept, 3);
  bridge.runCallback(kept, 4);
  assert.deepEqual(seen, [["once", 1], ["kept", 3], ["kept", 4]]);
  assert.equal(page.warnings.length, 1);
  assert.match(page.warnings[0], new RegExp(String(once)));
  bridge.removeCallback(kept);
  assert.equal(bridge.callbacks.has(kept), false);
});

test("invoke: whichever callback fires removes its sibling", async () => {
  for (const status of ["ok", "error"]) {
    const page = createPage();
    page.endpoint = () => reply('"x"', { status });
    const call = page.bridge().invoke("greet", { name: "a" });
    const settled = await call.then(() => "resolved", () => "rejected");
    assert.equal(settled, status === "ok" ? "resolved" : "rejected");
    const { headers } = page.requests[0];
    const ids = [headers["kestrel-resolve-id"], headers["kestrel-reject-id"]].map(Number);
    assert.notEqual(ids[0], ids[1]);
    assert.deepEqual(ids.map((id) => page.bridge().callbacks.has(id)), [false, false], status);
  }
});

test("invoke: argument encodings", async () => {
  const JSON_TYPE = "application/json";
  const BYTES = "application/octet-stream";
  const cases = [
    { args: "({ name: 'x', n: [1, 2] })", type: JSON_TYPE, body: '{"name":"x","n":[1,2]}' },
    { args: "undefined", type: JSON_TYPE, body: "{}" },
    { args: "null", type: JSON_TYPE, body: "null" },
    { args: "new Uint8Array([1, 2, 255]).buffer", type: BYTES, bytes: [1, 2, 255] },
    { args: "new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)", type: BYTES, bytes: [1, 2, 3] },
    { args: "new Uint16Array([0x0201])", type: BYTES, bytes: [1, 2] },
    { args: "new DataView(new Uint8Array([5, 6, 7]).buffer, 1)", type: BYTES, bytes: [6, 7] },
    { args: "[0, 128, 255]", type: BYTES, bytes: [0, 128, 255] },
    { args: "new Map([['a', 1], ['b', { c: 2 }]])", type: JSON_TYPE, body: '{"a":1,"b":{"c":2}}' },
    {
      args: "({ m: new Map([['k', new Uint8Array([1, 2])]]), buf: new Uint8Array([3]).buffer, other: new Uint16Array([4]) })",
      type: JSON_TYPE,
      body: '{"m":{"k":[1,2]},"buf":[3],"other":{"0":4}}',
    },
    {
      args: "({ handle: { __kestrelSerialize__() { return { id: 5, bytes: new Uint8Array([6]) }; } } })",
      type: JSON_TYPE,
      body: '{"handle":{"id":5,"bytes":[6]}}',
    },
    {
      args: "({ __kestrelSerialize__() { return new Map([['top', true]]); } })",
      type: JSON_TYPE,
      body: '{"top":true}',
    },
  ];
  for (const c of cases) {
    const page = createPage();
    await page.run(`__KESTREL_BRIDGE__.invoke("cmd", ${c.args})`);
    const [request] = page.requests;
    assert.equal(request.headers["content-type"], c.type, c.args);
    if (c.bytes) assert.deepEqual(Array.from(request.body), c.bytes, c.args);
    else assert.equal(request.body, c.body, c.args);
  }
});

test("invoke: arguments or headers that cannot be encoded reject and leave no callbacks", async () => {
  const page = createPage();
  for (const call of [`invoke("cmd", { big: 1n })`, `invoke("cmd", {}, { headers: { "not a name": "x" } })`]) {
    await assert.rejects(page.run(`__KESTREL_BRIDGE__.${call}`), (e) => e.name === "TypeError", call);
    assert.equal(page.bridge().callbacks.size, 0, call);
  }
  assert.equal(page.requests.length, 0);
});

test("invoke: calls made before the transport exists are sent in order once it appears", async () => {
  const page = createPage({ scripts: ["marker", "callbackRegistry", "bridge"] });
  const bridge = page.bridge();
  const calls = ["first", "second", "third"].map((command) => bridge.invoke(command, { command }));
  const unsendable = assert.rejects(
    bridge.invoke("bad", {}, { headers: { "not a name": "x" } }),
    (e) => e.name === "TypeError"
  );
  page.clock.advance(50);
  await settle();
  assert.equal(page.requests.length, 0);

  page.load("transport");
  // Made after the transport appeared but before the queue was flushed.
  calls.push(bridge.invoke("fourth", { command: "fourth" }));
  page.clock.advance(49);
  await settle();
  assert.equal(page.requests.length, 0, "the queue is polled every 50 ms");
  page.clock.advance(1);
  await settle();
  assert.deepEqual(
    page.requests.map((r) => [r.url, r.body]),
    ["first", "second", "third", "fourth"].map((c) => [`ipc://localhost/${c}`, `{"command":"${c}"}`])
  );
  assert.deepEqual(await Promise.all(calls), ["default", "default", "default", "default"]);
  await unsendable;
  assert.equal(bridge.callbacks.size, 0);

  bridge.invoke("later");
  await settle();
  assert.equal(page.requests.at(-1).url, "ipc://localhost/later");
});

test("the path group's page data: this system's separators, frozen", () => {
  const page = createPage();
  assert.deepEqual(plain(page.bridge().plugins.path), { sep: "/", delimiter: ":" });
  assert.equal(page.run(`Object.isFrozen(__KESTREL_BRIDGE__.plugins.path)`), true);
  page.run(`try { __KESTREL_BRIDGE__.plugins.path = {sep: "\\\\"}; } catch (e) {}`);
  assert.equal(page.bridge().plugins.path.sep, "/");
});
