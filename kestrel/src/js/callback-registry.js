// The callback registry: ids for the functions that native code calls back
// with runCallback(id, data), and the table of the page's event listeners.
// The page bridge keeps one; outside the shell the global page API keeps
// another as its stand-in for the bridge. Both are made here, so replies and
// events reach a page's tests exactly as they reach it in the shell.
//
// The factory is a non-writable property of `window` under a registered
// symbol, not a member of the bridge: the global page API must find it in
// pages that have no bridge. Each registry keeps its callbacks and its batch
// of random ids in its own closure; making another registry reaches neither.
(function () {
  "use strict";

  const REGISTRY_KEY = Symbol.for("kestrel.callbackRegistry");
  if (Object.prototype.hasOwnProperty.call(window, REGISTRY_KEY)) return;

  function makeCallbackRegistry() {
    const callbacks = new Map();
    // Ids come from the random source in batches: one getRandomValues call
    // per id made every round trip measurably slower. The batch is private
    // to this closure, so pages cannot read ids ahead.
    const idPool = new Uint32Array(64);
    let nextInPool = idPool.length;

    function freshId() {
      let id;
      do {
        if (nextInPool === idPool.length) {
          crypto.getRandomValues(idPool);
          nextInPool = 0;
        }
        id = idPool[nextInPool++];
      } while (callbacks.has(id));
      return id;
    }

    function registerCallback(fn, once = false) {
      const id = freshId();
      callbacks.set(
        id,
        once
          ? (data) => {
              callbacks.delete(id);
              return fn(data);
            }
          : fn
      );
      return id;
    }

    function removeCallback(id) {
      callbacks.delete(id);
    }

    function runCallback(id, data) {
      const callback = callbacks.get(id);
      if (callback) {
        callback(data);
      } else {
        // A late reply after its call was settled or its page reloaded.
        console.warn(`Kestrel: no callback with id ${id}; the reply is dropped.`);
      }
    }

    // A listener is a persistent callback whose id the page sends with
    // `plugin:event|listen`; native code delivers with
    // runCallback(handlerId, {event, id, payload}). This table maps each
    // (event, event id) the native side handed out back to that callback,
    // so a listener can be dropped by the names the page API holds.
    const listeners = new Map();

    function registerListener(event, eventId, handlerId) {
      let byId = listeners.get(event);
      if (!byId) {
        byId = new Map();
        listeners.set(event, byId);
      }
      byId.set(eventId, handlerId);
    }

    // Local only: the caller sends `plugin:event|unlisten` itself. Returns
    // whether the listener was still registered, so unlistening twice sends
    // nothing the second time.
    function unregisterListener(event, eventId) {
      const byId = listeners.get(event);
      if (!byId || !byId.has(eventId)) return false;
      removeCallback(byId.get(eventId));
      byId.delete(eventId);
      if (byId.size === 0) listeners.delete(event);
      return true;
    }

    return Object.freeze({
      callbacks,
      registerCallback,
      removeCallback,
      runCallback,
      registerListener,
      unregisterListener,
    });
  }

  Object.defineProperty(window, REGISTRY_KEY, {
    value: makeCallbackRegistry,
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
