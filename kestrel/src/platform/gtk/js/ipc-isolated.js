// The native side of window.ipc, in an isolated world of the top frame:
// the page cannot see or replace this code, and location.href here is the
// document's real URL. Each message goes out as one string, the URL, a
// line feed, then the page's text: a serialised URL never holds a line
// feed, and a string crosses to the native side cheaper than an object.
//
// Each message's reply comes back to its promise here, as text (or
// undefined when the native side had nothing to answer), and goes on to
// the page world, whose side runs the callback the text names.
//
// Messages wait until the backend opens the route for this document. It
// does so only in the web views it made itself: popups that the engine
// opens get the opener's scripts as well, and must not speak for it. In a
// popup the backend shuts the route instead, and each message, waiting or
// later, goes back to the page world as refused, so no call stays pending.
(() => {
  const handler = window.webkit.messageHandlers.kestrel;
  const waiting = [];
  let state = "waiting"; // then "open" or "shut", for the document's life

  const refuse = (body) => document.dispatchEvent(new CustomEvent("kestrel-ipc:refused", { detail: body }));
  const answer = (text) => {
    if (typeof text === "string") document.dispatchEvent(new CustomEvent("kestrel-ipc:reply", { detail: text }));
  };
  const ignore = () => {};
  const post = (message) => handler.postMessage(message).then(answer, ignore);

  document.addEventListener("kestrel-ipc:message", (event) => {
    const body = event.detail;
    if (typeof body !== "string") return;
    if (state === "open") post(location.href + "\n" + body);
    else if (state === "shut") refuse(body);
    else waiting.push({ message: location.href + "\n" + body, body });
  });
  Object.defineProperty(window, "__kestrelOpenRoute", {
    value: () => {
      if (state !== "waiting") return;
      state = "open";
      for (const { message } of waiting) post(message);
      waiting.length = 0;
    },
  });
  Object.defineProperty(window, "__kestrelShutRoute", {
    value: () => {
      if (state !== "waiting") return;
      state = "shut";
      for (const { body } of waiting) refuse(body);
      waiting.length = 0;
    },
  });

  const announce = () => document.dispatchEvent(new CustomEvent("kestrel-ipc:ready"));
  document.addEventListener("kestrel-ipc:ping", announce);
  announce();
})();
