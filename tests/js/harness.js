// Loads the real page scripts into a fresh vm context that stands in for one
// browser document, with fakes for the parts a test needs to steer.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

const ROOT = path.resolve(__dirname, "..", "..");
const SCRIPT_FILES = {
  marker: "kestrel/src/js/marker.js",
  transport: "kestrel/src/js/transport.js",
  callbackRegistry: "kestrel/src/js/callback-registry.js",
  bridge: "kestrel/src/js/bridge.js",
  dragRegion: "kestrel/src/js/drag-region.js",
  pathData: "kestrel/src/js/path-data.js",
  globalApi: "kestrel/src/js/global-api.js",
  dpiApi: "kestrel/src/js/dpi-api.js",
  appApi: "kestrel/src/js/app-api.js",
  eventApi: "kestrel/src/js/event-api.js",
  windowApi: "kestrel/src/js/window-api.js",
  pathApi: "kestrel/src/js/path-api.js",
  imageApi: "kestrel/src/js/image-api.js",
  menuApi: "kestrel/src/js/menu-api.js",
  trayApi: "kestrel/src/js/tray-api.js",
  linkClick: "plugins/opener/js/link-click.js",
  openerApi: "plugins/opener/js/opener-api.js",
};

// The global API scripts, in the order the shell injects them.
const API = [
  "globalApi",
  "dpiApi",
  "appApi",
  "eventApi",
  "windowApi",
  "pathApi",
  "imageApi",
  "menuApi",
  "trayApi",
  "openerApi",
];

// The order in which the shell injects them. "metadata" is the shell's
// generated script, written out below.
const ALL = ["marker", "transport", "metadata", "callbackRegistry", "bridge", "linkClick", "pathData", "dragRegion", ...API];

// What a page outside the shell loads to use the global API in its own tests.
const OUTSIDE = ["callbackRegistry", ...API];

// What the shell's metadata script does, with the page's labels.
function metadataSource({ windowLabel, webviewLabel }) {
  return (
    "Object.defineProperty(window.__KESTREL_BRIDGE__, 'metadata', {value: Object.freeze({" +
    `currentWindow: Object.freeze({label: ${JSON.stringify(windowLabel)}}), ` +
    `currentWebview: Object.freeze({label: ${JSON.stringify(webviewLabel)}})})});`
  );
}

function source(name, { invokeKey, osName, useHttpsScheme, windowLabel, webviewLabel }) {
  if (name === "metadata") return metadataSource({ windowLabel, webviewLabel });
  let text = fs.readFileSync(path.join(ROOT, SCRIPT_FILES[name]), "utf8");
  if (name === "transport") {
    // What the shell does: each placeholder becomes a JSON literal.
    text = text
      .split("__KESTREL_INVOKE_KEY__").join(JSON.stringify(invokeKey))
      .split("__KESTREL_OS_NAME__").join(JSON.stringify(osName))
      .split("__KESTREL_HTTPS_SCHEME__").join(JSON.stringify(useHttpsScheme));
  }
  return text;
}

// Timers under the test's control: nothing runs until advance().
function fakeClock() {
  let now = 0;
  let pending = [];
  return {
    setTimeout(fn, ms = 0) {
      pending.push({ fn, at: now + ms });
    },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        pending.sort((a, b) => a.at - b.at);
        const due = pending[0];
        if (!due || due.at > until) break;
        pending.shift();
        now = due.at;
        due.fn();
      }
      now = until;
    },
  };
}

// Settles every promise chain that does not wait for a timer.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

function reply(body, { status = "ok", type = "application/json", code = 200 } = {}) {
  const headers = new Headers();
  if (status !== null) headers.set("Kestrel-Status", status);
  if (type !== null) headers.set("Content-Type", type);
  return new Response(body, { status: code, headers });
}

function createPage({
  scripts = ALL,
  invokeKey = "test-invoke-key-00000",
  osName = "linux",
  useHttpsScheme = false,
  origin = "https://remote.example",
  baseURI = origin + "/",
  crypto = webcrypto,
  withIpc = true,
  windowLabel = "main",
  webviewLabel = windowLabel,
} = {}) {
  const warnings = [];
  const requests = [];
  const messages = [];
  const listeners = [];
  const clock = fakeClock();
  const page = {
    warnings,
    requests,
    messages,
    clock,
    // Answers each endpoint request; a test replaces it as it needs.
    endpoint: () => reply('"default"'),
  };

  const sandbox = {
    console: { warn: (...parts) => warnings.push(parts.join(" ")), log() {}, error() {} },
    crypto,
    setTimeout: clock.setTimeout,
    URL,
    Headers,
    location: { origin },
    document: { baseURI },
    addEventListener(type, fn, options) {
      const capture = options === true || Boolean(options && options.capture);
      listeners.push({ type, fn, capture });
    },
    fetch(url, init) {
      const request = {
        url: String(url),
        method: init.method,
        headers: Object.fromEntries(new Headers(init.headers)),
        body: init.body,
      };
      requests.push(request);
      return Promise.resolve().then(() => page.endpoint(request));
    },
  };
  if (withIpc) {
    sandbox.ipc = Object.freeze({ postMessage: (text) => messages.push(JSON.parse(text)) });
  }

  const context = vm.createContext(sandbox);
  vm.runInContext("globalThis.window = globalThis;", context);

  page.window = vm.runInContext("window", context);
  page.load = (name) =>
    vm.runInContext(source(name, { invokeKey, osName, useHttpsScheme, windowLabel, webviewLabel }), context, {
      filename: SCRIPT_FILES[name] || name,
    });
  // Evaluates an expression inside the page, so its values are page values.
  page.run = (code) => vm.runInContext(code, context);
  page.bridge = () => page.window.__KESTREL_BRIDGE__;
  page.click = (event) => {
    for (const { type, fn } of listeners) if (type === "click") fn(event);
  };
  // Dispatches an event of `type` to the window's listeners as the DOM
  // does for a target below the window: capture listeners first, in the
  // order added, then the others, until one stops immediate propagation.
  // `fields` become the event's own (button, detail, path, ...). Returns
  // the event; `prevented` tells whether its default was prevented.
  page.dispatch = (type, fields = {}) => {
    let stopped = false;
    const event = {
      type,
      prevented: false,
      path: [],
      composedPath() {
        return this.path;
      },
      preventDefault() {
        this.prevented = true;
      },
      stopImmediatePropagation() {
        stopped = true;
      },
      stopPropagation() {},
      ...fields,
    };
    const ordered = [...listeners.filter((l) => l.capture), ...listeners.filter((l) => !l.capture)];
    for (const { type: t, fn } of ordered) {
      if (t !== type) continue;
      if (stopped) break;
      fn(event);
    }
    return event;
  };

  for (const name of scripts) page.load(name);
  return page;
}

// Page values come from another realm; compare them as plain JSON data.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

module.exports = { createPage, reply, settle, plain, ALL, API, OUTSIDE };
