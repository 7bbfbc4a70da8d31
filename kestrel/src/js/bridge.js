// The core of the page bridge: callbacks, argument encoding, `invoke`, the
// page side of the event system and the isolation pattern descriptor. The
// transport entry `ipc` and `schemeUrl` come from the transport script.
(function () {
  "use strict";

  const bridge = window.__KESTREL_BRIDGE__;
  // Same text as `__KESTREL__.core.SERIALIZE_TO_IPC`.
  const SERIALIZE_TO_IPC = "__kestrelSerialize__";
  const TRANSPORT_POLL_MS = 50;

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

  // Tags rather than instanceof, so values made in another frame count too.
  function tagOf(value) {
    return Object.prototype.toString.call(value);
  }

  function isRawBytes(args) {
    return tagOf(args) === "[object ArrayBuffer]" || ArrayBuffer.isView(args) || Array.isArray(args);
  }

  function toBytes(args) {
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    if (Array.isArray(args)) return Uint8Array.from(args);
    return new Uint8Array(args);
  }

  function substitute(_key, value) {
    let v = value;
    if (v !== null && typeof v === "object" && typeof v[SERIALIZE_TO_IPC] === "function") {
      v = v[SERIALIZE_TO_IPC]();
    }
    const tag = tagOf(v);
    if (tag === "[object Map]") return Object.fromEntries(v);
    if (tag === "[object Uint8Array]" || tag === "[object ArrayBuffer]") return Array.from(toBytes(v));
    return v;
  }

  function encodeArgs(args) {
    if (isRawBytes(args)) return { contentType: "application/octet-stream", body: toBytes(args) };
    const text = JSON.stringify(args, substitute);
    return { contentType: "application/json", body: text === undefined ? "null" : text };
  }

  // Calls made before the transport entry exists wait here, in call order.
  const queue = [];
  let waiting = false;

  function flushWhenReady() {
    if (typeof bridge.ipc !== "function") {
      setTimeout(flushWhenReady, TRANSPORT_POLL_MS);
      return;
    }
    waiting = false;
    for (const call of queue.splice(0)) transmit(call);
  }

  // A call the transport cannot even send (headers that do not build)
  // rejects at once instead of staying pending with its callbacks kept.
  function transmit(call) {
    try {
      bridge.ipc(call);
    } catch (error) {
      runCallback(call.rejectId, error);
    }
  }

  function send(call) {
    if (typeof bridge.ipc === "function" && queue.length === 0) {
      transmit(call);
      return;
    }
    queue.push(call);
    if (!waiting) {
      waiting = true;
      setTimeout(flushWhenReady, TRANSPORT_POLL_MS);
    }
  }

  function invoke(command, args = {}, options) {
    return new Promise((resolve, reject) => {
      // Encode first: a value that cannot be encoded rejects without leaving
      // callbacks behind.
      const payload = encodeArgs(args);
      const resolveId = registerCallback((value) => {
        removeCallback(rejectId);
        resolve(value);
      }, true);
      const rejectId = registerCallback((error) => {
        removeCallback(resolveId);
        reject(error);
      }, true);
      send({ command, resolveId, rejectId, payload, options });
    });
  }

  // ---- events -------------------------------------------------------------
  // A listener is a persistent callback whose id the page sends with
  // `plugin:event|listen`; native code delivers with
  // runCallback(handlerId, {event, id, payload}). The table below maps each
  // (event, event id) the native side handed out back to that callback, so
  // a listener can be dropped by the names the page API holds.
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

  // ---- isolation pattern ----------------------------------------------------
  // Pages talk to the bridge directly; no isolating frame sits between them.
  // Frozen on every level so that no page script can make the bridge look
  // isolated.
  function deepFreeze(value) {
    if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
      for (const key of Object.keys(value)) deepFreeze(value[key]);
      Object.freeze(value);
    }
    return value;
  }
  const pattern = deepFreeze({ pattern: "plain" });

  Object.defineProperties(bridge, {
    registerCallback: { value: registerCallback, enumerable: true },
    removeCallback: { value: removeCallback, enumerable: true },
    runCallback: { value: runCallback, enumerable: true },
    callbacks: { value: callbacks, enumerable: true },
    invoke: { value: invoke, enumerable: true },
    registerListener: { value: registerListener, enumerable: true },
    unregisterListener: { value: unregisterListener, enumerable: true },
    pattern: { value: pattern, enumerable: true },
  });
})();
