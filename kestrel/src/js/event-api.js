// The `event` namespace: listen to and emit events of the shell's event
// system. A listener is a persistent bridge callback whose id travels with
// `plugin:event|listen`; native code delivers {event, id, payload} to it.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const host = api[Symbol.for("kestrel.api.host")];
  const invoke = api.core.invoke;

  // The events the shell itself emits to the web views of a window.
  const KestrelEvent = Object.freeze({
    WINDOW_RESIZED: "kestrel://resize",
    WINDOW_MOVED: "kestrel://move",
    WINDOW_FOCUS: "kestrel://focus",
    WINDOW_BLUR: "kestrel://blur",
    WINDOW_SCALE_FACTOR_CHANGED: "kestrel://scale-change",
    WINDOW_THEME_CHANGED: "kestrel://theme-changed",
    WINDOW_CLOSE_REQUESTED: "kestrel://close-requested",
    WINDOW_DESTROYED: "kestrel://destroyed",
    DRAG_ENTER: "kestrel://drag-enter",
    DRAG_OVER: "kestrel://drag-over",
    DRAG_DROP: "kestrel://drag-drop",
    DRAG_LEAVE: "kestrel://drag-leave",
  });

  // No target hears everything; a bare string is any window or web view of
  // that label.
  function toTarget(target) {
    if (target === undefined || target === null) return { kind: "Any" };
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    return target;
  }

  // Drops the listener's callback and tells the native side, once: a second
  // call finds nothing left and sends nothing.
  function stop(event, eventId, handlerId) {
    const bridge = host.bridge();
    const wasListed = bridge.unregisterListener(event, eventId);
    if (!wasListed && !bridge.callbacks.has(handlerId)) return Promise.resolve();
    bridge.removeCallback(handlerId);
    return invoke("plugin:event|unlisten", { event, eventId }).then(() => {});
  }

  function subscribe(event, handler, options, once) {
    const badName = host.eventNameError(event);
    if (badName) return Promise.reject(badName);
    const bridge = host.bridge();
    const target = toTarget(options && options.target);

    let handlerId = null;
    const deliver = once
      ? (message) => {
          // The delivery carries the event id, so this works even when it
          // arrives before the reply to `listen`.
          stop(event, message.id, handlerId).catch(() => {});
          handler(message);
        }
      : handler;
    handlerId = bridge.registerCallback(deliver);

    return invoke("plugin:event|listen", { event, target, handler: handlerId }).then(
      (eventId) => {
        // A once-listener may already have fired and stopped.
        if (bridge.callbacks.has(handlerId)) bridge.registerListener(event, eventId, handlerId);
        return () => stop(event, eventId, handlerId);
      },
      (error) => {
        bridge.removeCallback(handlerId);
        throw error;
      }
    );
  }

  // options: {target} (see toTarget). Resolves with a function that
  // unlistens and returns a promise.
  function listen(event, handler, options) {
    return subscribe(event, handler, options, false);
  }

  // Like listen; unlistens itself after the first delivery.
  function once(event, handler, options) {
    return subscribe(event, handler, options, true);
  }

  function emit(event, payload) {
    const badName = host.eventNameError(event);
    if (badName) return Promise.reject(badName);
    return invoke("plugin:event|emit", { event, payload }).then(() => {});
  }

  function emitTo(target, event, payload) {
    const badName = host.eventNameError(event);
    if (badName) return Promise.reject(badName);
    return invoke("plugin:event|emit_to", { target: toTarget(target), event, payload }).then(() => {});
  }

  const namespace = { listen, once, emit, emitTo, KestrelEvent };
  Object.defineProperty(api, "event", { value: Object.freeze(namespace), enumerable: true });
})();
