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
    // The icon windows get when they name none, as an Image the page holds
    // (and may close); null when the program has none. The image namespace
    // comes later in the page, so it is looked up at call time.
    defaultWindowIcon: () =>
      invoke("plugin:app|default_window_icon").then((rid) =>
        rid === null || rid === undefined ? null : new api.image.Image(rid)
      ),
  };

  Object.defineProperty(api, "app", { value: Object.freeze(app), enumerable: true });
})();
