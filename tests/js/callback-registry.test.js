"use strict";

// One callback registry for the page bridge and for the global API's
// stand-in outside the shell: both are made by callback-registry.js, so
// replies and events reach a page the same way in the shell and in its own
// tests.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, settle, plain, OUTSIDE } = require("./harness.js");

const HOST = Symbol.for("kestrel.api.host");
const REGISTRY = Symbol.for("kestrel.callbackRegistry");

// A random source that repeats itself (7, 7, 7, 9, ...) and whose second
// batch starts with an id still in use; then it counts up from 1000. It
// counts its calls.
function repeatingCrypto() {
  const batches = [[7, 7, 7, 9, 4294967295], [9, 0]];
  let next = 1000;
  const source = {
    calls: 0,
    getRandomValues(array) {
      const batch = batches[source.calls++];
      for (let i = 0; i < array.length; i++) {
        if (!batch) array[i] = next++;
        else array[i] = i < batch.length ? batch[i] : batch[batch.length - 1];
      }
      return array;
    },
  };
  return source;
}

// The registry the page's API calls use: the bridge in a shell page, the
// stand-in outside the shell.
function shellPage(options) {
  const page = createPage(options);
  page.api = page.window.__KESTREL__;
  page.registry = () => page.bridge();
  return page;
}

function outsidePage(options) {
  const page = createPage({ scripts: OUTSIDE, ...options });
  page.api = page.window.__KESTREL__;
  page.registry = () => page.api[HOST].bridge();
  return page;
}

const PAGES = { "in the shell": shellPage, "outside the shell": outsidePage };

test("the bridge and the stand-in keep callbacks and listeners alike", () => {
  const seen = {};
  for (const [where, make] of Object.entries(PAGES)) {
    const crypto = repeatingCrypto();
    const page = make({ crypto });
    const registry = page.registry();
    const log = [];
    const ids = [0, 1, 2, 3].map((n) => registry.registerCallback((d) => log.push([n, d]), n === 0));
    registry.runCallback(ids[0], "a");
    registry.runCallback(ids[0], "again");
    registry.runCallback(ids[1], "b");
    registry.registerListener("saved", 1, ids[1]);
    registry.registerListener("saved", 2, ids[2]);
    const dropped = [registry.unregisterListener("saved", 1), registry.unregisterListener("saved", 1)];
    registry.removeCallback(ids[3]);
    seen[where] = {
      ids,
      randomCalls: crypto.calls,
      log,
      dropped,
      left: [...registry.callbacks.keys()],
      warnings: page.warnings,
    };
  }
  assert.deepEqual(seen["in the shell"], {
    ids: [7, 9, 4294967295, 0],
    randomCalls: 2,
    log: [[0, "a"], [1, "b"]],
    dropped: [true, false],
    left: [4294967295],
    warnings: ["Kestrel: no callback with id 7; the reply is dropped."],
  });
  assert.deepEqual(seen["outside the shell"], seen["in the shell"]);
});

test("a mocked call's reply reaches the page through the registry's callbacks", async () => {
  for (const [where, make] of Object.entries(PAGES)) {
    const page = make();
    const registry = page.registry();
    const answers = [];
    page.api.mocks.mockIPC((command) => new Promise((resolve, reject) => answers.push({ command, resolve, reject })));

    const pending = page.api.app.getName();
    const [resolveId, rejectId] = registry.callbacks.keys();
    assert.equal(registry.callbacks.size, 2, where);
    // What the shell's native side does with a reply.
    registry.runCallback(resolveId, "from the registry");
    assert.equal(await pending, "from the registry", where);
    assert.equal(registry.callbacks.has(rejectId), false, where);

    // A handler's own answer travels the same way, and a failure too.
    const answered = page.api.app.getVersion();
    answers[1].resolve("1.0.0");
    assert.equal(await answered, "1.0.0", where);
    const refused = page.api.app.getIdentifier();
    answers[2].reject("no identifier");
    await assert.rejects(refused, (e) => e === "no identifier", where);
    page.api.mocks.mockIPC(() => {
      throw "thrown";
    });
    await assert.rejects(page.api.core.invoke("greet"), (e) => e === "thrown", where);
    // mockWindows answers through the registry as well.
    page.api.mocks.mockWindows("main", "other");
    assert.deepEqual(plain(await page.api.window.getAllWindows()), [{ label: "main" }, { label: "other" }], where);
    assert.equal(registry.callbacks.size, 0, where);
    assert.equal(answers[0].command, "plugin:app|name", where);
    assert.deepEqual(page.warnings, [], where);
  }
});

test("an event reaches a mocked listener through the registry", async () => {
  for (const [where, make] of Object.entries(PAGES)) {
    const page = make();
    const registry = page.registry();
    page.api.mocks.mockIPC(() => null);
    const seen = [];
    const unlisten = await page.api.event.listen("saved", (e) => seen.push(plain(e)));

    // The listener is the one callback left: the listen call's pair is gone.
    const [handlerId, ...others] = registry.callbacks.keys();
    assert.deepEqual(others, [], where);
    await page.api.event.emit("saved", { n: 1 });
    // A delivery as the shell makes it, straight to the callback.
    registry.runCallback(handlerId, { event: "saved", id: 1, payload: { n: 2 } });
    assert.deepEqual(
      seen,
      [
        { event: "saved", id: 1, payload: { n: 1 } },
        { event: "saved", id: 1, payload: { n: 2 } },
      ],
      where
    );
    await unlisten();
    await settle();
    assert.equal(registry.callbacks.size, 0, where);
  }
});

test("the registry factory: one per page, kept if loaded again, each registry its own", () => {
  const page = createPage({ scripts: ["callbackRegistry"] });
  const factory = page.window[REGISTRY];
  page.run(`try { window[Symbol.for("kestrel.callbackRegistry")] = () => ({}); } catch (_) {}`);
  page.load("callbackRegistry");
  assert.equal(page.window[REGISTRY], factory);
  const { writable, configurable } = Object.getOwnPropertyDescriptor(page.window, REGISTRY);
  assert.deepEqual([writable, configurable], [false, false]);

  const [a, b] = [factory(), factory()];
  const id = a.registerCallback(() => {});
  assert.equal(a.callbacks.has(id), true);
  assert.equal(b.callbacks.size, 0);
  b.runCallback(id, null);
  assert.equal(page.warnings.length, 1, "another registry does not reach the first one's callbacks");
  assert.equal(Object.isFrozen(a), true);
});

test("the bridge and the global API refuse to load without the registry", () => {
  const bridgeFirst = createPage({ scripts: ["marker", "transport"] });
  assert.throws(() => bridgeFirst.load("bridge"), /callback-registry\.js must run before bridge\.js/);
  const apiAlone = createPage({ scripts: [] });
  assert.throws(() => apiAlone.load("globalApi"), /load callback-registry\.js before global-api\.js/);
});
