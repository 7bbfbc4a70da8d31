// The `path` namespace: the user's and the application's folders, and path
// arithmetic with this system's rules, all answered by the path group. Only
// the separators are known in the page, from the group's page data.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const host = api[Symbol.for("kestrel.api.host")];
  const invoke = api.core.invoke;

  // Key → the directory's name on the wire; each has a function named after
  // the wire name (`appData` → appDataDir()).
  const BaseDirectory = Object.freeze({
    Audio: "audio",
    Cache: "cache",
    Config: "config",
    Data: "data",
    LocalData: "localData",
    Document: "document",
    Download: "download",
    Picture: "picture",
    Public: "public",
    Video: "video",
    Resource: "resource",
    Temp: "temp",
    AppConfig: "appConfig",
    AppData: "appData",
    AppLocalData: "appLocalData",
    AppCache: "appCache",
    AppLog: "appLog",
    Desktop: "desktop",
    Executable: "executable",
    Font: "font",
    Home: "home",
    Runtime: "runtime",
    Template: "template",
  });

  function resolveDirectory(directory, path) {
    const args = path === undefined ? { directory } : { directory, path };
    return invoke("plugin:path|resolve_directory", args);
  }

  const directoryFunctions = {};
  for (const directory of Object.values(BaseDirectory)) {
    directoryFunctions[`${directory}Dir`] = () => resolveDirectory(directory);
  }

  // The separators are page data rather than a command, so they answer at
  // once; a page without the shell's path group has none to give.
  function pageData() {
    const plugins = host.bridge().plugins;
    const data = plugins && plugins.path;
    if (!data) throw new Error("Kestrel: this page has no path data; it comes with the shell's path group");
    return data;
  }

  const path = {
    BaseDirectory,
    ...directoryFunctions,
    // A file shipped beside the program: `resourcePath` relative to the
    // resource folder.
    resolveResource: (resourcePath) => resolveDirectory(BaseDirectory.Resource, resourcePath),
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    normalize: (path) => invoke("plugin:path|normalize", { path }),
    join: (...paths) => invoke("plugin:path|join", { paths }),
    dirname: (path) => invoke("plugin:path|dirname", { path }),
    extname: (path) => invoke("plugin:path|extname", { path }),
    basename: (path, ext) => invoke("plugin:path|basename", ext === undefined ? { path } : { path, ext }),
    isAbsolute: (path) => invoke("plugin:path|is_absolute", { path }),
    sep: () => pageData().sep,
    delimiter: () => pageData().delimiter,
  };

  Object.defineProperty(api, "path", { value: Object.freeze(path), enumerable: true });
})();
