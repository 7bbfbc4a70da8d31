// Drag regions: a primary-button press on an element marked with
// `data-kestrel-drag-region` moves the window (single click) or toggles its
// maximised state (double click). Installed at document start, in the
// capture phase on `window`, so it sees the press before any listener of
// the page and can keep it from them.
(function () {
  "use strict";

  const ATTRIBUTE = "data-kestrel-drag-region";
  const START_DRAGGING = "plugin:window|start_dragging";
  const TOGGLE_MAXIMIZE = "plugin:window|internal_toggle_maximize";

  // The nearest element on the press's path that carries the attribute
  // decides: "false" there opts a control inside an outer region out, and any
  // other value (the empty string included) makes the press a drag.
  function inDragRegion(event) {
    const path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node && typeof node.getAttribute === "function" && node.hasAttribute(ATTRIBUTE)) {
        return node.getAttribute(ATTRIBUTE) !== "false";
      }
    }
    return false;
  }

  function commandFor(clicks) {
    if (clicks === 1) return START_DRAGGING;
    if (clicks === 2) return TOGGLE_MAXIMIZE;
    return null;
  }

  window.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0 || !inDragRegion(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();

      const command = commandFor(event.detail);
      if (!command) return;
      const bridge = window.__KESTREL_BRIDGE__;
      const label = bridge.metadata.currentWindow.label;
      // Remote pages are refused by the access check; that refusal is the
      // expected outcome there, not an error the page should see.
      bridge.invoke(command, { label }).catch(() => {});
    },
    true
  );
})();
