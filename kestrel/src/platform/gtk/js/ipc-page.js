// window.ipc in the page's own world. postMessage hands a string to a
// listener in an isolated world, by an event on this document; only that
// world can reach the native message handler, and only in the top frame.
// The isolated side may start before or after this script, so the two
// greet each other ("ping"/"ready") and messages wait until they have.
(() => {
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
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
