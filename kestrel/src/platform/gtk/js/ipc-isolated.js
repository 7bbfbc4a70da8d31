// The native side of window.ipc, in an isolated world of the top frame:
// the page cannot see or replace this code, and location.href here is the
// document's real URL. Each message goes out as one string, the URL, a
// line feed, then the page's text: a serialised URL never holds a line
// feed, and a string crosses to the native side cheaper than an object.
//
// The route stays shut until the backend opens it for this document. It
// does so only in the web views it made itself: popups that the engine
// opens get the opener's scripts as well, and must not speak for it.
(() => {
  const handler = window.webkit.messageHandlers.kestrel;
  const waiting = [];
  let open = false;

  document.addEventListener("kestrel-ipc:message", (event) => {
    const body = event.detail;
    if (typeof body !== "string") return;
    const message = location.href + "\n" + body;
    if (open) handler.postMessage(message);
    else waiting.push(message);
  });
  Object.defineProperty(window, "__kestrelOpenRoute", {
    value: () => {
      if (open) return;
      open = true;
      for (const message of waiting) handler.postMessage(message);
      waiting.length = 0;
    },
  });

  const announce = () => document.dispatchEvent(new CustomEvent("kestrel-ipc:ready"));
  document.addEventListener("kestrel-ipc:ping", announce);
  announce();
})();
