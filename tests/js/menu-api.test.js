"use strict";

// The `menu` namespace: what each method sends, the objects replies become,
// items described as plain objects, actions through channels, and failures.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, reply, plain, OUTSIDE } = require("./harness.js");

const HOST = Symbol.for("kestrel.api.host");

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

// Menu objects as {class, rid, id}; anything else as plain data.
function shape(value) {
  if (Array.isArray(value)) return value.map(shape);
  if (value !== null && typeof value === "object" && "rid" in value) {
    return { class: value.constructor.name, rid: value.rid, id: value.id };
  }
  return value === undefined ? null : plain(value);
}

test("each class has the methods of its kind", () => {
  const { api } = mockedPage();
  const methods = (Class) =>
    Object.getOwnPropertyNames(Class.prototype).filter((n) => n !== "constructor").sort();
  const container = ["append", "get", "insert", "items", "popup", "prepend", "remove", "removeAt"];
  const expected = {
    Menu: [...container, "setAsAppMenu", "setAsWindowMenu"],
    Submenu: [...container, "isEnabled", "setAsHelpMenuForNSApp", "setAsWindowsMenuForNSApp", "setEnabled",
      "setText", "text"],
    MenuItem: ["isEnabled", "setAccelerator", "setEnabled", "setText", "text"],
    CheckMenuItem: ["isChecked", "isEnabled", "setAccelerator", "setChecked", "setEnabled", "setText", "text"],
    IconMenuItem: ["isEnabled", "setAccelerator", "setEnabled", "setIcon", "setText", "text"],
    PredefinedMenuItem: ["setText", "text"],
  };
  assert.deepEqual(Object.keys(api.menu).sort(), Object.keys(expected).sort());
  for (const [name, list] of Object.entries(expected)) {
    assert.deepEqual(methods(api.menu[name]), list.sort(), name);
    assert.equal(typeof api.menu[name].new, "function", name);
    const item = new api.menu[name](1, "x");
    assert.ok(item instanceof api.core.Resource, name);
    assert.deepEqual([item.rid, item.id], [1, "x"], name);
  }
  const kinds = Object.values(api.menu).map((Class) => new Class(1, "x").kind);
  assert.deepEqual(kinds, ["Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"]);
});

test("methods: the command and arguments each sends, and what the reply becomes", async () => {
  const M = "new api.menu.Menu(1, 'm')";
  const S = "new api.menu.Submenu(2, 's')";
  const I = "new api.menu.MenuItem(3, 'i')";
  const C = "new api.menu.CheckMenuItem(4, 'c')";
  const N = "new api.menu.IconMenuItem(5, 'n')";
  const P = "new api.menu.PredefinedMenuItem(6, 'p')";
  const menuOf = { rid: 1, kind: "Menu" };
  const cls = (name, rid, id) => ({ class: name, rid, id });
  const cases = [
    // [call, command, arguments, reply, result]
    [`${M}.append(${I})`, "append", { ...menuOf, items: [[3, "MenuItem"]] }, null, null],
    [`${M}.append([${I}, ${C}, [9, "Icon"]])`, "append",
      { ...menuOf, items: [[3, "MenuItem"], [4, "Check"], [9, "Icon"]] }, null, null],
    [`${M}.prepend(${P})`, "prepend", { ...menuOf, items: [[6, "Predefined"]] }, null, null],
    [`${S}.insert([${N}], 2)`, "insert", { rid: 2, kind: "Submenu", items: [[5, "Icon"]], position: 2 }, null, null],
    [`${M}.remove(${S})`, "remove", { ...menuOf, item: [2, "Submenu"] }, null, null],
    [`${M}.removeAt(0)`, "remove_at", { ...menuOf, position: 0 }, [4, "c", "Check"], cls("CheckMenuItem", 4, "c")],
    [`${M}.removeAt(7)`, "remove_at", { ...menuOf, position: 7 }, null, null],
    [`${M}.items()`, "items", menuOf,
      [[2, "s", "Submenu"], [3, "i", "MenuItem"], [5, "n", "Icon"], [6, "p", "Predefined"], [1, "m", "Menu"]],
      [cls("Submenu", 2, "s"), cls("MenuItem", 3, "i"), cls("IconMenuItem", 5, "n"), cls("PredefinedMenuItem", 6, "p"),
        cls("Menu", 1, "m")]],
    [`${S}.get("i")`, "get", { rid: 2, kind: "Submenu", id: "i" }, [3, "i", "MenuItem"], cls("MenuItem", 3, "i")],
    [`${S}.get("none")`, "get", { rid: 2, kind: "Submenu", id: "none" }, null, null],
    [`${M}.popup()`, "popup", menuOf, null, null],
    [`${M}.popup(new api.dpi.LogicalPosition(10, 20), new api.window.Window("w"))`, "popup",
      { ...menuOf, window: "w", at: { Logical: { x: 10, y: 20 } } }, null, null],
    [`${S}.popup(new api.dpi.Position(new api.dpi.PhysicalPosition(1, 2)), "main")`, "popup",
      { rid: 2, kind: "Submenu", window: "main", at: { Physical: { x: 1, y: 2 } } }, null, null],
    ["api.menu.Menu.default()", "create_default", {}, [11, "default"], cls("Menu", 11, "default")],
    [`${M}.setAsAppMenu()`, "set_as_app_menu", { rid: 1 }, [8, "old"], cls("Menu", 8, "old")],
    [`${M}.setAsAppMenu()`, "set_as_app_menu", { rid: 1 }, null, null],
    [`${M}.setAsWindowMenu()`, "set_as_window_menu", { rid: 1 }, null, null],
    [`${M}.setAsWindowMenu(new api.window.Window("other"))`, "set_as_window_menu", { rid: 1, window: "other" },
      [8, "old"], cls("Menu", 8, "old")],
    [`${S}.setAsWindowsMenuForNSApp()`, "set_as_windows_menu_for_nsapp", { rid: 2 }, null, null],
    [`${S}.setAsHelpMenuForNSApp()`, "set_as_help_menu_for_nsapp", { rid: 2 }, null, null],
    [`${S}.text()`, "text", { rid: 2, kind: "Submenu" }, "File", "File"],
    [`${P}.setText("Cut it")`, "set_text", { rid: 6, kind: "Predefined", text: "Cut it" }, null, null],
    [`${I}.isEnabled()`, "is_enabled", { rid: 3, kind: "MenuItem" }, true, true],
    [`${S}.setEnabled(false)`, "set_enabled", { rid: 2, kind: "Submenu", enabled: false }, null, null],
    [`${I}.setAccelerator("CmdOrCtrl+Shift+S")`, "set_accelerator",
      { rid: 3, kind: "MenuItem", accelerator: "CmdOrCtrl+Shift+S" }, null, null],
    [`${C}.setAccelerator()`, "set_accelerator", { rid: 4, kind: "Check", accelerator: null }, null, null],
    [`${C}.isChecked()`, "is_checked", { rid: 4, kind: "Check" }, false, false],
    [`${C}.setChecked(true)`, "set_checked", { rid: 4, kind: "Check", checked: true }, null, null],
    [`${N}.setIcon(new api.image.Image(30))`, "set_icon", { rid: 5, kind: "Icon", icon: 30 }, null, null],
    [`${N}.setIcon(null)`, "set_icon", { rid: 5, kind: "Icon", icon: null }, null, null],
  ];
  for (const [call, command, args, answer, result] of cases) {
    const { page, calls } = mockedPage(() => answer);
    const value = await page.run(`((api) => ${call})(window.__KESTREL__)`);
    assert.deepEqual(calls, [[`plugin:menu|${command}`, args]], call);
    assert.deepEqual(shape(value), result, call);
  }
});

// Answers `new` with a fresh rid and the given id (or a made-up one).
function menuGroup() {
  let nextRid = 100;
  return (command, args) => {
    if (command !== "plugin:menu|new") return null;
    const rid = nextRid++;
    return [rid, args.options.id || `id-${rid}`];
  };
}

test("new: options travel with their kind; items described as plain objects are made first, each by its class", async () => {
  const { api, calls } = mockedPage(menuGroup());
  const { Menu, MenuItem, IconMenuItem, PredefinedMenuItem } = api.menu;
  const existing = new MenuItem(7, "existing");
  const menu = await Menu.new({
    id: "app",
    items: [
      existing,
      { text: "Plain", accelerator: "Ctrl+P" },
      { item: "Separator" },
      { text: "Check", checked: true },
      { text: "Icon", icon: new api.image.Image(30) },
      { text: "Sub", items: [{ id: "inner", text: "Inner" }] },
    ],
  });
  assert.deepEqual(shape(menu), { class: "Menu", rid: 106, id: "app" });

  const news = calls.filter(([command]) => command === "plugin:menu|new").map(([, args]) => args);
  const byText = Object.fromEntries(news.map((args) => [args.options.text || args.options.item || args.options.id, args]));
  assert.deepEqual(byText.Plain, { kind: "MenuItem", options: { text: "Plain", accelerator: "Ctrl+P" } });
  assert.deepEqual(byText.Separator, { kind: "Predefined", options: { item: "Separator" } });
  assert.deepEqual(byText.Check, { kind: "Check", options: { text: "Check", checked: true } });
  assert.deepEqual(byText.Icon, { kind: "Icon", options: { text: "Icon", icon: 30 } });
  assert.deepEqual(byText.Inner, { kind: "MenuItem", options: { id: "inner", text: "Inner" } });
  const inner = news.indexOf(byText.Inner);
  assert.deepEqual(byText.Sub, { kind: "Submenu", options: { text: "Sub", items: [[100 + inner, "MenuItem"]] } });
  // The menu itself last, with every item as [rid, kind].
  const rid = (text) => 100 + news.indexOf(byText[text]);
  assert.deepEqual(news[news.length - 1], {
    kind: "Menu",
    options: {
      id: "app",
      items: [
        [7, "MenuItem"],
        [rid("Plain"), "MenuItem"],
        [rid("Separator"), "Predefined"],
        [rid("Check"), "Check"],
        [rid("Icon"), "Icon"],
        [rid("Sub"), "Submenu"],
      ],
    },
  });
  assert.equal(news.length, 7);
  assert.equal(calls.length, 7, "nothing but the seven news");

  // Each class makes its own kind; replies become that class.
  for (const [Class, kind] of [[IconMenuItem, "Icon"], [PredefinedMenuItem, "Predefined"]]) {
    calls.length = 0;
    const item = await Class.new({ text: "x" });
    assert.deepEqual(calls, [["plugin:menu|new", { kind, options: { text: "x" } }]]);
    assert.ok(item instanceof Class);
  }

  // Appending plain objects makes them first too.
  calls.length = 0;
  await new Menu(1, "m").append({ text: "Later" });
  assert.deepEqual(calls, [
    ["plugin:menu|new", { kind: "MenuItem", options: { text: "Later" } }],
    ["plugin:menu|append", { rid: 1, kind: "Menu", items: [[109, "MenuItem"]] }],
  ]);
});

test("new: a description that lists items is a submenu with them, whatever else it names", async () => {
  const { api, calls } = mockedPage(menuGroup());
  const descriptions = [
    { text: "Recent", icon: "/icons/recent.png", items: [{ text: "a.txt" }] },
    { text: "Wrap", checked: true, items: [{ text: "b.txt" }] },
  ];
  for (const description of descriptions) {
    calls.length = 0;
    await new api.menu.Menu(1, "m").append(description);
    const [child, parent, append] = calls;
    assert.deepEqual(child, ["plugin:menu|new", { kind: "MenuItem", options: description.items[0] }]);
    const childRid = 100 + 2 * descriptions.indexOf(description);
    assert.equal(parent[0], "plugin:menu|new", description.text);
    assert.equal(parent[1].kind, "Submenu", description.text);
    assert.deepEqual(parent[1].options.items, [[childRid, "MenuItem"]], description.text);
    assert.deepEqual(append, ["plugin:menu|append", { rid: 1, kind: "Menu", items: [[childRid + 1, "Submenu"]] }]);
    assert.equal(calls.length, 3, "no image is made for a submenu, which shows none");
  }
});

test("new: an icon given as a path is made into an image for the call and closed after", async () => {
  const group = menuGroup();
  const { api, calls } = mockedPage((command, args) => {
    if (command === "plugin:image|from_path") return 40;
    return group(command, args);
  });
  await api.menu.IconMenuItem.new({ text: "Open", icon: "/icons/open.png" });
  assert.deepEqual(calls, [
    ["plugin:image|from_path", { path: "/icons/open.png" }],
    ["plugin:menu|new", { kind: "Icon", options: { text: "Open", icon: 40 } }],
    ["plugin:resources|close", { rid: 40 }],
  ]);
});

test("actions: a channel goes with new when the options carry an action, and runs it with each item id", async () => {
  const { api, calls } = mockedPage(menuGroup());
  const bridge = api[HOST].bridge();
  const heard = [];
  let handler = null;
  api.mocks.mockIPC((command, args) => {
    calls.push([command, args]);
    if (command === "plugin:menu|new" && args.handler) handler = args.handler;
    return [1, "x"];
  });

  await api.menu.Menu.new({ items: [], action: (id) => heard.push(id) });
  assert.ok(handler instanceof api.core.Channel);
  const { handler: sentHandler, ...rest } = calls[0][1];
  assert.deepEqual(plain(rest), { kind: "Menu", options: { items: [] } });
  assert.deepEqual(plain(sentHandler[api.core.SERIALIZE_TO_IPC]()), { __kestrelChannel__: handler.id });
  bridge.runCallback(handler.id, { index: 0, message: "save" });
  bridge.runCallback(handler.id, { index: 1, message: "quit" });
  assert.deepEqual(heard, ["save", "quit"]);

  calls.length = 0;
  await api.menu.MenuItem.new({ text: "No action" });
  assert.equal("handler" in calls[0][1], false);
});

test("actions through the bridge: the channel travels as its id and the native side feeds it", async () => {
  const page = createPage();
  page.endpoint = () => reply('[3, "save"]');
  await page.run("window.heard = []; window.__KESTREL__.menu.MenuItem.new({text: 'Save', action: (id) => heard.push(id)})");
  const body = JSON.parse(page.requests[0].body);
  const channelId = body.handler.__kestrelChannel__;
  assert.deepEqual(body, { kind: "MenuItem", options: { text: "Save" }, handler: { __kestrelChannel__: channelId } });
  page.bridge().runCallback(channelId, { index: 0, message: "save" });
  assert.deepEqual(plain(page.window.heard), ["save"]);
});

test("a failed call rejects with its text and lets go of what it made on the way", async () => {
  const group = menuGroup();
  const { api, calls } = mockedPage((command, args) => {
    if (command === "plugin:menu|new" && args.options.text === "Refused") throw "Command plugin:menu|new not allowed by ACL";
    if (command === "plugin:menu|append") throw "resource id 1 is invalid";
    return group(command, args);
  });
  const bridge = api[HOST].bridge();
  const action = () => {};

  await assert.rejects(
    api.menu.Menu.new({ action, items: [{ text: "Made", action }, { text: "Refused", action }] }),
    (e) => e === "Command plugin:menu|new not allowed by ACL"
  );
  const sent = calls.map(([command, args]) => [command, args.options ? args.options.text : args]);
  assert.deepEqual(sent, [
    ["plugin:menu|new", "Made"],
    ["plugin:menu|new", "Refused"],
    ["plugin:resources|close", { rid: 100 }],
  ]);
  // Every action channel went with it, the made item's too.
  assert.equal(bridge.callbacks.size, 0);

  calls.length = 0;
  await assert.rejects(new api.menu.Menu(1, "m").append([{ text: "Orphan", action }]), (e) => e === "resource id 1 is invalid");
  assert.deepEqual(calls.map(([command, args]) => [command, args.rid]), [
    ["plugin:menu|new", undefined],
    ["plugin:menu|append", 1],
    ["plugin:resources|close", 101],
  ]);
  assert.equal(bridge.callbacks.size, 0);

  // Replies are passed on unchanged; a refusal of a query too.
  calls.length = 0;
  api.mocks.mockIPC(() => {
    throw "resource id 5 is invalid";
  });
  await assert.rejects(new api.menu.CheckMenuItem(5, "c").isChecked(), (e) => e === "resource id 5 is invalid");
});
