// window.ipc in the page's own world. postMessage hands a string to a
// listener in an isolated world, by an event on this document; only that
// world can reach the native message handler, and only in the top frame.
// The isolated side may start before or after this script, so the two
// greet each other ("ping"/"ready") and messages wait until they have.
//
// Where the backend shuts the route (a popup), the isolated side hands
// each message back as refused; a message naming a reject callback is then
// answered through the page bridge, as the native side answers a message
// it cannot carry out.
(() => {
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const REFUSED_TEXT = "no message route in this web view";
  const waiting = [];
  let ready = false;

  const send = (text) => {
    dispatch.call(doc, new Custom("kestrel-ipc:message", { detail: text }));
  };
  listen.call(doc, "kestrel-ipc:ready", () => {
    if (ready) return;
    ready = true;
    for (let i = 0; i < waiting.length; i += 1) send(waiting[i]);
    waiting.length = 0;
  });

  listen.call(doc, "kestrel-ipc:refused", (event) => {
    let rejectId;
    try {
      rejectId = parse(event.detail).rejectId;
    } catch {
      return; // not a call's message: nobody waits for it
    }
    const bridge = window.__KESTREL_BRIDGE__;
    if (typeof rejectId === "number" && bridge && typeof bridge.runCallback === "function") {
      bridge.runCallback(rejectId, REFUSED_TEXT);
    }
  });

  const ipc = Object.freeze({
    postMessage(message) {
      if (typeof message !== "string") {
        throw new TypeError("ipc.postMessage takes a string");
      }
      if (ready) send(message);
      else waiting[waiting.length] = message;
    },
  });
  Object.defineProperty(window, "ipc", {
    value: ipc,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  dispatch.call(doc, new Custom("kestrel-ipc:ping"));
})();
