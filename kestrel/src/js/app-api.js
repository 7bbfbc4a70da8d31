// The `app` namespace: what the application says about itself.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const invoke = api.core.invoke;

  const app = {
    getName: () => invoke("plugin:app|name"),
    getVersion: () => invoke("plugin:app|version"),
    getIdentifier: () => invoke("plugin:app|identifier"),
    getKestrelVersion: () => invoke("plugin:app|kestrel_version"),
    // "deb", "rpm", ... for a packaged build; null when not packaged.
    getBundleType: () => invoke("plugin:app|bundle_type"),
  };

  Object.defineProperty(api, "app", { value: Object.freeze(app), enumerable: true });
})();
