// Runs first in every document: marks the page as shown by Kestrel and
// creates the bridge object that the later scripts fill in.
(function () {
  "use strict";

  Object.defineProperty(window, "isKestrel", {
    value: true,
    enumerable: false,
    writable: false,
    configurable: false,
  });

  if (!Object.prototype.hasOwnProperty.call(window, "__KESTREL_BRIDGE__")) {
    Object.defineProperty(window, "__KESTREL_BRIDGE__", {
      // `plugins` stays an ordinary object: plugin scripts add their data to it.
      value: { plugins: {} },
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
})();
