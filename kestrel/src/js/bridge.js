// The core of the page bridge: argument encoding, `invoke` and the isolation
// pattern descriptor, over the page's callback registry (callbacks and event
// listeners, from callback-registry.js). The transport entry `ipc` and
// `schemeUrl` come from the transport script.
(function () {
  "use strict";

  const bridge = window.__KESTREL_BRIDGE__;
  // Same text as `__KESTREL__.core.SERIALIZE_TO_IPC`.
  const SERIALIZE_TO_IPC = "__kestrelSerialize__";
  const TRANSPORT_POLL_MS = 50;

  // Made by callback-registry.js, which runs before this script; the
  // global page API's stand-in for pages outside the shell is made alike.
  const makeCallbackRegistry = window[Symbol.for("kestrel.callbackRegistry")];
  if (typeof makeCallbackRegistry !== "function") {
    throw new Error("Kestrel: callback-registry.js must run before bridge.js");
  }
  const { callbacks, registerCallback, removeCallback, runCallback, registerListener, unregisterListener } =
    makeCallbackRegistry();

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
