"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain } = require("./harness.js");

const PAGE_ORIGIN = "https://remote.example";

// A click that the link script takes over; each case flips one thing.
function clickEvent(overrides = {}, link = {}) {
  const anchor = { tagName: "A", href: "https://other.example/page?q=1", target: "_blank", ...link };
  const event = {
    defaultPrevented: false,
    button: 0,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    path: [{ tagName: "SPAN" }, anchor, { tagName: "BODY" }, {}],
    prevented: false,
    composedPath() {
      return this.path;
    },
    preventDefault() {
      this.prevented = true;
    },
    ...overrides,
  };
  return event;
}

test("link clicks: which are sent to the opener", () => {
  const cases = [
    { name: "outward _blank link", event: clickEvent(), url: "https://other.example/page?q=1" },
    { name: "already handled", event: clickEvent({ defaultPrevented: true }) },
    { name: "middle button", event: clickEvent({ button: 1 }) },
    { name: "Meta held", event: clickEvent({ metaKey: true }) },
    { name: "Alt held", event: clickEvent({ altKey: true }) },
    { name: "no link on the path", event: clickEvent({ path: [{ tagName: "DIV" }, {}] }) },
    { name: "lower-case tag name", event: clickEvent({}, { tagName: "a" }), url: "https://other.example/page?q=1" },
    { name: "empty href", event: clickEvent({}, { href: "" }) },
    {
      name: "the first link decides",
      event: clickEvent({ path: [{ tagName: "A", href: "", target: "_blank" }, { tagName: "A", href: "https://x.example/", target: "_blank" }] }),
    },
    { name: "no _blank, no modifier", event: clickEvent({}, { target: "" }) },
    { name: "target _self", event: clickEvent({}, { target: "_self" }) },
    { name: "Ctrl without _blank", event: clickEvent({ ctrlKey: true }, { target: "" }), url: "https://other.example/page?q=1" },
    { name: "Shift without _blank", event: clickEvent({ shiftKey: true }, { target: "" }), url: "https://other.example/page?q=1" },
    { name: "same origin", event: clickEvent({}, { href: PAGE_ORIGIN + "/other" }) },
    { name: "same host, other port", event: clickEvent({}, { href: "https://remote.example:8443/" }), url: "https://remote.example:8443/" },
    { name: "http", event: clickEvent({}, { href: "http://other.example/" }), url: "http://other.example/" },
    { name: "mailto", event: clickEvent({}, { href: "mailto:a@b.example" }), url: "mailto:a@b.example" },
    { name: "tel", event: clickEvent({}, { href: "tel:+123" }), url: "tel:+123" },
    { name: "javascript", event: clickEvent({}, { href: "javascript:alert(1)" }) },
    { name: "file", event: clickEvent({}, { href: "file:///etc/passwd" }) },
    { name: "ftp", event: clickEvent({}, { href: "ftp://other.example/" }) },
    {
      name: "SVG link",
      event: clickEvent({}, { tagName: "a", href: { baseVal: "https://other.example/svg" }, target: { baseVal: "_blank" } }),
      url: "https://other.example/svg",
    },
  ];
  for (const c of cases) {
    const page = createPage({ scripts: ["linkClick"], origin: PAGE_ORIGIN });
    const invoked = [];
    page.window.__KESTREL_BRIDGE__ = {
      invoke: (command, args) => {
        invoked.push([command, plain(args)]);
        return Promise.resolve(null);
      },
    };
    page.click(c.event);
    const expected = c.url ? [["plugin:opener|open_url", { url: c.url }]] : [];
    assert.deepEqual(invoked, expected, c.name);
    assert.equal(c.event.prevented, Boolean(c.url), c.name);
  }
});

test("link clicks: a mailto link counts as outward on a page with an opaque origin", () => {
  const page = createPage({ scripts: ["linkClick"], origin: "null", baseURI: "data:text/html,page" });
  const invoked = [];
  page.window.__KESTREL_BRIDGE__ = { invoke: (command, args) => invoked.push([command, args.url]) };
  page.click(clickEvent({}, { href: "mailto:a@b.example" }));
  assert.deepEqual(invoked, [["plugin:opener|open_url", "mailto:a@b.example"]]);
});

test("link clicks go through the real bridge", async () => {
  const page = createPage();
  page.endpoint = () => reply("null");
  const event = clickEvent();
  page.click(event);
  await settle();
  assert.equal(event.prevented, true);
  assert.equal(page.requests[0].url, "ipc://localhost/plugin%3Aopener%7Copen_url");
  assert.deepEqual(JSON.parse(page.requests[0].body), { url: "https://other.example/page?q=1" });
});

test("opener API: commands, arguments and results", async () => {
  const cases = [
    { call: "o => o.openUrl('https://a.example/')", command: "open_url", args: { url: "https://a.example/" }, reply: "null", result: undefined },
    { call: "o => o.openUrl('mailto:x@y', 'thunderbird')", command: "open_url", args: { url: "mailto:x@y", with: "thunderbird" }, reply: "null", result: undefined },
    { call: "o => o.openUrl('https://a.example/', null)", command: "open_url", args: { url: "https://a.example/" }, reply: "null", result: undefined },
    { call: "o => o.openPath('/data/notes.txt')", command: "open_path", args: { path: "/data/notes.txt" }, reply: '"ignored"', result: undefined },
    { call: "o => o.openPath('/data/notes.txt', 'gedit')", command: "open_path", args: { path: "/data/notes.txt", with: "gedit" }, reply: "null", result: undefined },
    { call: "o => o.revealItemInDir('/data/notes.txt')", command: "reveal_item_in_dir", args: { path: "/data/notes.txt" }, reply: '"shown"', result: "shown" },
  ];
  for (const c of cases) {
    const page = createPage();
    page.endpoint = () => reply(c.reply);
    const result = await page.run(`(${c.call})(window.__KESTREL__.opener)`);
    const [request] = page.requests;
    assert.equal(request.url, "ipc://localhost/" + encodeURIComponent("plugin:opener|" + c.command), c.call);
    assert.deepEqual(JSON.parse(request.body), c.args, c.call);
    assert.equal(result, c.result, c.call);
  }
});

test("opener API: failures reach the caller", async () => {
  const page = createPage();
  page.endpoint = () => reply('"Not allowed to open url file:///x"', { status: "error" });
  await assert.rejects(
    page.run(`window.__KESTREL__.opener.openUrl("file:///x")`),
    (e) => e === "Not allowed to open url file:///x"
  );
});

test("opener API: read-only, and absent without the global API object", () => {
  const page = createPage();
  const opener = page.window.__KESTREL__.opener;
  page.run(`try { window.__KESTREL__.opener = {}; } catch (_) {} try { window.__KESTREL__.opener.openUrl = null; } catch (_) {}`);
  assert.equal(page.window.__KESTREL__.opener, opener);
  assert.equal(typeof opener.openUrl, "function");

  const bare = createPage({ scripts: ["marker", "transport", "callbackRegistry", "bridge", "openerApi"] });
  assert.equal(bare.window.__KESTREL__, undefined);
});
