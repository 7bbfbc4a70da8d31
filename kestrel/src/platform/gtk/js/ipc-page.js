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
// the order the texts came. Events come as texts too, of kind "e": the
// listeners' "callback:event id" pairs, comma-separated, a line feed, then
// the event; each listener gets its own copy with its own event id.
// Values are read with JSON.parse, so a "__proto__" key stays an ordinary
// own property, as in any JSON the page reads itself.
//
// Where the isolated side cannot send messages (a popup's route is shut, a
// batch or a message is over its limits) it hands them back as refused,
// with the reason first; a message naming a reject callback is then
// answered with that reason through the page bridge, as the native side
// answers a message it cannot carry out.
(() => {
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const later = window.queueMicrotask.bind(window);
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;
  // At most this many messages cross at once: each crossing's array, and
  // its answer, are built in the native side's script heap as well, which
  // collects them lazily; bounded batches keep its high-water mark low.
  const BATCH_LIMIT = __KESTREL_BATCH_LIMIT__;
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
      if (event === null || typeof event.value !== "object" || event.value === null) return;
      const colon = pairs[i].indexOf(":");
      event.value.id = +pairs[i].slice(colon + 1);
      runCallback(+pairs[i].slice(0, colon), event.value);
    }
  };

  const runReply = (text) => {
    if (typeof text !== "string") return;
    const newline = text.indexOf("\n");
    const head = text.slice(1, newline);
    const body = text.slice(newline + 1);
    if (text[0] === "e") return runEvent(head, body);
    const reply = read(body);
    if (reply !== null) runCallback(+head, text[0] === "b" ? new Bytes(reply.value).buffer : reply.value);
  };

  listen.call(doc, "kestrel-ipc:reply", (event) => {
    const texts = event.detail;
    if (!isArray(texts)) runReply(texts);
    else for (let i = 0; i < texts.length; i += 1) runReply(texts[i]);
  });

  const refuse = (reason, body) => {
    if (typeof body !== "string") return;
    let rejectId;
    try {
      rejectId = parse(body).rejectId;
    } catch {
      return; // not a call's message: nobody waits for it
    }
    if (typeof rejectId === "number") runCallback(rejectId, reason);
  };

  // [reason, ...messages]
  listen.call(doc, "kestrel-ipc:refused", (event) => {
    const detail = event.detail;
    if (!isArray(detail) || typeof detail[0] !== "string") return;
    for (let i = 1; i < detail.length; i += 1) refuse(detail[0], detail[i]);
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
