// The path, image, menu and tray namespaces in the real shell, from
// the test program's local page in window main: the folders the path group finds
// for the XDG variables and user-dirs.dirs the test sets up, the lexical
// helpers and the separators, images made from pixels and from PNG bytes,
// a menu built from items described as plain objects, and tray calls
// answered as calls to a plugin this shell does not have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "page_eval.hpp"
#include "test_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test hands run_shell a body that runs against the live shell: it loads the local page in
// window main, evaluates script there through js, and compares the returned JSON with a value
// built in C++. Calls that may be refused go through settled, whose result has the same shape that
// ok and refused build, so success and rejection are compared alike. The fixture puts its
// environment in place before the test body starts the shell. A failed ASSERT inside the lambda
// leaves only the lambda, so the exit status is still checked afterwards.
constexpr const char* kLocalPage = "kestrel://localhost/index.html";

// The body is run as a function body, so it has to return its value and may use await. A failed
// evaluation becomes an object holding just "error"; the comparison in the caller then fails and
// prints the message, and no empty result is dereferenced.
json js(WebKitWebView* view, const std::string& body) {
  auto result = run_js(view, body);
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

// Sets environment variables (a null value unsets) and puts the old values
// back when it goes.
class ScopedEnv {
 public:
  // Each old value is saved before the new one is set, so the destructor can undo the change for
  // exactly the names listed here.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The text is copied at once because the setenv that follows may invalidate the pointer
      // getenv gave. nullopt records that the variable was not set, which differs from being set
      // to an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  // A variable that was absent before is saved as nullopt, so set removes it again here.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  // A copy would write the saved values back a second time, possibly over changes made since.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    // The final 1 makes setenv replace a value that already exists; with 0 it would keep the old
    // one.
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Missing parent folders are created and existing content is replaced. The stream is a temporary
// that closes at the end of its statement, so the text can be read once this returns.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Runs `call` (an expression of `api`) and gives {ok, v}: the value or the
// rejection.
std::string settled(const std::string& call) {
  // Both handlers go to one then, so exactly one of them runs. The call must yield a promise.
  // String(e) leaves a string as it is but turns an Error into "Error: ...", so a match with
  // refused also shows that the page was given the bare text.
  return "const api = window.__KESTREL__; return await " + call +
         ".then(v => ({ok: true, v}), e => ({ok: false, v: String(e)}));";
}

// The JSON library reads a list of pairs that each begin with a string as an object, so this is
// {"ok": true, "v": value}, with v keeping its own JSON type.
json ok(json value) { return json{{"ok", true}, {"v", std::move(value)}}; }
json refused(const std::string& text) { return json{{"ok", false}, {"v", text}}; }

// Members are built in the order declared and destroyed in reverse: env_ needs the paths, the
// paths need profile_, and the environment is restored before profile_ goes. GoogleTest builds a
// new fixture for each test.
class PathApiTest : public ::testing::Test {
 protected:
  ScopedProfile profile_{"path-api"};
  // These members only form names; they create nothing on disk.
  const fs::path home_ = profile_.dir() / "home";
  const fs::path config_ = profile_.dir() / "config";
  const fs::path runtime_ = profile_.dir() / "runtime";
  // ScopedProfile sets XDG_DATA_HOME and XDG_CACHE_HOME under its folder.
  const fs::path data_ = profile_.dir() / "data";
  const fs::path cache_ = profile_.dir() / "cache";
  // XDG_BIN_HOME is removed, not redirected, so that the executable folder has to come from the
  // fallback under home_, .local/bin.
  ScopedEnv env_{{
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", config_.string()},
      {"XDG_RUNTIME_DIR", runtime_.string()},
      {"XDG_BIN_HOME", std::nullopt},
  }};
};

TEST_F(PathApiTest, BaseDirectoriesFollowTheXdgVariablesAndUserDirs) {
  // No templates folder: the page must be told there is none.
  write_file(config_ / "user-dirs.dirs",
             "# written by the test\n"
             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
             "XDG_MUSIC_DIR=\"/srv/music\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
             "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
             "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  // Only an absolute TMPDIR counts: /var/tmp is expected as it stands, while an unset, empty or
  // relative value such as work leads to /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string temp = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  // The resource folder is expected to be the one holding the running executable, which the /proc
  // link names.
  const std::string resource = fs::read_symlink("/proc/self/exe").parent_path().string();
  const std::string app(app::kIdentifier);

  // The keys are the values of path.BaseDirectory, and the page adds Dir to each to find its
  // function, so appLog is answered by appLogDir. The music entry has no $HOME and must come back
  // unchanged, while the others have it expanded to home_.
  const std::map<std::string, json> expected{
      {"home", ok(home_.string())},
      {"config", ok(config_.string())},
      {"data", ok(data_.string())},
      {"localData", ok(data_.string())},
      {"cache", ok(cache_.string())},
      {"appConfig", ok((config_ / app).string())},
      {"appData", ok((data_ / app).string())},
      {"appLocalData", ok((data_ / app).string())},
      {"appCache", ok((cache_ / app).string())},
      {"appLog", ok((data_ / app / "logs").string())},
      {"font", ok((data_ / "fonts").string())},
      {"executable", ok((home_ / ".local/bin").string())},
      {"runtime", ok(runtime_.string())},
      {"temp", ok(temp)},
      {"resource", ok(resource)},
      {"audio", ok("/srv/music")},
      {"desktop", ok((home_ / "Desktop").string())},
      {"document", ok((home_ / "Documents").string())},
      {"download", ok((home_ / "Downloads").string())},
      {"picture", ok((home_ / "Pictures").string())},
      {"public", ok((home_ / "Public").string())},
      {"video", ok((home_ / "Videos").string())},
      {"template", refused("unknown path")},
  };

  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));

    // Every directory of BaseDirectory, through its own function.
    const json got = js(main, R"(
      const {path} = window.__KESTREL__;
      const out = {};
      for (const directory of Object.values(path.BaseDirectory)) {
        out[directory] = await path[directory + 'Dir']().then(v => ({ok: true, v}), e => ({ok: false, v: String(e)}));
      }
      return out;)");
    // Whole objects are compared, so a directory that the page lists and the table lacks, or the
    // reverse, fails too.
    EXPECT_EQ(got, json(expected));

    // user-dirs.dirs is read at each call: a folder added now is found now.
    std::ofstream(config_ / "user-dirs.dirs", std::ios::app) << "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n";
    // The appending stream has closed by now, so the new line is on disk. The same function was
    // refused in the loop above.
    EXPECT_EQ(js(main, settled("api.path.templateDir()")), ok((home_ / "Templates").string()));
    EXPECT_EQ(js(main, settled("api.path.resolveResource('icons/a.png')")), ok(resource + "/icons/a.png"));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(PathApiTest, LexicalHelpersAndSeparatorsThroughTheNamespace) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    struct Case {
      const char* call;
      json outcome;
    };
    // join treats a later absolute part as one more piece: /a/, /b, c, .., d gives /a/b/d. resolve
    // starts again at it, so /x is dropped, and it also drops the final slash that normalize
    // keeps. A leading dot alone makes no extension, hence the refusal for .bashrc, and of .tar.gz
    // only the last part counts.
    const Case cases[] = {
        {"api.path.join('/a/', '/b', 'c', '..', 'd')", ok("/a/b/d")},
        {"api.path.join()", ok(".")},
        {"api.path.normalize('a//./b/../c/')", ok("a/c/")},
        {"api.path.resolve('/x', '/y', 'z/')", ok("/y/z")},
        {"api.path.dirname('/a/b.txt')", ok("/a")},
        {"api.path.dirname('/')", refused("path has no parent")},
        {"api.path.extname('x/a.tar.gz')", ok(".gz")},
        {"api.path.extname('.bashrc')", refused("path has no extension")},
        {"api.path.basename('/a/b.txt', '.txt')", ok("b")},
        {"api.path.basename('/a/b/')", ok("b")},
        {"api.path.isAbsolute('/a')", ok(true)},
        {"api.path.isAbsolute('a/b')", ok(false)},
    };
    for (const auto& c : cases) EXPECT_EQ(js(main, settled(c.call)), c.outcome) << c.call;
    // sep and delimiter return plain strings, not promises, so they are called without settled.
    EXPECT_EQ(js(main, "const {path} = window.__KESTREL__; return [path.sep(), path.delimiter()];"), json({"/", ":"}));
  });
  EXPECT_EQ(status, 0);
}

// A 2 × 1 PNG: an opaque red pixel and a half-transparent blue one.
constexpr const char* kTinyPng =
    "[137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0, 244, 34,"
    " 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 218, 99, 248, 207, 192, 0, 66, 13, 0, 15, 122, 3, 126, 106, 129, 49,"
    " 225, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]";
// Four bytes per pixel in the order red, green, blue, alpha, so 2 × 1 × 4 = 8 bytes. The blue
// stays 255 beside an alpha of 128: colours are not multiplied by alpha.
const json kTinyPngPixels = {255, 0, 0, 255, 0, 0, 255, 128};

TEST_F(PathApiTest, ImagesFromPixelsAndFromPngBytes) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    // The PNG bytes are pasted in as an array literal. The first image needs 3 × 1 × 4 = 12 bytes,
    // which is what it gets. Properties of the returned object are evaluated in order, so the
    // pixels are read before close and afterClose runs after it. afterClose is true only if size
    // rejects with exactly that text; a size that still resolved would appear as an object.
    const json got = js(main, std::string("const png = ") + kTinyPng + R"(;
      const {Image} = window.__KESTREL__.image;
      const describe = async (image) => ({size: await image.size(), rgba: Array.from(await image.rgba())});
      const settle = (p) => p.then(v => ({ok: true, v}), e => ({ok: false, v: typeof e}));
      const fromPixels = await Image.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]), 3, 1);
      const fromBytes = await Image.fromBytes(new Uint8Array(png));
      return {
        fromPixels: await describe(fromPixels),
        fromBytes: await describe(fromBytes),
        rgbaType: Object.prototype.toString.call(await fromBytes.rgba()),
        closed: await fromBytes.close(),
        afterClose: await fromBytes.size().catch(e => e === `resource id ${fromBytes.rid} is invalid`),
        notPng: await settle(Image.fromBytes([1, 2, 3])),
      };)");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. For bytes that are no PNG, only the type of the rejection is compared, not its
    // wording.
    EXPECT_EQ(got, (json{
                       {"fromPixels", {{"size", {{"width", 3}, {"height", 1}}}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}},
                       {"fromBytes", {{"size", {{"width", 2}, {"height", 1}}}, {"rgba", kTinyPngPixels}}},
                       {"rgbaType", "[object Uint8Array]"},
                       {"closed", nullptr},
                       {"afterClose", true},
                       {"notPng", {{"ok", false}, {"v", "string"}}},
                   }));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(PathApiTest, MenusBuiltThroughTheNamespaceAreWhatTheMenuGroupHolds) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    // The key present in a description picks the class: item, checked, icon or items; save goes in
    // as an existing object. get('inner') has to find an entry nested in the submenu. The classes
    // are listed before removeAt(1), which counts from zero and takes out the separator, so after
    // shows the four others followed by late.
    const json got = js(main, std::string("const png = ") + kTinyPng + R"(;
      const {Menu, MenuItem} = window.__KESTREL__.menu;
      const describe = (item) => item && [item.constructor.name, item.id];
      const save = await MenuItem.new({id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+S'});
      const menu = await Menu.new({id: 'bar', action: () => {}, items: [
        save,
        {item: 'Separator'},
        {id: 'wrap', text: 'Wrap', checked: true},
        {id: 'logo', text: 'Logo', icon: new Uint8Array(png)},
        {id: 'more', text: 'More', items: [{id: 'inner', text: 'Inner'}]},
      ]});
      const wrap = await menu.get('wrap');
      const inner = await menu.get('inner');
      const result = {
        menu: describe(menu),
        items: (await menu.items()).map(describe).map((d) => d[0]),
        wrapChecked: await wrap.isChecked(),
        innerText: await inner.text(),
        removed: (await menu.removeAt(1)).constructor.name,
        badKey: await save.setAccelerator('Ctrl+Foo').catch((e) => e),
      };
      await menu.append({id: 'late', text: 'Late'});
      result.after = (await menu.items()).map((item) => item.id);
      return result;)");
    EXPECT_EQ(got, (json{
                       {"menu", {"Menu", "bar"}},
                       {"items", {"MenuItem", "PredefinedMenuItem", "CheckMenuItem", "IconMenuItem", "Submenu"}},
                       {"wrapChecked", true},
                       {"innerText", "Inner"},
                       {"removed", "PredefinedMenuItem"},
                       {"badKey", "invalid accelerator `Ctrl+Foo`: unknown key `Foo`"},
                       {"after", {"save", "wrap", "logo", "more", "late"}},
                   }));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(PathApiTest, TrayCallsReachNoPluginAndSayWhich) {
  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    // The last two build their objects directly with numbers chosen by the test, so the refusal
    // comes from the method call and not from making the icon.
    const char* calls[] = {
        "api.tray.TrayIcon.new({tooltip: 'Kestrel', action: () => {}})",
        "api.tray.TrayIcon.getById('main')",
        "api.tray.TrayIcon.removeById('main')",
        "new api.tray.TrayIcon(1, 'main').setTooltip('x')",
        "new api.tray.TrayIcon(1, 'main').setMenu(new api.menu.Menu(2, 'm'))",
    };
    for (const char* call : calls) EXPECT_EQ(js(main, settled(call)), refused("plugin tray not found")) << call;
    // A refused call must leave no callback registered in the page, including the action function
    // given to the first call.
    EXPECT_EQ(js(main, "return window.__KESTREL_BRIDGE__.callbacks.size;"), 0);
  });
  EXPECT_EQ(status, 0);
}

// The program's own icon through app.defaultWindowIcon(), from its local
// page with the command granted (it is not in the app group's defaults): an
// Image of the program's pixels, which the page closes like any other.
TEST_F(PathApiTest, DefaultWindowIconIsTheProgramsIconAsAnImage) {
  ShellRun run = test_run({"main"});
  auto& allowed = run.context.permissions.allowed;
  // The entry for the window title command is copied, so the icon command is allowed under the
  // same terms. This has to happen before run is moved into run_shell.
  allowed["plugin:app|default_window_icon"] = allowed.at("plugin:window|title");
  ASSERT_TRUE(run.context.default_window_icon);
  // Copied out because run is moved away below, while the lambda still needs the size and pixels
  // for its comparison.
  const Image icon = *run.context.default_window_icon;  // borrows pixels compiled into the program
  std::size_t sum = 0;
  // The page computes the same sum, so the pixel data can be compared without sending the whole
  // array back as JSON.
  for (const std::uint8_t byte : icon.rgba) sum += byte;

  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, kLocalPage));
    // The pixels and size are read before close in the literal's order. If size still resolves
    // afterwards, afterClose holds 'still held', which makes the failure readable.
    const json got = js(main, R"(
      const api = window.__KESTREL__;
      const icon = await api.app.defaultWindowIcon();
      const rgba = await icon.rgba();
      const result = {isImage: icon instanceof api.image.Image, size: await icon.size(), length: rgba.length,
                      sum: rgba.reduce((total, byte) => total + byte, 0), closed: await icon.close()};
      result.afterClose = await icon.size().then(() => 'still held', (e) => e === `resource id ${icon.rid} is invalid`);
      return result;)");
    // The expected numbers come from the icon itself, so replacing the program's icon needs no
    // change here.
    EXPECT_EQ(got, (json{
                       {"isImage", true},
                       {"size", {{"width", icon.width}, {"height", icon.height}}},
                       {"length", icon.rgba.size()},
                       {"sum", sum},
                       {"closed", nullptr},
                       {"afterClose", true},
                   }));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
