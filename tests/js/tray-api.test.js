"use strict";

// The `tray` namespace: what TrayIcon sends, its events through a channel,
// and failures.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, plain, OUTSIDE } = require("./harness.js");

const HOST = Symbol.for("kestrel.api.host");

// A page outside the shell whose calls go to a recording mock; `answer`
// decides each reply (throwing rejects). Channels are kept as objects.
function mockedPage(answer = () => null) {
  const page = createPage({ scripts: OUTSIDE });
  const api = page.window.__KESTREL__;
  const calls = [];
  api.mocks.mockIPC((command, args) => {
    calls.push([command, args]);
    return answer(command, args);
  });
  return { page, api, calls };
}

// Arguments as sent on the wire.
function wire(api, args) {
  const SERIALIZE = api.core.SERIALIZE_TO_IPC;
  return JSON.parse(
    JSON.stringify(args, (_key, value) =>
      value !== null && typeof value === "object" && typeof value[SERIALIZE] === "function" ? value[SERIALIZE]() : value
    )
  );
}

test("TrayIcon methods: the command and arguments each sends", async () => {
  const T = "new api.tray.TrayIcon(3, 'tray')";
  const cases = [
    ["api.tray.TrayIcon.getById('tray')", "get_by_id", { id: "tray" }, 3, { rid: 3, id: "tray" }],
    ["api.tray.TrayIcon.getById('none')", "get_by_id", { id: "none" }, null, null],
    ["api.tray.TrayIcon.removeById('tray')", "remove_by_id", { id: "tray" }, null, null],
    [`${T}.setIcon(new api.image.Image(30))`, "set_icon", { rid: 3, icon: 30 }, null, null],
    [`${T}.setIcon(null)`, "set_icon", { rid: 3, icon: null }, null, null],
    [`${T}.setMenu(new api.menu.Menu(8, 'm'))`, "set_menu", { rid: 3, menu: [8, "Menu"] }, null, null],
    [`${T}.setMenu(new api.menu.Submenu(9, 's'))`, "set_menu", { rid: 3, menu: [9, "Submenu"] }, null, null],
    [`${T}.setMenu(null)`, "set_menu", { rid: 3, menu: null }, null, null],
    [`${T}.setTooltip('Velmora')`, "set_tooltip", { rid: 3, tooltip: "Velmora" }, null, null],
    [`${T}.setTitle('3 new')`, "set_title", { rid: 3, title: "3 new" }, null, null],
    [`${T}.setVisible(false)`, "set_visible", { rid: 3, visible: false }, null, null],
    [`${T}.setTempDirPath('/run/user/1/tray')`, "set_temp_dir_path", { rid: 3, path: "/run/user/1/tray" }, null, null],
    [`${T}.setIconAsTemplate(true)`, "set_icon_as_template", { rid: 3, asTemplate: true }, null, null],
    [`${T}.setShowMenuOnLeftClick(false)`, "set_show_menu_on_left_click", { rid: 3, onLeft: false }, null, null],
  ];
  for (const [call, command, args, answer, result] of cases) {
    const { page, api, calls } = mockedPage(() => answer);
    const value = await page.run(`((api) => ${call})(window.__KESTREL__)`);
    assert.deepEqual(calls.map(([c, a]) => [c, wire(api, a)]), [[`plugin:tray|${command}`, args]], call);
    assert.deepEqual(value === null ? null : { rid: value.rid, id: value.id }, result, call);
    if (value !== null) assert.ok(value instanceof api.tray.TrayIcon, call);
  }
});

test("TrayIcon.new: options with the icon as an image rid and the menu as [rid, kind]; events reach the action", async () => {
  const { api, calls } = mockedPage((command) => {
    if (command === "plugin:image|from_bytes") return 40;
    return command === "plugin:tray|new" ? [12, "main-tray"] : null;
  });
  const events = [];
  const tray = await api.tray.TrayIcon.new({
    id: "main-tray",
    tooltip: "Velmora",
    icon: new Uint8Array([137, 80, 78, 71]),
    menu: new api.menu.Menu(8, "m"),
    menuOnLeftClick: false,
    action: (event) => events.push(event),
  });
  assert.deepEqual([tray.rid, tray.id], [12, "main-tray"]);
  assert.ok(tray instanceof api.core.Resource);

  const handler = calls[1][1].handler;
  assert.ok(handler instanceof api.core.Channel);
  assert.deepEqual(calls.map(([c, a]) => [c, wire(api, a)]), [
    ["plugin:image|from_bytes", { bytes: [137, 80, 78, 71] }],
    ["plugin:tray|new", {
      options: { id: "main-tray", tooltip: "Velmora", menuOnLeftClick: false, icon: 40, menu: [8, "Menu"] },
      handler: { __kestrelChannel__: handler.id },
    }],
    ["plugin:resources|close", { rid: 40 }],
  ]);

  const click = { type: "Click", id: "main-tray", button: "Left", buttonState: "Up" };
  api[HOST].bridge().runCallback(handler.id, { index: 0, message: click });
  assert.deepEqual(plain(events), [click]);

  // Without an action or icon the channel still goes along.
  calls.length = 0;
  await api.tray.TrayIcon.new();
  assert.deepEqual(Object.keys(calls[0][1]), ["options", "handler"]);
  assert.deepEqual(wire(api, calls[0][1].options), {});
});

test("a refused TrayIcon.new rejects with the text and keeps no channel", async () => {
  const { api } = mockedPage(() => {
    throw "plugin tray not found";
  });
  await assert.rejects(api.tray.TrayIcon.new({ action: () => {} }), (e) => e === "plugin tray not found");
  await assert.rejects(new api.tray.TrayIcon(1, "t").setTitle("x"), (e) => e === "plugin tray not found");
  assert.equal(api[HOST].bridge().callbacks.size, 0);
});
