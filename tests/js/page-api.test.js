"use strict";

// The namespaces of window.__KESTREL__ built on the bridge: what each
// method sends on the wire, what it makes of the reply, and how refusals
// reach the page.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, settle, plain, OUTSIDE } = require("./harness.js");

function commandOf(request) {
  return decodeURIComponent(request.url.replace("ipc://localhost/", ""));
}

// A page in window "main" whose web view is "view".
function apiPage() {
  return createPage({ windowLabel: "main", webviewLabel: "view" });
}

const monitor = {
  name: "DP-1",
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 32 }, size: { width: 1920, height: 1048 } },
  scaleFactor: 1.5,
};
const physical = (o) => ({ ...o, type: "Physical" });
const monitorSeen = {
  name: "DP-1",
  position: physical({ x: 0, y: 0 }),
  size: physical({ width: 1920, height: 1080 }),
  workArea: { position: physical({ x: 0, y: 32 }), size: physical({ width: 1920, height: 1048 }) },
  scaleFactor: 1.5,
};

test("the API object holds every namespace, each frozen", () => {
  const page = apiPage();
  const outcome = page.run(`
    const api = window.__KESTREL__;
    const names = Object.keys(api);
    for (const name of names) {
      try { api[name].extra = 1; } catch (_) {}
      try { api[name] = {}; } catch (_) {}
    }
    ({ names, frozen: names.filter((n) => Object.isFrozen(api[n]) && !("extra" in api[n])) });
  `);
  const names = ["core", "mocks", "dpi", "app", "event", "window", "webview", "webviewWindow", "path", "image", "menu",
    "tray", "opener"];
  assert.deepEqual(plain(outcome), { names, frozen: names });
});

test("methods: the command and arguments each sends, and the value it makes of the reply", async () => {
  const cases = [
    ["api.app.getName()", "plugin:app|name", {}, "Velmora", "Velmora"],
    ["api.app.getKestrelVersion()", "plugin:app|kestrel_version", {}, "0.1.0", "0.1.0"],
    ["api.app.getBundleType()", "plugin:app|bundle_type", {}, null, null],
    ["api.app.defaultWindowIcon().then((icon) => [icon instanceof api.image.Image, icon.rid])",
      "plugin:app|default_window_icon", {}, 5, [true, 5]],
    ["api.app.defaultWindowIcon()", "plugin:app|default_window_icon", {}, null, null],
    ["api.window.getCurrentWindow().title()", "plugin:window|title", { label: "main" }, "Main", "Main"],
    ['new api.window.Window("w2").innerSize()', "plugin:window|inner_size", { label: "w2" },
      { width: 800, height: 600 }, physical({ width: 800, height: 600 })],
    ['new api.window.Window("w2").outerPosition()', "plugin:window|outer_position", { label: "w2" },
      { x: -5, y: 7 }, physical({ x: -5, y: 7 })],
    ["api.window.getCurrentWindow().isMaximizable()", "plugin:window|is_maximizable", { label: "main" }, true, true],
    ["api.window.getCurrentWindow().toggleMaximize()", "plugin:window|internal_toggle_maximize", { label: "main" }, null, null],
    ["api.window.getCurrentWindow().startDragging()", "plugin:window|start_dragging", { label: "main" }, null, null],
    ['api.window.getCurrentWindow().setTitle("T")', "plugin:window|set_title", { label: "main", value: "T" }, null, null],
    ["api.window.getCurrentWindow().setSize(new api.dpi.LogicalSize(10, 20))", "plugin:window|set_size",
      { label: "main", value: { Logical: { width: 10, height: 20 } } }, null, null],
    ["api.window.getCurrentWindow().setPosition(new api.dpi.Position(new api.dpi.PhysicalPosition(1, 2)))",
      "plugin:window|set_position", { label: "main", value: { Physical: { x: 1, y: 2 } } }, null, null],
    ["api.window.getCurrentWindow().minimize()", "plugin:window|minimize", { label: "main" }, null, null],
    ["api.window.getCurrentWindow().setAlwaysOnTop(true)", "plugin:window|set_always_on_top",
      { label: "main", value: true }, null, null],
    ["api.window.currentMonitor()", "plugin:window|current_monitor", { label: "main" }, monitor, monitorSeen],
    ["api.window.primaryMonitor()", "plugin:window|primary_monitor", { label: "main" }, null, null],
    ["api.window.monitorFromPoint(3, 4)", "plugin:window|monitor_from_point", { x: 3, y: 4 }, monitor, monitorSeen],
    ["api.window.availableMonitors()", "plugin:window|available_monitors", { label: "main" }, [monitor], [monitorSeen]],
    ["api.window.cursorPosition()", "plugin:window|cursor_position", { label: "main" },
      { x: 1.5, y: 2 }, physical({ x: 1.5, y: 2 })],
    ["api.window.getAllWindows()", "plugin:window|get_all_windows", {}, ["main", "b"], [{ label: "main" }, { label: "b" }]],
    ["api.webview.getCurrentWebview().position()", "plugin:webview|webview_position", { label: "view" },
      { x: 0, y: 30 }, physical({ x: 0, y: 30 })],
    ['new api.webview.Webview("v", "w").size()', "plugin:webview|webview_size", { label: "v" },
      { width: 1, height: 2 }, physical({ width: 1, height: 2 })],
    ["api.webview.getCurrentWebview().toggleDevtools()", "plugin:webview|internal_toggle_devtools", { label: "view" }, null, null],
    ["api.webview.getCurrentWebview().setZoom(2)", "plugin:webview|set_webview_zoom", { label: "view", value: 2 }, null, null],
    ["api.webview.getAllWebviews()", "plugin:webview|get_all_webviews", {},
      [{ label: "a", windowLabel: "a" }, { label: "b", windowLabel: "a" }],
      [{ label: "a", windowLabel: "a" }, { label: "b", windowLabel: "a" }]],
    ["api.webviewWindow.getAllWebviewWindows()", "plugin:webview|get_all_webviews", {},
      [{ label: "a", windowLabel: "a" }, { label: "b", windowLabel: "a" }], [{ label: "a" }]],
    ["api.webviewWindow.getCurrentWebviewWindow().size()", "plugin:webview|webview_size", { label: "view" },
      { width: 3, height: 4 }, physical({ width: 3, height: 4 })],
    ["api.webviewWindow.getCurrentWebviewWindow().isVisible()", "plugin:window|is_visible", { label: "view" }, true, true],
  ];
  for (const [call, command, args, answer, result] of cases) {
    const page = apiPage();
    page.endpoint = () => reply(JSON.stringify(answer));
    const value = await page.run(`((api) => ${call})(window.__KESTREL__)`);
    assert.equal(page.requests.length, 1, call);
    assert.equal(commandOf(page.requests[0]), command, call);
    assert.deepEqual(JSON.parse(page.requests[0].body), args, call);
    assert.deepEqual(plain(value === undefined ? null : value), result, call);
  }
});

test("every method of every class and namespace rejects with the refusal's text", async () => {
  const page = apiPage();
  page.endpoint = (request) => reply(JSON.stringify(`Command ${commandOf(request)} not allowed by ACL`), { status: "error" });
  // Each class's own methods, plus the namespaces' functions, called with
  // plausible arguments.
  const calls = page.run(`
    const api = window.__KESTREL__;
    const handler = () => {};
    const argsFor = (name) =>
      name === "listen" || name === "once" ? ["e", handler]
      : name === "emit" ? ["e", 1]
      : name === "emitTo" ? ["main", "e", 1]
      : name.startsWith("on") ? [handler]
      : [];
    const calls = [];
    const objects = [new api.window.Window("main"), new api.webview.Webview("view", "main"),
                     new api.webviewWindow.WebviewWindow("main")];
    for (const object of objects) {
      const seen = new Set();
      for (let proto = Object.getPrototypeOf(object); proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
        for (const name of Object.getOwnPropertyNames(proto)) {
          if (name === "constructor" || name === "target" || name === "window" || seen.has(name)) continue;
          seen.add(name);
          calls.push([object.constructor.name + "." + name, () => object[name](...argsFor(name))]);
        }
      }
    }
    for (const ns of ["app", "window", "webview", "webviewWindow"]) {
      for (const [name, fn] of Object.entries(api[ns])) {
        if (typeof fn === "function" && !/^[A-Z]/.test(name) && !name.startsWith("getCurrent")) {
          calls.push([ns + "." + name, () => fn(1, 2)]);
        }
      }
    }
    calls;
  `);
  assert.ok(calls.length > 80, `${calls.length} calls`);
  for (const [name, call] of calls) {
    const before = page.requests.length;
    const outcome = await call().then(
      (value) => ({ resolved: value }),
      (reason) => ({ rejected: reason })
    );
    const sent = page.requests.slice(before).map(commandOf);
    assert.ok(sent.length >= 1, name);
    assert.deepEqual(outcome, { rejected: `Command ${sent[0]} not allowed by ACL` }, name);
  }
  await settle();
  assert.equal(page.bridge().callbacks.size, 0, "refused listens keep no callbacks");
});

test("path, image, menu and tray: every function and method rejects with the refusal's text", async () => {
  const page = apiPage();
  page.endpoint = (request) => reply(JSON.stringify(`Command ${commandOf(request)} not allowed by ACL`), { status: "error" });
  // Namespace functions, static methods and the methods of instances made
  // from a rid, each with plausible arguments; items, icons and actions
  // make the calls that go first.
  const calls = page.run(`
    const api = window.__KESTREL__;
    const action = () => {};
    const args = {
      "Image.new": [[0, 0, 0, 255], 1, 1],
      "Image.fromBytes": [[137, 80, 78, 71]],
      "Image.fromPath": ["/a.png"],
      "Menu.new": [{ items: [{ text: "a", action }], action }],
      "Submenu.new": [{ text: "s", items: [] }],
      "IconMenuItem.new": [{ text: "i", icon: "/a.png" }],
      "PredefinedMenuItem.new": [{ item: "Separator" }],
      "TrayIcon.new": [{ icon: new api.image.Image(1), action }],
      append: [[{ text: "b" }]],
      insert: [[new api.menu.MenuItem(2, "x")], 0],
      setIcon: ["/a.png"],
    };
    const argsFor = (owner, name) => args[owner + "." + name] || args[name] || ["x"];
    const calls = [];
    for (const [name, fn] of Object.entries(api.path)) {
      if (typeof fn === "function" && name !== "sep" && name !== "delimiter") calls.push(["path." + name, () => fn("a")]);
    }
    const classes = [api.image.Image, ...Object.values(api.menu), api.tray.TrayIcon];
    for (const Class of classes) {
      for (const name of Object.getOwnPropertyNames(Class)) {
        if (typeof Class[name] !== "function") continue;
        calls.push([Class.name + "." + name, () => Class[name](...argsFor(Class.name, name))]);
      }
      const object = new Class(7, "id");
      const seen = new Set();
      for (let proto = Class.prototype; proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
        for (const name of Object.getOwnPropertyNames(proto)) {
          if (name === "constructor" || typeof Object.getOwnPropertyDescriptor(proto, name).value !== "function" ||
              seen.has(name)) continue;
          seen.add(name);
          calls.push([Class.name + "#" + name, () => object[name](...argsFor(Class.name, name))]);
        }
      }
    }
    calls;
  `);
  const names = calls.map(([name]) => name);
  for (const name of ["path.appDataDir", "path.join", "Image.fromBytes", "Image#rgba", "Image#close", "Menu.default",
    "Submenu#setAsHelpMenuForNSApp", "IconMenuItem#setIcon", "TrayIcon.removeById", "TrayIcon#setShowMenuOnLeftClick"]) {
    assert.ok(names.includes(name), name);
  }
  for (const [name, call] of calls) {
    const before = page.requests.length;
    const outcome = await call().then(
      (value) => ({ resolved: value }),
      (reason) => ({ rejected: reason })
    );
    const sent = page.requests.slice(before).map(commandOf);
    assert.ok(sent.length >= 1, name);
    assert.deepEqual(outcome, { rejected: `Command ${sent[0]} not allowed by ACL` }, name);
  }
  await settle();
  assert.equal(page.bridge().callbacks.size, 0, "refused calls keep no callbacks or channels");
});

test("event helpers listen for their own window or web view", async () => {
  const cases = [
    ["api.window.getCurrentWindow().onResized(f)", "kestrel://resize", { kind: "Window", label: "main" }],
    ['new api.window.Window("x").onCloseRequested(f)', "kestrel://close-requested", { kind: "Window", label: "x" }],
    ['new api.window.Window("x").listen("mine", f)', "mine", { kind: "Window", label: "x" }],
    ["api.webview.getCurrentWebview().onDragDropEvent(f)", "kestrel://drag-enter", { kind: "Webview", label: "view" }],
    ['api.webview.getCurrentWebview().once("mine", f)', "mine", { kind: "Webview", label: "view" }],
    ["api.webviewWindow.getCurrentWebviewWindow().onMoved(f)", "kestrel://move", { kind: "WebviewWindow", label: "view" }],
  ];
  for (const [call, event, target] of cases) {
    const page = apiPage();
    page.endpoint = () => reply("7");
    await page.run(`((api, f) => ${call})(window.__KESTREL__, () => {})`);
    const body = JSON.parse(page.requests[0].body);
    assert.equal(commandOf(page.requests[0]), "plugin:event|listen", call);
    assert.deepEqual([body.event, body.target], [event, target], call);
  }
});

test("a helper of several events undoes the listens made when one is refused", async () => {
  const page = apiPage();
  page.endpoint = (request) => {
    const body = JSON.parse(request.body);
    if (commandOf(request) === "plugin:event|listen" && body.event === "kestrel://blur") {
      return reply('"refused"', { status: "error" });
    }
    return reply(commandOf(request) === "plugin:event|listen" ? "5" : "null");
  };
  const win = page.window.__KESTREL__.window.getCurrentWindow();
  await assert.rejects(win.onFocusChanged(() => {}), (e) => e === "refused");
  await settle();
  assert.deepEqual(
    page.requests.map((r) => [commandOf(r), JSON.parse(r.body).event]),
    [
      ["plugin:event|listen", "kestrel://focus"],
      ["plugin:event|listen", "kestrel://blur"],
      ["plugin:event|unlisten", "kestrel://focus"],
    ]
  );
  assert.equal(page.bridge().callbacks.size, 0);
});

// ---- mocks ------------------------------------------------------------------

const NO_BRIDGE = "Kestrel's page bridge is not in this page; outside the shell, answer calls with mocks.mockIPC";

// A page outside the shell: the callback registry and the API scripts, no
// bridge.
function plainPage() {
  const page = createPage({ scripts: OUTSIDE });
  page.api = page.window.__KESTREL__;
  return page;
}

test("outside the shell: calls reject and there is no current window until mocked", async () => {
  const { api, window } = plainPage();
  assert.equal(window.__KESTREL_BRIDGE__, undefined);
  assert.equal(api.core.isKestrel(), false);
  await assert.rejects(api.app.getName(), (e) => e === NO_BRIDGE);
  await assert.rejects(api.core.invoke("greet", { name: "x" }), (e) => e === NO_BRIDGE);
  await assert.rejects(api.opener.openUrl("https://x.example"), (e) => e === NO_BRIDGE);
  assert.throws(() => api.window.getCurrentWindow(), /mockWindows/);
  await assert.rejects(api.window.currentMonitor(), /mockWindows/);
  assert.equal(api.core.schemeUrl("a b.png"), "asset://localhost/a%20b.png");
});

test("mockIPC answers every call of the API and core.invoke with the handler", async () => {
  const { api } = plainPage();
  const calls = [];
  api.mocks.mockIPC((command, args) => {
    calls.push([command, plain(args)]);
    if (command === "plugin:app|name") return "Mocked";
    if (command === "plugin:window|inner_size") return Promise.resolve({ width: 4, height: 3 });
    throw `no mock for ${command}`;
  });
  api.mocks.mockWindows("main", "second");

  assert.equal(await api.app.getName(), "Mocked");
  assert.deepEqual(plain(await api.window.getCurrentWindow().innerSize()), physical({ width: 4, height: 3 }));
  await assert.rejects(api.core.invoke("greet", { name: "x" }), (e) => e === "no mock for greet");
  assert.deepEqual(calls, [
    ["plugin:app|name", {}],
    ["plugin:window|inner_size", { label: "main" }],
    ["greet", { name: "x" }],
  ]);

  // mockWindows answers the window lists itself.
  assert.deepEqual(plain(await api.window.getAllWindows()), [{ label: "main" }, { label: "second" }]);
  assert.deepEqual(plain(await api.webview.getAllWebviews()), [
    { label: "main", windowLabel: "main" },
    { label: "second", windowLabel: "second" },
  ]);
  assert.equal(api.webview.getCurrentWebview().label, "main");
  assert.equal(calls.length, 3, "the handler does not see what mockWindows answers");

  api.mocks.mockSchemeUrl("windows");
  assert.equal(api.core.schemeUrl("a b.png"), "http://asset.localhost/a%20b.png");
  assert.equal(api.core.schemeUrl("x", "media"), "http://media.localhost/x");
  api.mocks.mockSchemeUrl("windows", { useHttpsScheme: true });
  assert.equal(api.core.schemeUrl("a b.png"), "https://asset.localhost/a%20b.png");
  api.mocks.mockSchemeUrl("linux", { useHttpsScheme: true });
  assert.equal(api.core.schemeUrl("x"), "asset://localhost/x");

  api.mocks.clearMocks();
  await assert.rejects(api.app.getName(), (e) => e === NO_BRIDGE);
  assert.throws(() => api.window.getCurrentWindow(), /mockWindows/);
  assert.equal(api.core.schemeUrl("x"), "asset://localhost/x");
});

test("mockIPC: listen and emit deliver within the page", async () => {
  const { api } = plainPage();
  const handlerSaw = [];
  api.mocks.mockIPC((command) => handlerSaw.push(command));
  const seen = [];
  const unlisten = await api.event.listen("saved", (e) => seen.push(["all", plain(e)]));
  await api.event.once("saved", (e) => seen.push(["once", e.payload]));

  await api.event.emit("saved", { n: 1 });
  await api.event.emit("saved", { n: 2 });
  await api.event.emit("other", 0);
  await unlisten();
  await api.event.emit("saved", { n: 3 });

  assert.deepEqual(seen, [
    ["all", { event: "saved", id: 1, payload: { n: 1 } }],
    ["once", { n: 1 }],
    ["all", { event: "saved", id: 1, payload: { n: 2 } }],
  ]);
  assert.deepEqual(handlerSaw, [], "event commands stay with the mock's own hub");
  await assert.rejects(api.core.invoke("plugin:event|emit", { event: "bad name" }), /Event name must include/);

  // clearMocks drops the listeners it knew of.
  const late = [];
  await api.event.listen("saved", (e) => late.push(e.payload));
  api.mocks.clearMocks();
  api.mocks.mockIPC(() => null);
  await api.event.emit("saved", 4);
  assert.deepEqual(late, []);
  const standIn = api[Symbol.for("kestrel.api.host")].bridge();
  assert.equal(standIn.callbacks.size, 0, "no listener callback outlives clearMocks");
});

test("mockIPC: emitTo reaches the listeners whose target matches", async () => {
  const listeners = {
    any: { kind: "Any" },
    app: { kind: "App" },
    anyLabelMain: { kind: "AnyLabel", label: "main" },
    windowMain: { kind: "Window", label: "main" },
    webviewMain: { kind: "Webview", label: "main" },
    webviewWindowMain: { kind: "WebviewWindow", label: "main" },
    windowOther: { kind: "Window", label: "other" },
  };
  const cases = [
    [{ kind: "Any" }, Object.keys(listeners)],
    ["main", ["any", "anyLabelMain", "windowMain", "webviewMain", "webviewWindowMain"]],
    [{ kind: "App" }, ["any", "app"]],
    [{ kind: "Window", label: "main" }, ["any", "anyLabelMain", "windowMain", "webviewWindowMain"]],
    [{ kind: "Webview", label: "main" }, ["any", "anyLabelMain", "webviewMain", "webviewWindowMain"]],
    [{ kind: "WebviewWindow", label: "main" }, ["any", "anyLabelMain", "windowMain", "webviewMain", "webviewWindowMain"]],
    [{ kind: "Window", label: "other" }, ["any", "windowOther"]],
  ];
  for (const [to, expected] of cases) {
    const { api } = plainPage();
    api.mocks.mockIPC(() => null);
    const heard = [];
    for (const [name, target] of Object.entries(listeners)) {
      await api.event.listen("e", () => heard.push(name), { target });
    }
    await api.event.emitTo(to, "e", null);
    assert.deepEqual(heard, expected, JSON.stringify(to));
  }
});

test("window event helpers shape their payloads (under mocks)", async () => {
  const { api } = plainPage();
  api.mocks.mockIPC(() => null);
  api.mocks.mockWindows("main");
  const win = api.window.getCurrentWindow();
  const seen = [];
  const record = (name) => (e) => seen.push([name, plain(e.payload)]);
  await win.onResized(record("resized"));
  await win.onMoved(record("moved"));
  await win.onScaleChanged(record("scale"));
  await win.onThemeChanged(record("theme"));
  const unfocus = await win.onFocusChanged(record("focus"));
  const undrag = await win.onDragDropEvent(record("drag"));

  const emit = (event, payload) => api.event.emitTo("main", event, payload);
  await emit("kestrel://resize", { width: 10, height: 20 });
  await emit("kestrel://move", { x: 1, y: 2 });
  await emit("kestrel://scale-change", { scaleFactor: 2, size: { width: 5, height: 6 } });
  await emit("kestrel://theme-changed", "dark");
  await emit("kestrel://focus", null);
  await emit("kestrel://blur", null);
  await emit("kestrel://drag-enter", { paths: ["/a"], position: { x: 3, y: 4 } });
  await emit("kestrel://drag-over", { position: { x: 5, y: 6 } });
  await emit("kestrel://drag-drop", { paths: ["/a"], position: { x: 5, y: 6 } });
  await emit("kestrel://drag-leave", null);
  await unfocus();
  await undrag();
  await emit("kestrel://focus", null);
  await emit("kestrel://drag-leave", null);

  assert.deepEqual(seen, [
    ["resized", physical({ width: 10, height: 20 })],
    ["moved", physical({ x: 1, y: 2 })],
    ["scale", { scaleFactor: 2, size: physical({ width: 5, height: 6 }) }],
    ["theme", "dark"],
    ["focus", true],
    ["focus", false],
    ["drag", { type: "enter", paths: ["/a"], position: physical({ x: 3, y: 4 }) }],
    ["drag", { type: "over", position: physical({ x: 5, y: 6 }) }],
    ["drag", { type: "drop", paths: ["/a"], position: physical({ x: 5, y: 6 }) }],
    ["drag", { type: "leave" }],
  ]);
  assert.deepEqual(
    Object.values(api.event.KestrelEvent).sort(),
    [
      "kestrel://blur", "kestrel://close-requested", "kestrel://destroyed", "kestrel://drag-drop",
      "kestrel://drag-enter", "kestrel://drag-leave", "kestrel://drag-over", "kestrel://focus",
      "kestrel://move", "kestrel://resize", "kestrel://scale-change", "kestrel://theme-changed",
    ]
  );
});

test("mocks in a shell page: calls stop reaching the bridge until cleared", async () => {
  const page = apiPage();
  const api = page.window.__KESTREL__;
  page.endpoint = () => reply('"from the shell"');
  api.mocks.mockIPC(() => "mocked");
  api.mocks.mockWindows("elsewhere");
  assert.equal(await api.app.getName(), "mocked");
  assert.equal(api.window.getCurrentWindow().label, "elsewhere");
  assert.equal(page.requests.length, 0);
  api.mocks.clearMocks();
  assert.equal(await api.app.getName(), "from the shell");
  assert.equal(api.window.getCurrentWindow().label, "main");
  assert.equal(page.requests.length, 1);
});

test("dpi: conversions by scale factor", () => {
  const { api } = plainPage();
  const { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position } = api.dpi;
  assert.deepEqual(plain(new LogicalSize(100, 50).toPhysical(1.25)), physical({ width: 125, height: 63 }));
  assert.deepEqual(plain(new PhysicalSize({ width: 300, height: 150 }).toLogical(1.5)), {
    width: 200,
    height: 100,
    type: "Logical",
  });
  assert.deepEqual(plain(new LogicalPosition(-10, 3).toPhysical(2)), physical({ x: -20, y: 6 }));
  assert.deepEqual(plain(new PhysicalPosition(9, 3).toLogical(3)), { x: 3, y: 1, type: "Logical" });
  assert.deepEqual(plain(new Size(new LogicalSize(2, 2)).toPhysical(2)), physical({ width: 4, height: 4 }));
  assert.deepEqual(plain(new Position(new PhysicalPosition(4, 4)).toLogical(2)), { x: 2, y: 2, type: "Logical" });
});
