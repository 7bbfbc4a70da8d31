"use strict";

// A command the page API sends must be one that a grant can name, or no
// permission could ever let it through. Every method of every namespace is
// called with plausible arguments against a recording endpoint, and each
// `plugin:<group>|<command>` it sends is looked up in the group's permission
// catalogue as it lies on disk. The methods are found on the namespaces and
// classes themselves, so one added later is checked without a change here.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { createPage, reply, settle } = require("./harness.js");

const ROOT = path.resolve(__dirname, "..", "..");

// Group name → the commands its catalogue lists: the shell's built-in
// groups ("core:app" is the group `app`) and each plugin's own.
function readCatalogues() {
  const builtIn = path.join(ROOT, "kestrel", "permissions");
  const plugins = path.join(ROOT, "plugins");
  const files = [
    ...fs.readdirSync(builtIn).filter((name) => name.endsWith(".json")).map((name) => path.join(builtIn, name)),
    ...fs
      .readdirSync(plugins)
      .map((name) => path.join(plugins, name, "permissions.json"))
      .filter((file) => fs.existsSync(file)),
  ];
  const groups = new Map();
  for (const file of files) {
    const { key, commands } = JSON.parse(fs.readFileSync(file, "utf8"));
    groups.set(key.replace(/^core:/, ""), new Set(commands));
  }
  return groups;
}

// Methods that send whatever command or plugin their caller names, and the
// mocks, which would take the calls away from the endpoint that records.
const NOT_CALLED = [/^core\.(invoke|addPluginListener|checkPermissions|requestPermissions)$/, /^mocks\./];

// Methods answered in the page. Any other method that sends nothing has
// failed before reaching the bridge: its arguments below need a look.
const SENDS_NOTHING = [
  /^core\.(registerCallback|schemeUrl|isKestrel)$/,
  /^dpi\./,
  /#target$/,
  /#__kestrelSerialize__$/, // what a value becomes in arguments
  /\.getCurrent\w+$/,
  /^path\.(sep|delimiter)$/,
];

// What the endpoint answers, so that methods which go on with the reply
// (make an object of it, send a second command) do.
const REPLIES = {
  "plugin:event|listen": 7,
  "plugin:image|new": 3,
  "plugin:image|from_bytes": 3,
  "plugin:image|from_path": 3,
  "plugin:menu|new": [4, "item"],
  "plugin:menu|create_default": [4, "menu"],
  "plugin:menu|items": [[4, "item", "MenuItem"]],
  "plugin:tray|new": [5, "tray"],
  "plugin:window|get_all_windows": ["main"],
  "plugin:window|available_monitors": [],
  "plugin:webview|get_all_webviews": [{ label: "main", windowLabel: "main" }],
};

function plausible(api) {
  const handler = () => {};
  const { LogicalSize, LogicalPosition } = api.dpi;
  const size = new LogicalSize(800, 600);
  const position = new LogicalPosition(10, 20);
  const item = new api.menu.MenuItem(4, "item");

  // Arguments for `new Class(...)`, by class name.
  const constructed = {
    Window: ["main"],
    Webview: ["main", "main"],
    WebviewWindow: ["main"],
    Channel: [handler],
    Resource: [1],
    Image: [3],
    TrayIcon: [5, "tray"],
    Menu: [4, "menu"],
    Submenu: [4, "submenu"],
    MenuItem: [4, "item"],
    CheckMenuItem: [4, "check"],
    IconMenuItem: [4, "icon"],
    PredefinedMenuItem: [4, "copy"],
    LogicalSize: [800, 600],
    PhysicalSize: [800, 600],
    LogicalPosition: [10, 20],
    PhysicalPosition: [10, 20],
    Size: [size],
    Position: [position],
  };

  // Arguments for a call, by "Class.method" first, then by method name.
  const called = {
    listen: ["app-event", handler],
    once: ["app-event", handler],
    emit: ["app-event", { n: 1 }],
    emitTo: ["main", "app-event", { n: 1 }],
    monitorFromPoint: [10, 20],
    "Image.new": [[0, 0, 0, 255], 1, 1],
    "Image.fromBytes": [[137, 80, 78, 71]],
    "Image.fromPath": ["icon.png"],
    "Menu.new": [{ items: [{ text: "Open", action: handler }, { item: "Separator" }] }],
    "Submenu.new": [{ text: "File", items: [{ text: "Open" }] }],
    "MenuItem.new": [{ text: "Open", accelerator: "CmdOrCtrl+O", action: handler }],
    "CheckMenuItem.new": [{ text: "Wrap", checked: true }],
    "IconMenuItem.new": [{ text: "Save", icon: "icon.png" }],
    "PredefinedMenuItem.new": [{ item: "Copy" }],
    "TrayIcon.new": [{ id: "tray", icon: "icon.png", menu: new api.menu.Menu(4, "menu"), action: handler }],
    getById: ["tray"],
    removeById: ["tray"],
    append: [[{ text: "Open" }]],
    prepend: [[item]],
    insert: [[{ text: "Open" }], 0],
    remove: [item],
    removeAt: [0],
    get: ["item"],
    popup: [position, "main"],
    setAsWindowMenu: ["main"],
    setIcon: ["icon.png"],
    setMenu: [new api.menu.Menu(4, "menu")],
    setText: ["Open"],
    setAccelerator: ["CmdOrCtrl+S"],
    setTitle: ["Title"],
    setTooltip: ["Tip"],
    setTempDirPath: ["/tmp"],
    setSize: [size],
    setMinSize: [size],
    setMaxSize: [size],
    setPosition: [position],
    setCursorPosition: [position],
    setZoom: [1.5],
    setBackgroundColor: [[255, 255, 255, 255]],
    setTheme: ["dark"],
    setCursorIcon: ["pointer"],
    setProgressBar: [{ status: "normal", progress: 50 }],
    setBadgeCount: [3],
    requestUserAttention: [1],
    resolveResource: ["icon.png"],
    resolve: ["a", "../b"],
    join: ["a", "b"],
    normalize: ["a/../b"],
    dirname: ["/a/b"],
    extname: ["a.txt"],
    basename: ["/a/b.txt", ".txt"],
    isAbsolute: ["/a"],
    openUrl: ["https://example.com/"],
    openPath: ["/tmp/file.txt"],
    revealItemInDir: ["/tmp/file.txt"],
  };

  return {
    construct(Class) {
      const args = constructed[Class.name];
      assert.ok(args, `give plausible constructor arguments for ${Class.name} in this test`);
      return new Class(...args);
    },
    argumentsFor(className, name) {
      return called[`${className}.${name}`] || called[name] || (name.startsWith("set") ? [true] : []);
    },
  };
}

// Every callable of the API object: [name, call], one per namespace
// function, static method and instance method (inherited ones included).
function everyMethod(page) {
  const api = page.window.__KESTREL__;
  const { construct, argumentsFor } = plausible(api);
  const ObjectProto = page.run("Object.prototype");
  const FunctionProto = page.run("Function.prototype");
  const isClass = (fn) => Function.prototype.toString.call(fn).startsWith("class");

  // The functions `holder` and what it inherits define, nearest first; not
  // accessors, which read state rather than send.
  function functionsOf(holder, end, skip) {
    const found = new Map();
    for (let proto = holder; proto && proto !== end; proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        const { value } = Object.getOwnPropertyDescriptor(proto, name);
        if (!skip.includes(name) && typeof value === "function" && !found.has(name)) found.set(name, value);
      }
    }
    return found.keys();
  }

  const calls = [];
  for (const namespace of Object.keys(api)) {
    for (const [member, value] of Object.entries(api[namespace])) {
      if (typeof value !== "function") continue;
      if (!isClass(value)) {
        calls.push([`${namespace}.${member}`, () => value(...argumentsFor(namespace, member))]);
        continue;
      }
      for (const name of functionsOf(value, FunctionProto, ["length", "name", "prototype"])) {
        calls.push([`${namespace}.${member}.${name}`, () => value[name](...argumentsFor(member, name))]);
      }
      for (const name of functionsOf(value.prototype, ObjectProto, ["constructor"])) {
        calls.push([
          `${namespace}.${member}#${name}`,
          () => {
            const object = construct(value);
            return object[name](...argumentsFor(member, name));
          },
        ]);
      }
    }
  }
  return calls.filter(([name]) => !NOT_CALLED.some((pattern) => pattern.test(name)));
}

function commandOf(request) {
  return decodeURIComponent(request.url.replace("ipc://localhost/", ""));
}

test("every command the page API sends is in its group's permission catalogue", async () => {
  const catalogues = readCatalogues();
  const page = createPage({ windowLabel: "main", webviewLabel: "main" });
  page.endpoint = (request) => reply(JSON.stringify(REPLIES[commandOf(request)] ?? null));

  const unknown = [];
  const silent = [];
  const seenGroups = new Set();
  for (const [name, call] of everyMethod(page)) {
    const before = page.requests.length;
    // A listen resolves with its unlisten function, which sends too.
    await Promise.resolve()
      .then(call)
      .then((value) => (typeof value === "function" ? value() : value))
      .catch(() => {});
    await settle();
    const sent = page.requests.slice(before).map(commandOf);
    if (sent.length === 0 && !SENDS_NOTHING.some((pattern) => pattern.test(name))) silent.push(name);
    for (const command of sent) {
      const match = /^plugin:([^|]+)\|(.+)$/.exec(command);
      const group = match && catalogues.get(match[1]);
      if (match) seenGroups.add(match[1]);
      if (!group || !group.has(match[2])) unknown.push(`${name} sends ${command}`);
    }
  }

  assert.deepEqual(unknown, [], "commands that no catalogue lists");
  assert.deepEqual(silent, [], "methods that sent nothing: their arguments here need a look");
  // Every group the page API wraps was reached.
  assert.deepEqual(
    [...seenGroups].sort(),
    ["app", "event", "image", "menu", "opener", "path", "resources", "tray", "webview", "window"]
  );
});
