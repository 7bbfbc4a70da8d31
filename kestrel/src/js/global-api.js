// The global page API object `window.__KESTREL__`: one frozen namespace per
// area, built on the page bridge. New namespaces are added to `namespaces`.
(function () {
  "use strict";

  const bridge = window.__KESTREL_BRIDGE__;

  // ---- core ---------------------------------------------------------------

  const SERIALIZE_TO_IPC = "__kestrelSerialize__";
  // How a channel travels in command arguments.
  const CHANNEL_KEY = "__kestrelChannel__";

  function invoke(command, args = {}, options) {
    return bridge.invoke(command, args, options);
  }

  function registerCallback(fn, once = false) {
    return bridge.registerCallback(fn, once);
  }

  function schemeUrl(path, scheme = "asset") {
    return bridge.schemeUrl(path, scheme);
  }

  // A reply in several parts. Each part is {index, message}; the last is
  // {end: true, index}. Parts may arrive out of order; the handler sees the
  // messages in index order, and the end removes the channel's callback.
  class Channel {
    constructor(onmessage) {
      let handler = typeof onmessage === "function" ? onmessage : () => {};
      let next = 0;
      const held = new Map();

      const id = bridge.registerCallback((part) => {
        const index = typeof part.index === "number" ? part.index : next;
        held.set(index, part);
        while (held.has(next)) {
          const current = held.get(next);
          held.delete(next);
          next += 1;
          if (current.end) {
            held.clear();
            bridge.removeCallback(id);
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
      bridge.removeCallback(this.channelId);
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
        bridge.removeCallback(handler.id);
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

  // ---- the object -----------------------------------------------------------

  const namespaces = { core };

  // Not frozen itself: plugin scripts add their own namespaces after this one.
  const api = {};
  for (const [name, namespace] of Object.entries(namespaces)) {
    Object.defineProperty(api, name, { value: Object.freeze(namespace), enumerable: true });
  }
  Object.defineProperty(window, "__KESTREL__", { value: api, enumerable: true });
})();
