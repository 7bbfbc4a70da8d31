// The `opener` namespace of the global page API object, when there is one.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const invoke = api.core.invoke;

  // No `with` key at all unless a program was named: the scope treats an
  // absent program as "the default handler".
  function withProgram(args, openWith) {
    if (openWith !== undefined && openWith !== null) args.with = openWith;
    return args;
  }

  function openUrl(url, openWith) {
    return invoke("plugin:opener|open_url", withProgram({ url }, openWith)).then(() => {});
  }

  function openPath(path, openWith) {
    return invoke("plugin:opener|open_path", withProgram({ path }, openWith)).then(() => {});
  }

  function revealItemInDir(path) {
    return invoke("plugin:opener|reveal_item_in_dir", { path });
  }

  Object.defineProperty(api, "opener", {
    value: Object.freeze({ openUrl, openPath, revealItemInDir }),
    enumerable: true,
  });
})();
