// window.ipc over the web view runtime's message channel
// (window.chrome.webview), in the top frame of every document. The native
// side learns the document's URL from the runtime, never from this script.
//
// Each document draws a token at its start and says hello with it
// ("h" + token); each message goes out as "m" + token, a line feed, then
// the page's string. The runtime posts the native side's answers to
// whatever document is current when they arrive, so each answer carries the
// token of the document it was made for, a line feed, then a callback text,
// and a document ignores every answer that does not carry its own token:
// a reply owed to the page before a navigation never reaches the next one.
//
// A callback text is "j" (a JSON value) or "b" (bytes, a JSON array of
// numbers), the callback id, a line feed, then the value; this script runs
// the callback through the page bridge. Events come as texts of kind "e":
// the listeners' "callback:event id" pairs, comma-separated, a line feed,
// then the event; each listener gets its own copy with its own event id.
// Values are read with JSON.parse, so a "__proto__" key stays an ordinary
// own property.
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return; // the runtime's message channel is off
  // Taken now, before any script of the page could replace them.
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;

  const words = new Uint32Array(2);
  window.crypto.getRandomValues(words);
  const hex = (word) => word.toString(16).padStart(8, "0");
  const token = hex(words[0]) + hex(words[1]);

  const runCallback = (id, value) => {
    const bridge = window.__KESTREL_BRIDGE__;
    if (bridge && typeof bridge.runCallback === "function") bridge.runCallback(id, value);
  };

  const read = (body) => {
    try {
      return { value: parse(body) };
    } catch {
      return null; // not a text of the native side
    }
  };

  const runEvent = (listeners, body) => {
    const pairs = listeners.split(",");
    for (let i = 0; i < pairs.length; i += 1) {
      const event = read(body);
      if (event === null || typeof event.value !== "object" || event.value === null || isArray(event.value)) return;
      const colon = pairs[i].indexOf(":");
      event.value.id = +pairs[i].slice(colon + 1);
      runCallback(+pairs[i].slice(0, colon), event.value);
    }
  };

  const runReply = (text) => {
    const newline = text.indexOf("\n");
    if (newline < 1) return;
    const head = text.slice(1, newline);
    const body = text.slice(newline + 1);
    if (text[0] === "e") return runEvent(head, body);
    if (text[0] !== "j" && text[0] !== "b") return;
    const reply = read(body);
    if (reply !== null) runCallback(+head, text[0] === "b" ? new Bytes(reply.value).buffer : reply.value);
  };

  listen("message", (event) => {
    const data = event.data;
    if (typeof data !== "string") return;
    const newline = data.indexOf("\n");
    if (newline < 0 || data.slice(0, newline) !== token) return; // another document's
    runReply(data.slice(newline + 1));
  });

  const ipc = Object.freeze({
    postMessage(message) {
      if (typeof message !== "string") {
        throw new TypeError("ipc.postMessage takes a string");
      }
      post("m" + token + "\n" + message);
    },
  });
  Object.defineProperty(window, "ipc", {
    value: ipc,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  post("h" + token);
})();
