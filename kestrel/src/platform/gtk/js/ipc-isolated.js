// The native side of window.ipc, in an isolated world of the top frame:
// the page cannot see or replace this code, and location.href here is the
// document's real URL.
(() => {
  const handler = window.webkit.messageHandlers.kestrel;
  document.addEventListener("kestrel-ipc:message", (event) => {
    const body = event.detail;
    if (typeof body !== "string") return;
    handler.postMessage({ url: location.href, body });
  });
  const announce = () => document.dispatchEvent(new CustomEvent("kestrel-ipc:ready"));
  document.addEventListener("kestrel-ipc:ping", announce);
  announce();
})();
