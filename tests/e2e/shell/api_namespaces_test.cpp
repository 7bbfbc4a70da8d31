// The global page API in the real web view, from a remote page: every
// namespace is there and frozen, its methods (every one of path, image,
// menu and tray) send their commands and the access check's refusal
// reaches the page as the rejection, mocks work in
// the engine, and a drag region takes a press over before the page's own
// listeners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "http_server.hpp"
#include "kestrel_js/scripts.hpp"
#include "page_eval.hpp"
#include "test_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

// Kestrel's own, in the order its scripts add them; the test program
// registers no plugin that adds one.
const json kNamespaces = {"core", "mocks", "dpi",   "app",  "event", "window", "webview",
                          "webviewWindow", "path", "image", "menu", "tray"};

// Tests compare this text for equality, so a change in the wording of the access check's message
// has to be repeated here and in the case table of the first test, which spells the same sentence
// out itself.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// What each function and method of the path, image, menu and tray
// namespaces is refused with from a remote page, keyed as the page script
// below names its calls: "ns.fn", "Class.static", "Class#method".
json expected_refusals() {
  json out = json::object();
  // Stems of the page's directory functions. They all expect the same command, so only the key
  // differs: "audio" becomes "path.audioDir", refused with "Command plugin:path|resolve_directory
  // not allowed by ACL".
  const char* directories[] = {"audio",      "cache",   "config",       "data",     "localData", "document",
                               "download",   "picture", "public",       "video",    "resource",  "temp",
                               "appConfig",  "appData", "appLocalData", "appCache", "appLog",    "desktop",
                               "executable", "font",    "home",         "runtime",  "template"};
  for (const char* directory : directories) {
    out[std::string("path.") + directory + "Dir"] = refusal("plugin:path|resolve_directory");
  }
  // Page name on the left, command on the right. resolveResource shares its command with the
  // directory functions above. sep and delimiter have no entry because the page script skips them:
  // they return plain text instead of a promise, and the test checks them separately.
  const std::pair<const char*, const char*> path_functions[] = {
      {"resolveResource", "resolve_directory"},
      {"resolve", "resolve"},
      {"normalize", "normalize"},
      {"join", "join"},
      {"dirname", "dirname"},
      {"extname", "extname"},
      {"basename", "basename"},
      {"isAbsolute", "is_absolute"},
  };
  for (const auto& [name, command] : path_functions) {
    out[std::string("path.") + name] = refusal(std::string("plugin:path|") + command);
  }

  using Methods = std::vector<std::pair<std::string, std::string>>;
  // Adds one entry per method to `out`, so several calls for one owner build up its full list. The
  // owner carries its own separator, "." for statics and "#" for instance methods. The group is
  // ignored for "close", which goes to the resources plugin whatever the class: "Menu#" with
  // "close" expects plugin:resources|close, while "Menu." with "default" expects
  // plugin:menu|create_default.
  const auto add = [&out](const std::string& owner, const std::string& group, const Methods& methods) {
    for (const auto& [name, command] : methods) {
      out[owner + name] = refusal(command == "close" ? "plugin:resources|close" : "plugin:" + group + "|" + command);
    }
  };
  add("Image.", "image", {{"new", "new"}, {"fromBytes", "from_bytes"}, {"fromPath", "from_path"}});
  add("Image#", "image", {{"rgba", "rgba"}, {"size", "size"}, {"close", "close"}});

  // Shared by Menu and Submenu. The page script climbs the prototype chain and files inherited
  // methods under the class it started from, so a method has to be listed for every class that
  // offers it, wherever it is defined.
  const Methods container = {{"append", "append"}, {"prepend", "prepend"},   {"insert", "insert"},
                             {"remove", "remove"}, {"removeAt", "remove_at"}, {"items", "items"},
                             {"get", "get"},       {"popup", "popup"},        {"close", "close"}};
  const Methods text = {{"text", "text"}, {"setText", "set_text"}};
  const Methods enabled = {{"isEnabled", "is_enabled"}, {"setEnabled", "set_enabled"}};
  // Unlike `text` and `enabled`, this group holds "close" as well, so a class given `item` needs
  // no separate close entry. PredefinedMenuItem, which has no accelerator entry, lists its close
  // on its own.
  const Methods item = {{"setAccelerator", "set_accelerator"}, {"close", "close"}};
  // The page script looks only at a class's own static properties, not inherited ones, so these
  // entries require each of the six classes to define `new` itself.
  for (const char* name : {"Menu", "Submenu", "MenuItem", "CheckMenuItem", "IconMenuItem", "PredefinedMenuItem"}) {
    add(std::string(name) + ".", "menu", {{"new", "new"}});
  }
  add("Menu.", "menu", {{"default", "create_default"}});
  add("Menu#", "menu", container);
  add("Menu#", "menu", {{"setAsAppMenu", "set_as_app_menu"}, {"setAsWindowMenu", "set_as_window_menu"}});
  add("Submenu#", "menu", container);
  add("Submenu#", "menu", text);
  add("Submenu#", "menu", enabled);
  add("Submenu#", "menu",
      {{"setAsWindowsMenuForNSApp", "set_as_windows_menu_for_nsapp"}, {"setAsHelpMenuForNSApp", "set_as_help_menu_for_nsapp"}});
  // These names already end in "#", so they are passed to add() as they are, unlike the bare class
  // names in the loop above.
  for (const char* name : {"MenuItem#", "CheckMenuItem#", "IconMenuItem#"}) {
    add(name, "menu", text);
    add(name, "menu", enabled);
    add(name, "menu", item);
  }
  add("CheckMenuItem#", "menu", {{"isChecked", "is_checked"}, {"setChecked", "set_checked"}});
  // The script calls this with a ready Image, so the refusal comes from set_icon itself. The same
  // method given a path has an entry of its own below, because it fails at an earlier command.
  add("IconMenuItem#", "menu", {{"setIcon", "set_icon"}});
  add("PredefinedMenuItem#", "menu", text);
  add("PredefinedMenuItem#", "menu", {{"close", "close"}});

  // `new` expects the tray command here because the script passes an icon that is already an
  // Image, leaving nothing to be made first.
  add("TrayIcon.", "tray", {{"new", "new"}, {"getById", "get_by_id"}, {"removeById", "remove_by_id"}});
  add("TrayIcon#", "tray",
      {{"setIcon", "set_icon"},
       {"setMenu", "set_menu"},
       {"setTooltip", "set_tooltip"},
       {"setTitle", "set_title"},
       {"setVisible", "set_visible"},
       {"setTempDirPath", "set_temp_dir_path"},
       {"setIconAsTemplate", "set_icon_as_template"},
       {"setShowMenuOnLeftClick", "set_show_menu_on_left_click"},
       {"close", "close"}});

  // Calls whose first command makes what they take: an image from a path
  // or bytes, an item from a plain object.
  out["IconMenuItem#setIcon(path)"] = refusal("plugin:image|from_path");
  // Raw icon bytes must become an image before the tray can be created. That first command is
  // refused, which ends the call, so the rejection names from_bytes and not plugin:tray|new.
  out["TrayIcon.new(icon bytes)"] = refusal("plugin:image|from_bytes");
  // Likewise the plain object has to become a menu item first, so the refusal names `new` and the
  // append command is not reached.
  out["Menu#append(plain item)"] = refusal("plugin:menu|new");
  return out;
}

// Calls every function of the path namespace and every static and instance
// method of the image, menu and tray classes (instances made from a rid)
// with plausible arguments; gives {name: rejection text}, or what else
// came of the call.
constexpr const char* kCallEveryMethod = R"(
  const api = window.__KESTREL__;
  const action = () => {};
  const item = () => new api.menu.MenuItem(2, 'x');
  const args = {
    'Image.new': [[0, 0, 0, 255], 1, 1],
    'Image.fromBytes': [[137, 80, 78, 71]],
    'Image.fromPath': ['/a.png'],
    'TrayIcon.new': [{tooltip: 't', icon: new api.image.Image(1), action}],
    'TrayIcon.getById': ['tray'],
    'TrayIcon.removeById': ['tray'],
    new: [{text: 't', action}],
    append: [item()],
    prepend: [[item()]],
    insert: [[item()], 0],
    remove: [item()],
    popup: [new api.dpi.LogicalPosition(1, 2), 'main'],
    setIcon: [new api.image.Image(1)],
    setMenu: [new api.menu.Menu(3, 'm')],
  };
  const argsFor = (owner, name) => args[owner + '.' + name] || args[name] || ['x'];
  const calls = [];
  for (const [name, fn] of Object.entries(api.path)) {
    if (typeof fn === 'function' && name !== 'sep' && name !== 'delimiter') calls.push(['path.' + name, () => fn('a')]);
  }
  for (const Class of [api.image.Image, ...Object.values(api.menu), api.tray.TrayIcon]) {
    for (const name of Object.getOwnPropertyNames(Class)) {
      if (typeof Class[name] === 'function') calls.push([Class.name + '.' + name, () => Class[name](...argsFor(Class.name, name))]);
    }
    const object = new Class(7, 'id');
    const seen = new Set();
    for (let proto = Class.prototype; proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        const value = Object.getOwnPropertyDescriptor(proto, name).value;
        if (name === 'constructor' || typeof value !== 'function' || seen.has(name)) continue;
        seen.add(name);
        calls.push([Class.name + '#' + name, () => object[name](...argsFor(Class.name, name))]);
      }
    }
  }
  calls.push(['IconMenuItem#setIcon(path)', () => new api.menu.IconMenuItem(7, 'id').setIcon('/a.png')]);
  calls.push(['TrayIcon.new(icon bytes)', () => api.tray.TrayIcon.new({icon: new Uint8Array([1, 2])})]);
  calls.push(['Menu#append(plain item)', () => new api.menu.Menu(7, 'id').append({text: 'plain', action})]);
  const out = {};
  for (const [name, call] of calls) {
    out[name] = await call().then((v) => ({resolved: v}),
                                  (e) => typeof e === 'string' ? e : 'not a text: ' + String(e));
  }
  return out;)";

// Gives every test its own profile and loopback server with one page, /remote. Tests take its
// address, start the shell, navigate window "main" there and only then evaluate scripts, since the
// refusals they expect are those of a remote origin.
class ApiNamespacesTest : public ::testing::Test {
 protected:
  // The markup matters to the drag test alone: `grip` has no attribute of its own and counts as
  // part of the surrounding drag region, while `button` opts out with the value false. The other
  // tests only need a page from a remote origin.
  void SetUp() override {
    server_.serve("/remote", HttpResponse{200, "text/html; charset=utf-8",
                                          "<!doctype html><title>remote</title>"
                                          "<div id=bar data-kestrel-drag-region><span id=grip>grip</span>"
                                          "<button id=button data-kestrel-drag-region=false>b</button></div>",
                                          {}});
  }

  // Runs `body` in the page and parses what it returns.
  static json eval(WebKitWebView* view, const std::string& body) {
    // `body` is the body of an async function, so it may use await and must return its value. A
    // failed run becomes {"error": message}, which matches none of the expected values, so the
    // failed comparison prints the reason.
    auto result = run_js(view, body);
    if (!result) return json{{"error", result.error().message}};
    return json::parse(*result);
  }

  ScopedProfile profile_{"api"};
  LoopbackHttpServer server_;
};

TEST_F(ApiNamespacesTest, RemotePageHasEveryNamespaceAndItsCallsAreRefused) {
  const std::string remote = server_.url("/remote");
  // The ASSERT macros inside the lambda return from the lambda only, not from the test, so the
  // exit status below is still checked after one of them fails. `remote` is captured by reference
  // and has to outlive run_shell.
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));

    // Object.keys lists names in insertion order, so this comparison fixes the order of the
    // namespaces as well as the set: an extra, missing or moved one fails. `frozen` equals the
    // full list only if the filter dropped no name.
    EXPECT_EQ(eval(main, R"(
      const api = window.__KESTREL__;
      const names = Object.keys(api);
      return {names, frozen: names.filter((name) => Object.isFrozen(api[name]))};)"),
              (json{{"names", kNamespaces}, {"frozen", kNamespaces}}));
    EXPECT_EQ(eval(main, R"(
      const pattern = window.__KESTREL_BRIDGE__.pattern;
      return {pattern, frozen: Object.isFrozen(pattern)};)"),
              (json{{"pattern", {{"pattern", "plain"}}}, {"frozen", true}}));

    // `call` is JavaScript placed directly before ".then(", so it has to be a single expression
    // that yields a promise.
    struct Case {
      const char* call;
      const char* command;
    };
    // The page name and the command often differ: getName sends "name", the toggles send
    // "internal_" commands, and onResized is an event subscription, so it is refused as
    // plugin:event|listen.
    const Case cases[] = {
        {"api.app.getName()", "plugin:app|name"},
        {"api.app.getBundleType()", "plugin:app|bundle_type"},
        {"api.window.getCurrentWindow().title()", "plugin:window|title"},
        {"api.window.getCurrentWindow().innerSize()", "plugin:window|inner_size"},
        {"api.window.getCurrentWindow().toggleMaximize()", "plugin:window|internal_toggle_maximize"},
        {"api.window.getCurrentWindow().setTitle('x')", "plugin:window|set_title"},
        {"api.window.getAllWindows()", "plugin:window|get_all_windows"},
        {"api.window.getCurrentWindow().onResized(() => {})", "plugin:event|listen"},
        {"api.webview.getCurrentWebview().position()", "plugin:webview|webview_position"},
        {"api.webview.getAllWebviews()", "plugin:webview|get_all_webviews"},
        {"api.webviewWindow.getCurrentWebviewWindow().toggleDevtools()", "plugin:webview|internal_toggle_devtools"},
        {"api.event.listen('saved', () => {})", "plugin:event|listen"},
        {"api.event.once('saved', () => {}, {target: 'main'})", "plugin:event|listen"},
        {"api.event.emit('saved', {n: 1})", "plugin:event|emit"},
        {"api.event.emitTo('main', 'saved', 1)", "plugin:event|emit_to"},
    };
    for (const auto& c : cases) {
      // Each evaluation is a function of its own, so `api` is declared anew every time. Both
      // outcomes are turned into data, so a rejection arrives as {ok: false, v: text} instead of
      // failing the script.
      const json got = eval(main, std::string("const api = window.__KESTREL__; return await ") + c.call +
                                      ".then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
      EXPECT_EQ(got, (json{{"ok", false}, {"v", std::string("Command ") + c.command + " not allowed by ACL"}}))
          << c.call;
    }
    // The path, image, menu and tray namespaces, every function and method.
    const json refused = eval(main, kCallEveryMethod);
    // Held in a variable because items() only refers to the object it is called on; looping over
    // the items of the temporary would leave a dangling reference.
    const json expected = expected_refusals();
    // A method the page no longer has shows up as "not called", and a call that went through shows
    // up as an object with `resolved`, so both fail under the method's name.
    for (const auto& [name, outcome] : expected.items()) EXPECT_EQ(refused.value(name, json("not called")), outcome) << name;
    // The reverse check: a method added to one of these classes or to the path namespace fails
    // here until expected_refusals() lists it.
    for (const auto& entry : refused.items()) EXPECT_TRUE(expected.contains(entry.key())) << "unexpected " << entry.key();
    // The separators are page data, there for remote pages too.
    EXPECT_EQ(eval(main, "return [window.__KESTREL__.path.sep(), window.__KESTREL__.path.delimiter()];"),
              json({"/", ":"}));

    // Refused listens, news and tray icons leave no callbacks or channels
    // behind.
    EXPECT_EQ(eval(main, "return window.__KESTREL_BRIDGE__.callbacks.size;"), 0);
  });
  EXPECT_EQ(status, 0);
}

// The same remote page is refused event.listen and event.emit in the test above, so hearing the
// payload 7 shows that the mocks deliver events within the page.
TEST_F(ApiNamespacesTest, MocksAnswerCallsAndDeliverEventsInThePage) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));
    // The mocked values are collected before clearMocks(). The last getName() then has to be
    // refused as usual, which shows that the real route is back; its catch turns the rejection
    // into the value of `after`.
    EXPECT_EQ(eval(main, R"(
      const {mocks, app, event, window: win} = window.__KESTREL__;
      mocks.mockIPC((command) => command === 'plugin:app|name' ? 'Mocked' : null);
      mocks.mockWindows('first', 'second');
      const heard = [];
      await event.listen('saved', (e) => heard.push(e.payload));
      await event.emit('saved', 7);
      const result = {name: await app.getName(), label: win.getCurrentWindow().label,
                      all: (await win.getAllWindows()).map((w) => w.label), heard};
      mocks.clearMocks();
      result.after = await app.getName().catch((e) => e);
      return result;)"),
              (json{{"name", "Mocked"},
                    {"label", "first"},
                    {"all", {"first", "second"}},
                    {"heard", {7}},
                    {"after", "Command plugin:app|name not allowed by ACL"}}));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ApiNamespacesTest, DragRegionTakesPressesOverBeforeThePagesListeners) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, remote));
    // The script as the window group installs it, before the page's own
    // listeners; whether or not the group already did, it takes the same
    // presses.
    ASSERT_TRUE(run_js(main, std::string(js::drag_region) + "\nreturn true;").ok());
    // The page listens twice, on the window while capturing and on the document while bubbling, so
    // an untouched press counts 2 and one taken over counts 0. `press` resets the counter first,
    // which keeps the four results independent. Rejections are gathered because the commands a
    // drag sends are refused here, and the script must handle that itself.
    const json outcome = eval(main, R"(
      const unhandled = [];
      addEventListener('unhandledrejection', (e) => unhandled.push(String(e.reason)));
      let pageSaw = 0;
      addEventListener('mousedown', () => { pageSaw += 1; }, true);
      document.addEventListener('mousedown', () => { pageSaw += 1; });
      const press = (id, button, detail) => {
        pageSaw = 0;
        const event = new MouseEvent('mousedown', {button, detail, bubbles: true, cancelable: true, composed: true});
        document.getElementById(id).dispatchEvent(event);
        return {prevented: event.defaultPrevented, pageSaw};
      };
      const presses = {grip: press('grip', 0, 1), gripDouble: press('grip', 0, 2), secondary: press('grip', 2, 1),
                       button: press('button', 0, 1)};
      // The refused commands settle on the next turns.
      await new Promise((resolve) => setTimeout(resolve, 300));
      return {presses, unhandled};)");
    // Only primary presses on the grip are taken over, single or double; button 2 and the
    // opted-out button reach both listeners. The empty list has to be written json::array(), since
    // {} would mean null and not match.
    EXPECT_EQ(outcome, (json{{"presses",
                              {{"grip", {{"prevented", true}, {"pageSaw", 0}}},
                               {"gripDouble", {{"prevented", true}, {"pageSaw", 0}}},
                               {"secondary", {{"prevented", false}, {"pageSaw", 2}}},
                               {"button", {{"prevented", false}, {"pageSaw", 2}}}}},
                             {"unhandled", json::array()}}));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
