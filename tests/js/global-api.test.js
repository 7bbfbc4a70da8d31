"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain } = require("./harness.js");

function bodyOf(request) {
  return JSON.parse(request.body);
}

test("the global API object and its core namespace cannot be replaced", () => {
  const page = createPage();
  const outcome = page.run(`
    const api = window.__KESTREL__;
    const invoke = api.core.invoke;
    for (const attempt of [() => { window.__KESTREL__ = {}; }, () => { api.core = {}; },
                           () => { api.core.invoke = null; }, () => { api.core.extra = 1; }]) {
      try { attempt(); } catch (_) {}
    }
    ({ same: window.__KESTREL__ === api, invokeKept: api.core.invoke === invoke,
       extra: "extra" in api.core, isKestrel: api.core.isKestrel(),
       serialize: api.core.SERIALIZE_TO_IPC });
  `);
  assert.deepEqual(plain(outcome), {
    same: true,
    invokeKept: true,
    extra: false,
    isKestrel: true,
    serialize: "__kestrelSerialize__",
  });
});

test("core.invoke honours SERIALIZE_TO_IPC as the bridge does", async () => {
  const page = createPage();
  await page.run(`
    const { core } = window.__KESTREL__;
    core.invoke("cmd", { v: { [core.SERIALIZE_TO_IPC]: () => "replaced" } });
  `);
  assert.deepEqual(bodyOf(page.requests[0]), { v: "replaced" });
});

test("Channel delivers parts in index order and ends after the last one", () => {
  const orders = [
    [0, 1, 2, "end3"],
    [2, 0, "end3", 1],
    ["end3", 2, 1, 0],
    [1, 1, 0, 2, "end3", 0],
  ];
  for (const order of orders) {
    const page = createPage();
    const bridge = page.bridge();
    const seen = [];
    const channel = page.run("(fn) => new window.__KESTREL__.core.Channel(fn)")((m) => seen.push(m));
    for (const part of order) {
      bridge.runCallback(channel.id, part === "end3" ? { end: true, index: 3 } : { index: part, message: "m" + part });
    }
    assert.deepEqual(seen, ["m0", "m1", "m2"], order.join(","));
    assert.equal(bridge.callbacks.has(channel.id), false, order.join(","));
  }
});

test("Channel: an end without an index ends after what has arrived in order", () => {
  const page = createPage();
  const bridge = page.bridge();
  const seen = [];
  const channel = page.run("new window.__KESTREL__.core.Channel()");
  channel.onmessage = (m) => seen.push(m);
  bridge.runCallback(channel.id, { index: 0, message: "a" });
  bridge.runCallback(channel.id, { end: true });
  bridge.runCallback(channel.id, { index: 1, message: "late" });
  assert.deepEqual(seen, ["a"]);
  assert.equal(page.warnings.length, 1);
});

test("Resource.close, permission helpers: command names and arguments", async () => {
  const cases = [
    { call: "core => new core.Resource(42).close()", command: "plugin:resources|close", args: { rid: 42 } },
    { call: "core => core.checkPermissions('camera')", command: "plugin:camera|check_permissions", args: {} },
    { call: "core => core.requestPermissions('camera')", command: "plugin:camera|request_permissions", args: {} },
  ];
  for (const c of cases) {
    const page = createPage();
    page.endpoint = () => reply('{"state":"granted"}');
    const value = await page.run(`(${c.call})(window.__KESTREL__.core)`);
    const [request] = page.requests;
    assert.equal(decodeURIComponent(request.url.replace("ipc://localhost/", "")), c.command);
    assert.deepEqual(bodyOf(request), c.args, c.command);
    assert.deepEqual(plain(value), { state: "granted" }, c.command);
  }
});

test("addPluginListener registers a channel and unregister removes it", async () => {
  const page = createPage();
  const bridge = page.bridge();
  page.endpoint = () => reply("null");
  const events = [];
  const listener = await page.run(`window.__KESTREL__.core.addPluginListener`)("clipboard", "changed", (e) =>
    events.push(e)
  );

  const register = page.requests[0];
  assert.equal(register.url, "ipc://localhost/plugin%3Aclipboard%7Cregister_listener");
  const channelId = listener.channelId;
  assert.deepEqual(bodyOf(register), { event: "changed", handler: { __kestrelChannel__: channelId } });

  bridge.runCallback(channelId, { index: 0, message: { text: "copied" } });
  assert.deepEqual(plain(events), [{ text: "copied" }]);

  await listener.unregister();
  const remove = page.requests[1];
  assert.equal(remove.url, "ipc://localhost/plugin%3Aclipboard%7Cremove_listener");
  assert.deepEqual(bodyOf(remove), { event: "changed", channelId });
  assert.equal(bridge.callbacks.has(channelId), false);
});

test("addPluginListener: a refused registration rejects and drops the channel", async () => {
  const page = createPage();
  page.endpoint = () => reply('"Command plugin:clipboard|register_listener not allowed by ACL"', { status: "error" });
  await assert.rejects(
    page.run(`window.__KESTREL__.core.addPluginListener("clipboard", "changed", () => {})`),
    (e) => e === "Command plugin:clipboard|register_listener not allowed by ACL"
  );
  await settle();
  assert.equal(page.bridge().callbacks.size, 0);
});
