// window.ipc in the page's own world. postMessage hands strings to a
// listener in an isolated world, by an event on this document; only that
// world can reach the native message handler, and only in the top frame.
// The isolated side may start before or after this script, so the two
// greet each other ("ping"/"ready") and messages wait until they have.
//
// Messages posted in the same task cross together when the task's
// microtasks run, in arrays of at most BATCH_LIMIT: a crossing between
// worlds and a message to the native side cost about as much for a hundred
// messages as for one. A lone message crosses as the string itself, which
// is cheaper to carry than an array. Replies come back the same way, a text
// or an array of texts, each text: "j" (a JSON value) or "b" (bytes, a JSON
// array of numbers), the callback id, a line feed, then the value; this
// side runs each text's callback through the page bridge, one per call, in
// the order the texts came.
//
// Where the backend shuts the route (a popup), the isolated side hands
// the messages back as refused; a message naming a reject callback is then
// answered through the page bridge, as the native side answers a message
// it cannot carry out.
(() => {
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const later = window.queueMicrotask.bind(window);
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;
  const REFUSED_TEXT = "no message route in this web view";
  // At most this many messages cross at once: each crossing's array, and
  // its answer, are built in the native side's script heap as well, which
  // collects them lazily; bounded batches keep its high-water mark low.
  const BATCH_LIMIT = 100;
  let outbox = [];
  let flushing = false;
  let ready = false;

  const send = (messages) => {
    const detail = messages.length === 1 ? messages[0] : messages;
    dispatch.call(doc, new Custom("kestrel-ipc:message", { detail }));
  };
  const flush = () => {
    flushing = false;
    if (!ready) return; // sent once the isolated side is ready
    const messages = outbox;
    outbox = [];
    if (messages.length <= BATCH_LIMIT) send(messages);
    else for (let i = 0; i < messages.length; i += BATCH_LIMIT) send(messages.slice(i, i + BATCH_LIMIT));
  };
  listen.call(doc, "kestrel-ipc:ready", () => {
    if (ready) return;
    ready = true;
    if (outbox.length > 0 && !flushing) flush();
  });

  const runCallback = (id, value) => {
    const bridge = window.__KESTREL_BRIDGE__;
    if (bridge && typeof bridge.runCallback === "function") bridge.runCallback(id, value);
  };

  const runReply = (text) => {
    if (typeof text !== "string") return;
    const newline = text.indexOf("\n");
    let value;
    try {
      value = parse(text.slice(newline + 1));
    } catch {
      return; // not a reply of the native side
    }
    runCallback(+text.slice(1, newline), text[0] === "b" ? new Bytes(value).buffer : value);
  };

  listen.call(doc, "kestrel-ipc:reply", (event) => {
    const texts = event.detail;
    if (!isArray(texts)) runReply(texts);
    else for (let i = 0; i < texts.length; i += 1) runReply(texts[i]);
  });

  const refuse = (body) => {
    if (typeof body !== "string") return;
    let rejectId;
    try {
      rejectId = parse(body).rejectId;
    } catch {
      return; // not a call's message: nobody waits for it
    }
    if (typeof rejectId === "number") runCallback(rejectId, REFUSED_TEXT);
  };

  listen.call(doc, "kestrel-ipc:refused", (event) => {
    const bodies = event.detail;
    if (!isArray(bodies)) refuse(bodies);
    else for (let i = 0; i < bodies.length; i += 1) refuse(bodies[i]);
  });

  const ipc = Object.freeze({
    postMessage(message) {
      if (typeof message !== "string") {
        throw new TypeError("ipc.postMessage takes a string");
      }
      outbox[outbox.length] = message;
      if (!flushing) {
        flushing = true;
        later(flush);
      }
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
