"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle } = require("./harness.js");

const ATTRIBUTE = "data-kestrel-drag-region";

// An element on the press's path; `region` is the attribute's value, or
// undefined for an element without it.
function element(region) {
  const attributes = region === undefined ? {} : { [ATTRIBUTE]: region };
  return {
    hasAttribute: (name) => Object.prototype.hasOwnProperty.call(attributes, name),
    getAttribute: (name) => (Object.prototype.hasOwnProperty.call(attributes, name) ? attributes[name] : null),
  };
}

// Text nodes, the document and the window have no attributes.
const textNode = {};
const top = [element(), {}, {}];

function commandOf(request) {
  return decodeURIComponent(request.url.replace("ipc://localhost/", ""));
}

// A page in window "tools" whose own script listens for presses both in the
// capture phase and later.
function dragPage() {
  const page = createPage({ windowLabel: "tools", webviewLabel: "tools-view" });
  page.endpoint = () => reply("null");
  page.run(`
    window.pageSaw = 0;
    addEventListener("mousedown", () => { window.pageSaw += 1; }, true);
    addEventListener("mousedown", () => { window.pageSaw += 1; });
  `);
  return page;
}

test("drag regions: which presses are taken over and what they send", async () => {
  const START = "plugin:window|start_dragging";
  const TOGGLE = "plugin:window|internal_toggle_maximize";
  const cases = [
    { name: "empty value, single click", button: 0, detail: 1, path: [element(""), ...top], command: START },
    { name: "any value, double click", button: 0, detail: 2, path: [element("true"), ...top], command: TOGGLE },
    { name: "triple click: taken, nothing sent", button: 0, detail: 3, path: [element(""), ...top], taken: true },
    { name: "region on an ancestor", button: 0, detail: 1, path: [textNode, element(), element("x"), ...top], command: START },
    { name: "middle button", button: 1, detail: 1, path: [element(""), ...top] },
    { name: "secondary button", button: 2, detail: 1, path: [element(""), ...top] },
    { name: "value false", button: 0, detail: 1, path: [element("false"), ...top] },
    { name: "inner false inside a region", button: 0, detail: 1, path: [element(), element("false"), element(""), ...top] },
    { name: "inner region inside false", button: 0, detail: 2, path: [element(""), element("false"), ...top], command: TOGGLE },
    { name: "FALSE is not false", button: 0, detail: 1, path: [element("FALSE"), ...top], command: START },
    { name: "no region on the path", button: 0, detail: 1, path: [element(), ...top] },
  ];
  for (const c of cases) {
    const page = dragPage();
    const event = page.dispatch("mousedown", { button: c.button, detail: c.detail, path: c.path });
    await settle();
    const taken = Boolean(c.command || c.taken);
    assert.equal(event.prevented, taken, c.name);
    // Taken presses reach no listener of the page, capture phase included.
    assert.equal(page.run("window.pageSaw"), taken ? 0 : 2, c.name);
    assert.deepEqual(
      page.requests.map((r) => [commandOf(r), JSON.parse(r.body)]),
      c.command ? [[c.command, { label: "tools" }]] : [],
      c.name
    );
  }
});

test("drag regions: a refused call leaves no unhandled rejection", async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    const page = dragPage();
    page.endpoint = (request) => reply(JSON.stringify(`Command ${commandOf(request)} not allowed by ACL`), { status: "error" });
    page.dispatch("mousedown", { button: 0, detail: 1, path: [element(""), ...top] });
    page.dispatch("mousedown", { button: 0, detail: 2, path: [element(""), ...top] });
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.equal(page.requests.length, 2);
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
  assert.deepEqual(unhandled, []);
});
