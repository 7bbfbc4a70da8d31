// window.ipc in the page's own world. postMessage hands a string to a
// listener in an isolated world, by an event on this document; only that
// world can reach the native message handler, and only in the top frame.
// The isolated side may start before or after this script, so the two
// greet each other ("ping"/"ready") and messages wait until they have.
//
// Replies come back as text: "j" (a JSON value) or "b" (bytes, a JSON
// array of numbers), the callback id, a line feed, then the value; this
// side runs that callback through the page bridge.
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
  const Bytes = Uint8Array;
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

  const runCallback = (id, value) => {
    const bridge = window.__KESTREL_BRIDGE__;
    if (bridge && typeof bridge.runCallback === "function") bridge.runCallback(id, value);
  };

  listen.call(doc, "kestrel-ipc:reply", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const newline = text.indexOf("\n");
    let value;
    try {
      value = parse(text.slice(newline + 1));
    } catch {
      return; // not a reply of the native side
    }
    runCallback(+text.slice(1, newline), text[0] === "b" ? new Bytes(value).buffer : value);
  });

  listen.call(doc, "kestrel-ipc:refused", (event) => {
    let rejectId;
    try {
      rejectId = parse(event.detail).rejectId;
    } catch {
      return; // not a call's message: nobody waits for it
    }
    if (typeof rejectId === "number") runCallback(rejectId, REFUSED_TEXT);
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
