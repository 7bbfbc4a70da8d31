"use strict";

// The `path` namespace: what each function sends, that replies and
// refusals reach the page as they are, and the separators from page data.
const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, plain, OUTSIDE } = require("./harness.js");

// A page outside the shell whose calls go to a recording mock; `answer`
// decides each reply (throwing rejects).
function mockedPage(answer = () => null) {
  const page = createPage({ scripts: OUTSIDE });
  const api = page.window.__KESTREL__;
  const calls = [];
  api.mocks.mockIPC((command, args) => {
    calls.push([command, plain(args)]);
    return answer(command, args);
  });
  return { api, calls };
}

const DIRECTORIES = {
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
};

test("BaseDirectory names every directory by its wire name, and is frozen", () => {
  const { api } = mockedPage();
  assert.deepEqual(plain(api.path.BaseDirectory), DIRECTORIES);
  assert.ok(Object.isFrozen(api.path.BaseDirectory));
});

test("each directory function asks the path group for its own directory", async () => {
  const { api, calls } = mockedPage((command, args) => `/folders/${args.directory}`);
  const functions = Object.keys(api.path).filter((name) => name.endsWith("Dir"));
  assert.deepEqual(functions.sort(), Object.values(DIRECTORIES).map((d) => `${d}Dir`).sort());
  for (const directory of Object.values(DIRECTORIES)) {
    calls.length = 0;
    assert.equal(await api.path[`${directory}Dir`](), `/folders/${directory}`, directory);
    assert.deepEqual(calls, [["plugin:path|resolve_directory", { directory }]], directory);
  }
});

test("path functions: the command and arguments each sends; the reply comes back as it is", async () => {
  const cases = [
    ['resolve("a", "../b")', "plugin:path|resolve", { paths: ["a", "../b"] }, "/cwd/b"],
    ["resolve()", "plugin:path|resolve", { paths: [] }, "/cwd"],
    ['join("/a/", "b", "")', "plugin:path|join", { paths: ["/a/", "b", ""] }, "/a/b"],
    ['normalize("a//./b/")', "plugin:path|normalize", { path: "a//./b/" }, "a/b/"],
    ['dirname("/a/b.txt")', "plugin:path|dirname", { path: "/a/b.txt" }, "/a"],
    ['extname("x/a.tar.gz")', "plugin:path|extname", { path: "x/a.tar.gz" }, ".gz"],
    ['basename("/a/b.txt")', "plugin:path|basename", { path: "/a/b.txt" }, "b.txt"],
    ['basename("/a/b.txt", ".txt")', "plugin:path|basename", { path: "/a/b.txt", ext: ".txt" }, "b"],
    ['isAbsolute("/a")', "plugin:path|is_absolute", { path: "/a" }, true],
    ['isAbsolute("a")', "plugin:path|is_absolute", { path: "a" }, false],
    ['resolveResource("icons/a.png")', "plugin:path|resolve_directory",
      { directory: "resource", path: "icons/a.png" }, "/opt/app/icons/a.png"],
  ];
  for (const [call, command, args, answer] of cases) {
    const page = createPage({ scripts: OUTSIDE });
    const api = page.window.__KESTREL__;
    const calls = [];
    api.mocks.mockIPC((c, a) => {
      calls.push([c, plain(a)]);
      return answer;
    });
    const value = await page.run(`window.__KESTREL__.path.${call}`);
    assert.deepEqual(calls, [[command, args]], call);
    assert.equal(value, answer, call);
  }
});

test("refusals of the path group reach the page as the rejection", async () => {
  const { api } = mockedPage((command, args) => {
    if (command === "plugin:path|dirname") throw "path has no parent";
    if (args.directory === "runtime") throw "unknown path";
    return "ok";
  });
  await assert.rejects(api.path.dirname("/"), (e) => e === "path has no parent");
  await assert.rejects(api.path.runtimeDir(), (e) => e === "unknown path");
  assert.equal(await api.path.homeDir(), "ok");
});

test("sep and delimiter come from the path group's page data, without a command", () => {
  const shellPage = createPage();
  assert.equal(shellPage.run("window.__KESTREL__.path.sep()"), "/");
  assert.equal(shellPage.run("window.__KESTREL__.path.delimiter()"), ":");
  assert.equal(shellPage.requests.length + shellPage.messages.length, 0);

  // On Windows, the system's name that the transport script gives.
  const windowsPage = createPage({ osName: "windows" });
  assert.equal(windowsPage.run("window.__KESTREL__.path.sep()"), "\\");
  assert.equal(windowsPage.run("window.__KESTREL__.path.delimiter()"), ";");
  assert.ok(windowsPage.run("Object.isFrozen(window.__KESTREL_BRIDGE__.plugins.path)"));

  // Outside the shell there is no page data to read.
  const { api } = mockedPage();
  assert.throws(() => api.path.sep(), /no path data/);
  assert.throws(() => api.path.delimiter(), /no path data/);
});
