// The global page API object `window.__KESTREL__` with its `core` and
// `mocks` namespaces, and the host through which every API script reaches
// native code: the page bridge, looked up at call time, or the stand-ins
// that `mocks` installs. The later API scripts (docs/page-api.md lists them
// in their order) add their namespaces to the object.
(function () {
  "use strict";

  const SERIALIZE_TO_IPC = "__kestrelSerialize__";
  // How a channel travels in command arguments.
  const CHANNEL_KEY = "__kestrelChannel__";
  // Where the other API scripts find the host. A registered symbol keeps it
  // out of the object's listed names, which are the namespaces.
  const HOST_KEY = Symbol.for("kestrel.api.host");

  const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;
  const BAD_EVENT_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const NO_BRIDGE =
    "Kestrel's page bridge is not in this page; outside the shell, answer calls with mocks.mockIPC";

  function eventNameError(name) {
    return typeof name === "string" && EVENT_NAME.test(name) ? null : BAD_EVENT_NAME;
  }

  // ---- a bridge for pages outside the shell --------------------------------
  // Its callbacks and listeners are a registry of the same make as the
  // bridge's (callback-registry.js, which such a page loads before this
  // script), so mocked calls deliver replies and events as the shell does; a
  // call that no mock answers rejects.

  const makeCallbackRegistry = window[Symbol.for("kestrel.callbackRegistry")];
  if (typeof makeCallbackRegistry !== "function") {
    throw new Error("Kestrel: outside the shell, load callback-registry.js before global-api.js");
  }

  function makeStandIn() {
    return {
      ...makeCallbackRegistry(),
      invoke: () => Promise.reject(NO_BRIDGE),
      schemeUrl: (path, scheme) => linkFor({ osName: "linux" }, path, scheme),
    };
  }

  let standIn = null;

  function bridge() {
    return window.__KESTREL_BRIDGE__ || (standIn = standIn || makeStandIn());
  }

  // As the transport script builds them in the shell, for the system
  // `osName` and a web view that does or does not serve https.
  function linkFor({ osName, useHttpsScheme = false }, path, scheme = "asset") {
    const encoded = encodeURIComponent(path);
    if (osName !== "windows") return `${scheme}://localhost/${encoded}`;
    return `${useHttpsScheme ? "https" : "http"}://${scheme}.localhost/${encoded}`;
  }

  // ---- mocks ----------------------------------------------------------------

  const mocked = { handler: null, events: null, windows: null, link: null };

  // Whether a listener registered for `listener` hears an emit_to `to`.
  function targetsMatch(to, listener) {
    if (listener.kind === "Any" || to.kind === "Any") return true;
    if (to.kind === "App" || listener.kind === "App") return to.kind === listener.kind;
    if (to.label !== listener.label) return false;
    if (to.kind === listener.kind || to.kind === "AnyLabel" || listener.kind === "AnyLabel") return true;
    // A window and its web view share the label.
    return to.kind === "WebviewWindow" || listener.kind === "WebviewWindow";
  }

  // Listens and emits within this page, so that listen + emit round trips
  // work under mockIPC without any native side.
  function makeEventHub() {
    const entries = new Map();
    let nextId = 1;

    function deliver(event, payload, to) {
      if (eventNameError(event)) throw BAD_EVENT_NAME;
      for (const [id, entry] of [...entries]) {
        if (entry.event === event && (!to || targetsMatch(to, entry.target))) {
          bridge().runCallback(entry.handler, { event, id, payload });
        }
      }
      return null;
    }

    const commands = {
      listen({ event, target, handler }) {
        if (eventNameError(event)) throw BAD_EVENT_NAME;
        const id = nextId++;
        entries.set(id, { event, target: target || { kind: "Any" }, handler });
        return id;
      },
      unlisten({ eventId }) {
        entries.delete(eventId);
        return null;
      },
      emit: ({ event, payload }) => deliver(event, payload, null),
      emit_to: ({ target, event, payload }) => deliver(event, payload, target || { kind: "Any" }),
    };

    return {
      answers: (name) => Object.prototype.hasOwnProperty.call(commands, name),
      handle: (name, args) => commands[name](args || {}),
      clear() {
        for (const [id, entry] of entries) bridge().unregisterListener(entry.event, id);
        entries.clear();
      },
    };
  }

  const WINDOW_LISTS = {
    "plugin:window|get_all_windows": (labels) => labels.slice(),
    "plugin:webview|get_all_webviews": (labels) => labels.map((label) => ({ label, windowLabel: label })),
  };

  // A mocked call settles the way a call to the shell does: its answer comes
  // back through a resolve and a reject callback of the registry, so a page's
  // tests see the same callbacks come and go as the shell's pages do.
  function answerInPage(answer) {
    const owner = bridge();
    return new Promise((resolve, reject) => {
      const resolveId = owner.registerCallback((value) => {
        owner.removeCallback(rejectId);
        resolve(value);
      }, true);
      const rejectId = owner.registerCallback((error) => {
        owner.removeCallback(resolveId);
        reject(error);
      }, true);
      let value;
      try {
        value = answer();
      } catch (error) {
        owner.runCallback(rejectId, error);
        return;
      }
      Promise.resolve(value).then(
        (result) => owner.runCallback(resolveId, result),
        (error) => owner.runCallback(rejectId, error)
      );
    });
  }

  // Every call of the API ends here.
  function invoke(command, args = {}, options) {
    if (mocked.windows && Object.prototype.hasOwnProperty.call(WINDOW_LISTS, command)) {
      const all = mocked.windows.all;
      return answerInPage(() => WINDOW_LISTS[command](all));
    }
    if (mocked.handler) {
      const { handler, events } = mocked;
      const name = command.startsWith("plugin:event|") ? command.slice("plugin:event|".length) : null;
      return answerInPage(() =>
        name !== null && events.answers(name) ? events.handle(name, args) : handler(command, args)
      );
    }
    return bridge().invoke(command, args, options);
  }

  // The labels of the window and web view that show this page.
  function labels() {
    if (mocked.windows) return { window: mocked.windows.current, webview: mocked.windows.current };
    const metadata = bridge().metadata;
    if (!metadata) throw new Error("Kestrel: this page has no current window; outside the shell call mocks.mockWindows first");
    return { window: metadata.currentWindow.label, webview: metadata.currentWebview.label };
  }

  function mockIPC(handler) {
    mocked.handler = handler;
    mocked.events = mocked.events || makeEventHub();
  }

  function mockWindows(current, ...others) {
    mocked.windows = { current, all: [current, ...others] };
  }

  function mockSchemeUrl(osName, { useHttpsScheme = false } = {}) {
    mocked.link = { osName, useHttpsScheme: Boolean(useHttpsScheme) };
  }

  function clearMocks() {
    if (mocked.events) mocked.events.clear();
    mocked.handler = null;
    mocked.events = null;
    mocked.windows = null;
    mocked.link = null;
  }

  const mocks = { mockIPC, mockWindows, mockSchemeUrl, clearMocks };

  // ---- core -----------------------------------------------------------------

  function registerCallback(fn, once = false) {
    return bridge().registerCallback(fn, once);
  }

  function schemeUrl(path, scheme = "asset") {
    return mocked.link ? linkFor(mocked.link, path, scheme) : bridge().schemeUrl(path, scheme);
  }

  // A reply in several parts. Each part is {index, message}; the last is
  // {end: true, index}. Parts may arrive out of order; the handler sees the
  // messages in index order, and the end removes the channel's callback.
  class Channel {
    constructor(onmessage) {
      let handler = typeof onmessage === "function" ? onmessage : () => {};
      let next = 0;
      const held = new Map();
      const owner = bridge();

      const id = owner.registerCallback((part) => {
        const index = typeof part.index === "number" ? part.index : next;
        held.set(index, part);
        while (held.has(next)) {
          const current = held.get(next);
          held.delete(next);
          next += 1;
          if (current.end) {
            held.clear();
            owner.removeCallback(id);
            return;
          }
          handler(current.message);
        }
      });

      Object.defineProperty(this, "id", { value: id, enumerable: true });
      Object.defineProperty(this, "onmessage", {
        get: () => handler,
        set: (fn) => {
          handler = fn;
        },
        enumerable: true,
      });
    }

    [SERIALIZE_TO_IPC]() {
      return { [CHANNEL_KEY]: this.id };
    }
  }

  // A native resource held by id; closing it frees it on the native side.
  class Resource {
    constructor(rid) {
      Object.defineProperty(this, "rid", { value: rid, enumerable: true });
    }

    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      Object.defineProperties(this, {
        plugin: { value: plugin, enumerable: true },
        event: { value: event, enumerable: true },
        channelId: { value: channelId, enumerable: true },
      });
    }

    unregister() {
      bridge().removeCallback(this.channelId);
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  function addPluginListener(plugin, event, cb) {
    const handler = new Channel(cb);
    return invoke(`plugin:${plugin}|register_listener`, { event, handler }).then(
      () => new PluginListener(plugin, event, handler.id),
      (error) => {
        bridge().removeCallback(handler.id);
        throw error;
      }
    );
  }

  function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  function isKestrel() {
    return window.isKestrel === true;
  }

  const core = {
    invoke,
    registerCallback,
    schemeUrl,
    Channel,
    Resource,
    addPluginListener,
    checkPermissions,
    requestPermissions,
    SERIALIZE_TO_IPC,
    isKestrel,
  };

  // ---- the object -------------------------------------------------------------

  const host = Object.freeze({ bridge, invoke, labels, eventNameError });

  // Not frozen itself: later scripts add their own namespaces to it.
  const api = {};
  Object.defineProperty(api, HOST_KEY, { value: host });
  for (const [name, namespace] of Object.entries({ core, mocks })) {
    Object.defineProperty(api, name, { value: Object.freeze(namespace), enumerable: true });
  }
  Object.defineProperty(window, "__KESTREL__", { value: api, enumerable: true });
})();
