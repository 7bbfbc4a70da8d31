"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain } = require("./harness.js");

test("endpoint request: URL by platform, method, headers on top of the caller's", async () => {
  const cases = [
    { osName: "linux", url: "ipc://localhost/plugin%3Aopener%7Copen_url" },
    { osName: "linux", useHttpsScheme: true, url: "ipc://localhost/plugin%3Aopener%7Copen_url" },
    { osName: "windows", url: "http://ipc.localhost/plugin%3Aopener%7Copen_url" },
    // The form the web view serves when it asks for https.
    { osName: "windows", useHttpsScheme: true, url: "https://ipc.localhost/plugin%3Aopener%7Copen_url" },
  ];
  for (const { osName, useHttpsScheme = false, url } of cases) {
    const page = createPage({ osName, useHttpsScheme, invokeKey: "key-" + osName });
    await page.bridge().invoke(
      "plugin:opener|open_url",
      { url: "https://a.example" },
      { headers: { "X-Extra": "1", "Content-Type": "text/html", "Kestrel-Invoke-Key": "forged" } }
    );
    const [request] = page.requests;
    assert.equal(request.url, url);
    assert.equal(request.method, "POST");
    const { "kestrel-resolve-id": resolveId, "kestrel-reject-id": rejectId, ...rest } = request.headers;
    assert.match(resolveId, /^\d+$/);
    assert.match(rejectId, /^\d+$/);
    assert.deepEqual(rest, {
      "x-extra": "1",
      "content-type": "application/json",
      "kestrel-invoke-key": "key-" + osName,
    });
  }
});

test("schemeUrl encodes the whole path, in the form of the system and of the web view's scheme", () => {
  const cases = [
    ["linux", ["/home/me/a b#c.png"], "asset://localhost/%2Fhome%2Fme%2Fa%20b%23c.png"],
    ["linux", ["x?y", "media"], "media://localhost/x%3Fy"],
    ["windows", ["C:\\a b.png"], "http://asset.localhost/C%3A%5Ca%20b.png"],
    ["windows", ["C:\\a b.png"], "https://asset.localhost/C%3A%5Ca%20b.png", true],
    ["windows", ["x", "media"], "https://media.localhost/x", true],
    ["linux", ["x"], "asset://localhost/x", true],
  ];
  for (const [osName, args, expected, useHttpsScheme = false] of cases) {
    const page = createPage({ osName, useHttpsScheme, scripts: ["marker", "transport"] });
    assert.equal(page.bridge().schemeUrl(...args), expected);
  }
});

test("endpoint reply: status header picks the side, content type picks the reading", async () => {
  const cases = [
    { reply: reply('"hi"'), resolves: "hi" },
    { reply: reply('{"a":[1]}', { type: "application/json; charset=utf-8" }), resolves: { a: [1] } },
    { reply: reply("plain words", { type: "text/plain" }), resolves: "plain words" },
    { reply: reply(new Uint8Array([0, 1, 255]), { type: "application/octet-stream" }), bytes: [0, 1, 255] },
    { reply: reply(new Uint8Array([7]), { type: null }), bytes: [7] },
    { reply: reply('"Command nope not found"', { status: "error" }), rejects: "Command nope not found" },
    { reply: reply('"x"', { status: "OK" }), rejects: "x" },
    { reply: reply("unknown content type", { status: null, type: "text/plain", code: 400 }), rejects: "unknown content type" },
  ];
  for (const c of cases) {
    const page = createPage();
    page.endpoint = () => c.reply;
    const outcome = await page.bridge().invoke("cmd").then(
      (value) => ({ value }),
      (error) => ({ error })
    );
    const label = JSON.stringify(c.resolves ?? c.bytes ?? c.rejects);
    if (c.rejects !== undefined) {
      assert.equal(outcome.error, c.rejects, label);
    } else if (c.bytes) {
      assert.equal(Object.prototype.toString.call(outcome.value), "[object ArrayBuffer]", label);
      assert.deepEqual(Array.from(new Uint8Array(outcome.value)), c.bytes, label);
    } else {
      assert.deepEqual(plain(outcome.value), c.resolves, label);
    }
  }
});

test("an unreadable reply body rejects the call instead of leaving it pending", async () => {
  const page = createPage();
  page.endpoint = () => reply("{not json");
  await assert.rejects(page.bridge().invoke("cmd"), (e) => typeof e === "string" && e.length > 0);
  assert.equal(page.bridge().callbacks.size, 0);
});

test("a call that fails on both routes rejects instead of staying pending", async () => {
  // No message channel (a frame, or a page where it was never made): the
  // fallback throws inside the fetch rejection handler.
  const page = createPage({ withIpc: false });
  page.endpoint = () => Promise.reject(new TypeError("blocked by CSP"));
  const outcome = page.bridge().invoke("greet", { name: "a" }).then(
    () => "resolved",
    (error) => error
  );
  await settle();
  await settle();
  const error = await Promise.race([outcome, new Promise((r) => setTimeout(() => r("pending"), 100))]);
  assert.notEqual(error, "pending");
  assert.notEqual(error, "resolved");
  assert.match(String(error), /postMessage/);
  assert.equal(page.bridge().callbacks.size, 0);
});

test("a failed POST switches the page to the message route for good", async () => {
  const page = createPage({ invokeKey: "the-key" });
  page.endpoint = () => Promise.reject(new TypeError("blocked by CSP"));
  const bridge = page.bridge();

  // Two calls in flight when the endpoint fails: one warning, both resent.
  const first = bridge.invoke("greet", { name: "a" }, { headers: { "X-Trace": "t" } });
  const second = page.run(`__KESTREL_BRIDGE__.invoke("plugin:fs|write", new Uint8Array([1, 2, 3]))`);
  await settle();
  assert.equal(page.requests.length, 2);
  assert.equal(page.warnings.length, 1);

  const sent = page.requests.map((r) => [Number(r.headers["kestrel-resolve-id"]), Number(r.headers["kestrel-reject-id"])]);
  assert.deepEqual(page.messages, [
    {
      command: "greet",
      resolveId: sent[0][0],
      rejectId: sent[0][1],
      invokeKey: "the-key",
      options: { headers: { "x-trace": "t", "Content-Type": "application/json" }, endpointBlocked: true },
      args: { name: "a" },
    },
    {
      command: "plugin:fs|write",
      resolveId: sent[1][0],
      rejectId: sent[1][1],
      invokeKey: "the-key",
      options: { headers: { "Content-Type": "application/octet-stream" }, endpointBlocked: true },
      args: [1, 2, 3],
    },
  ]);

  // The native side answers by running the callbacks.
  bridge.runCallback(page.messages[0].resolveId, "Hello, a!");
  bridge.runCallback(page.messages[1].rejectId, "Command plugin:fs|write not allowed by ACL");
  assert.equal(await first, "Hello, a!");
  await assert.rejects(second, (e) => e === "Command plugin:fs|write not allowed by ACL");
  assert.equal(bridge.callbacks.size, 0);

  page.endpoint = () => reply('"endpoint is back"');
  const third = bridge.invoke("greet", { name: "b" });
  await settle();
  assert.equal(page.requests.length, 2, "no further POST");
  assert.equal(page.messages.length, 3);
  assert.deepEqual(page.messages[2].args, { name: "b" });
  bridge.runCallback(page.messages[2].resolveId, "Hello, b!");
  assert.equal(await third, "Hello, b!");
  assert.equal(page.warnings.length, 1);
});
