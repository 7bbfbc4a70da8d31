// The path group's page data: the separators page helpers build paths with
// on this system, "/" and ":", or "\\" and ";" on Windows. The transport
// script, which runs first, has put the system's name on the bridge.
(function () {
  "use strict";

  const bridge = window.__KESTREL_BRIDGE__;
  const separators = bridge.osName === "windows" ? { sep: "\\", delimiter: ";" } : { sep: "/", delimiter: ":" };
  Object.defineProperty(bridge.plugins, "path", {
    value: Object.freeze(separators),
    enumerable: true,
  });
})();
