"use strict";

// The `image` namespace: what Image sends, what it makes of replies, how
// bytes travel, and the helper other namespaces use to get an image rid.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, plain, OUTSIDE } = require("./harness.js");

function commandOf(request) {
  return decodeURIComponent(request.url.replace("ipc://localhost/", ""));
}

// A page outside the shell whose calls go to a recording mock; `answer`
// decides each reply (throwing rejects).
function mockedPage(answer = () => null) {
  const page = createPage({ scripts: OUTSIDE });
  const api = page.window.__KESTREL__;
  const calls = [];
  api.mocks.mockIPC((command, args) => {
    calls.push([command, plain(args)]);
    return answer(command, args);
  });
  return { page, api, calls };
}

test("Image: the command and arguments each call sends, and the Image the reply makes", async () => {
  const cases = [
    ["Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1)", "plugin:image|new", { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
    // A view sends only the bytes it covers.
    ["Image.new(new Uint8Array([9, 1, 2, 3, 4, 9]).subarray(1, 5), 1, 1)", "plugin:image|new",
      { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
    ["Image.new(new Uint8ClampedArray([5, 6, 7, 8]).buffer, 1, 1)", "plugin:image|new",
      { rgba: [5, 6, 7, 8], width: 1, height: 1 }],
    ["Image.new([0, 0, 0, 255, 1, 1, 1, 255], 2, 1)", "plugin:image|new",
      { rgba: [0, 0, 0, 255, 1, 1, 1, 255], width: 2, height: 1 }],
    ["Image.fromBytes(new Uint16Array([0x5089]))", "plugin:image|from_bytes", { bytes: [0x89, 0x50] }],
    ["Image.fromBytes([137, 80])", "plugin:image|from_bytes", { bytes: [137, 80] }],
    ['Image.fromPath("/icons/a.png")', "plugin:image|from_path", { path: "/icons/a.png" }],
    // Not bytes: sent as it is, for the native side to refuse.
    ['Image.fromBytes("PNG")', "plugin:image|from_bytes", { bytes: "PNG" }],
  ];
  for (const [call, command, args] of cases) {
    const { page, calls } = mockedPage(() => 7);
    const image = await page.run(`((Image) => ${call})(window.__KESTREL__.image.Image)`);
    assert.deepEqual(calls, [[command, args]], call);
    assert.equal(image.rid, 7, call);
    assert.ok(image instanceof page.window.__KESTREL__.image.Image, call);
    assert.ok(image instanceof page.window.__KESTREL__.core.Resource, call);
  }
});

test("Image methods send the image's rid; rgba() gives a Uint8Array, also from raw reply bytes", async () => {
  const { api, calls } = mockedPage((command) => {
    if (command === "plugin:image|size") return { width: 2, height: 1 };
    if (command === "plugin:image|rgba") return [1, 2, 3, 4, 5, 6, 7, 8];
    return null;
  });
  const image = new api.image.Image(5);
  assert.deepEqual(await image.size(), { width: 2, height: 1 });
  const pixels = await image.rgba();
  assert.equal(Object.prototype.toString.call(pixels), "[object Uint8Array]");
  assert.deepEqual(Array.from(pixels), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(await image.close(), null);
  assert.deepEqual(calls, [
    ["plugin:image|size", { rid: 5 }],
    ["plugin:image|rgba", { rid: 5 }],
    ["plugin:resources|close", { rid: 5 }],
  ]);

  // Through the bridge: the reply is read as bytes.
  const page = createPage();
  page.endpoint = () => reply(new Uint8Array([10, 20, 30, 40]), { type: "application/octet-stream" });
  const fromBridge = await page.run("new window.__KESTREL__.image.Image(3).rgba()");
  assert.equal(Object.prototype.toString.call(fromBridge), "[object Uint8Array]");
  assert.deepEqual(Array.from(fromBridge), [10, 20, 30, 40]);
  assert.deepEqual(JSON.parse(page.requests[0].body), { rid: 3 });
});

test("through the bridge, bytes of any typed array travel as a JSON array of numbers", async () => {
  const page = createPage();
  page.endpoint = () => reply("4");
  await page.run("window.__KESTREL__.image.Image.new(new Uint8ClampedArray([255, 0, 0, 255]), 1, 1)");
  assert.equal(commandOf(page.requests[0]), "plugin:image|new");
  assert.equal(page.requests[0].headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(page.requests[0].body), { rgba: [255, 0, 0, 255], width: 1, height: 1 });
});

test("a refusal or a decoding failure rejects with its text", async () => {
  const { api } = mockedPage((command) => {
    throw `${command} failed`;
  });
  await assert.rejects(api.image.Image.fromBytes([1, 2]), (e) => e === "plugin:image|from_bytes failed");
  await assert.rejects(new api.image.Image(9).size(), (e) => e === "plugin:image|size failed");
});

// ---- the image helper ---------------------------------------------------------

const IMAGE_RID = "Symbol.for('kestrel.api.imageRid')";

test("the image helper: an Image gives its rid; bytes and paths become an image that is closed after use", async () => {
  const cases = [
    // [image expression, the rid `use` gets, the commands sent]
    ["new api.image.Image(4)", 4, [["use", 4]]],
    ["null", null, [["use", null]]],
    ["12", 12, [["use", 12]]],
    ['"/icons/tray.png"', 30, [
      ["plugin:image|from_path", { path: "/icons/tray.png" }],
      ["use", 30],
      ["plugin:resources|close", { rid: 30 }],
    ]],
    ["new Uint8Array([137, 80, 78, 71])", 30, [
      ["plugin:image|from_bytes", { bytes: [137, 80, 78, 71] }],
      ["use", 30],
      ["plugin:resources|close", { rid: 30 }],
    ]],
  ];
  for (const [image, rid, sent] of cases) {
    const { page, calls } = mockedPage((command) => (command.startsWith("plugin:image|") ? 30 : null));
    const got = await page.run(`
      ((api) => api.image[${IMAGE_RID}](${image}, (rid) => {
        api.core.invoke("use", rid);
        return Promise.resolve("used " + rid);
      }))(window.__KESTREL__)`);
    assert.equal(got, `used ${rid}`, image);
    assert.deepEqual(calls, sent, image);
  }
});

test("the image helper: a failed use still closes the made image; a failed make never calls use", async () => {
  const { page, calls } = mockedPage((command, args) => {
    if (command === "plugin:image|from_path" && args.path === "/missing.png") throw "no such file";
    if (command === "use") throw "use refused";
    return command === "plugin:image|from_path" ? 8 : null;
  });
  const run = (image) =>
    page.run(`window.__KESTREL__.image[${IMAGE_RID}](${JSON.stringify(image)},
      (rid) => window.__KESTREL__.core.invoke("use", rid))`);
  await assert.rejects(run("/a.png"), (e) => e === "use refused");
  await assert.rejects(run("/missing.png"), (e) => e === "no such file");
  assert.deepEqual(calls, [
    ["plugin:image|from_path", { path: "/a.png" }],
    ["use", 8],
    ["plugin:resources|close", { rid: 8 }],
    ["plugin:image|from_path", { path: "/missing.png" }],
  ]);
});
