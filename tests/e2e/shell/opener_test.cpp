// The opener plugin from pages of the real web view, registered with the
// test program (whose capability grants the opener's default set to window
// main's local pages), with a real desktop behind it: a recorder application
// registered as the default handler for web, mail and phone URLs and for
// folders, and a stand-in file manager on a private session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "test_run.hpp"
#include "http_server.hpp"
#include "kestrel_opener/opener.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "unit/opener/support/desktop_sandbox.hpp"
#include "unit/opener/support/file_manager_service.hpp"
#include "unit/opener/support/session_bus.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;
using opener::testing::as_local_path;
using opener::testing::DesktopSandbox;
using opener::testing::FakeFileManager;
using opener::testing::PrivateSessionBus;

json call(WebKitWebView* view, const std::string& command, const json& args) {
  auto result = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke(" + json(command).dump() + ", " +
                                 args.dump() + ").then(v => ({ok: true, v}), e => ({ok: false, v: e}));");
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

std::size_t toplevel_windows() {
  GList* windows = gtk_window_list_toplevels();
  const std::size_t n = g_list_length(windows);
  g_list_free(windows);
  return n;
}

// Adds a link to the page, clicks it, and reports whether the click's
// default action was taken away before the page's own listener saw it,
// whether the page is still where it was, and how many windows the click
// opened. The page's listener cancels the click itself only when
// `keep_in_place` is set (for clicks the shell is expected to leave alone),
// so a click the shell fails to take away really navigates or opens a popup.
json click(WebKitWebView* view, const std::string& attributes, const std::string& modifiers, bool keep_in_place) {
  const std::size_t windows_before = toplevel_windows();
  auto result = run_js(view, R"(
    const a = document.createElement('a');
    a.textContent = 'link';
    for (const [k, v] of Object.entries()" + attributes + R"()) a.setAttribute(k, v);
    document.body.appendChild(a);
    const before = location.href;
    let prevented = null;
    const seen = e => { prevented = e.defaultPrevented; if ()" + (keep_in_place ? "true" : "false") + R"() e.preventDefault(); };
    addEventListener('click', seen);
    a.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, composed: true, button: 0}, )" +
                                 modifiers + R"()));
    removeEventListener('click', seen);
    a.remove();
    await new Promise(r => setTimeout(r, 300));
    return {prevented, stayed: location.href === before};)");
  if (!result) return json{{"error", result.error().message}};
  json got = json::parse(*result);
  got["new_windows"] = toplevel_windows() - windows_before;
  return got;
}

class OpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GLib reads the XDG folders and the bus address once: set them first.
    sandbox_ = new DesktopSandbox();
    sandbox_->apply_environment();
    // The sandbox hides the system's data folders from GIO's application
    // lookup; the web engine still needs the system's settings schemas.
    ::setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", 1);
    bus_ = new PrivateSessionBus(sandbox_->root());
    bus_->apply_environment();
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete sandbox_;
  }
  void SetUp() override {
    sandbox_->clear_record();
    server_.serve("/remote", HttpResponse{200, "text/html; charset=utf-8", "<!doctype html><title>remote</title><p>r</p>", {}});
  }

  static ShellRun opener_run() {
    ShellRun run = test_run({"main"});
    run.plugins.push_back(opener::make_plugin());
    return run;
  }

  static DesktopSandbox* sandbox_;
  static PrivateSessionBus* bus_;
  LoopbackHttpServer server_;
};

DesktopSandbox* OpenerTest::sandbox_ = nullptr;
PrivateSessionBus* OpenerTest::bus_ = nullptr;

TEST_F(OpenerTest, OpenUrlFromLocalPagesOnlyAndWithinTheScope) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(opener_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));

    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "https://example.com/a?b#c"}}),
              (json{{"ok", true}, {"v", nullptr}}));
    EXPECT_EQ(sandbox_->wait_for_lines(1), std::vector<std::string>{"https://example.com/a?b#c"});
    sandbox_->clear_record();

    struct Refused {
      json args;
      const char* text;
    };
    const Refused refused[] = {
        {{{"url", "https://example.com/a"}, {"with", "firefox"}}, "Not allowed to open url https://example.com/a with firefox"},
        {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        {{{"url", "HTTPS://example.com/"}}, "Not allowed to open url HTTPS://example.com/"},
        {{{"url", " https://example.com/"}}, "Not allowed to open url  https://example.com/"},
        {{{"uri", "https://example.com/"}},
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
    };
    for (const auto& r : refused) {
      EXPECT_EQ(call(main, "plugin:opener|open_url", r.args), (json{{"ok", false}, {"v", r.text}})) << r.args.dump();
    }
    // The page helper of the global API object leaves an omitted `with` out.
    auto helper = run_js(main, "return await window.__KESTREL__.opener.openUrl('mailto:someone@example.com');");
    ASSERT_TRUE(helper.ok()) << helper.error().message;
    EXPECT_EQ(*helper, "undefined");
    EXPECT_EQ(sandbox_->wait_for_lines(1), std::vector<std::string>{"mailto:someone@example.com"});
    sandbox_->clear_record();

    ASSERT_TRUE(navigate(main, remote));
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "https://example.com/"}}),
              (json{{"ok", false}, {"v", "Command plugin:opener|open_url not allowed by ACL"}}));
    // The recorder is another program: nothing orders its line after a
    // round trip of ours, so only time can show that none comes.
    spin_for(500ms);
    EXPECT_TRUE(sandbox_->recorded().empty());
  });
  EXPECT_EQ(status, 0);
}

TEST_F(OpenerTest, OutwardLinkClicksOpenFromLocalPagesAndDoNothingOnRemoteOnes) {
  const std::string remote = server_.url("/remote");
  const int status = run_shell(opener_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));
    struct Case {
      const char* attributes;
      const char* modifiers;
      bool taken;
      const char* opened;  // what the desktop was asked to open, or null
    };
    const Case cases[] = {
        {R"j({"href": "https://example.com/blank", "target": "_blank"})j", "{}", true, "https://example.com/blank"},
        {R"j({"href": "https://example.com/ctrl"})j", R"j({"ctrlKey": true})j", true, "https://example.com/ctrl"},
        {R"j({"href": "tel:+15550100", "target": "_blank"})j", "{}", true, "tel:+15550100"},
        {R"j({"href": "kestrel://localhost/frame.html", "target": "_blank"})j", "{}", false, nullptr},
        {R"j({"href": "javascript:void(0)", "target": "_blank"})j", "{}", false, nullptr},
        {R"j({"href": "https://example.com/plain"})j", "{}", false, nullptr},
        {R"j({"href": "https://example.com/alt", "target": "_blank"})j", R"j({"altKey": true})j", false, nullptr},
        {R"j({"href": "ftp://example.com/", "target": "_blank"})j", "{}", false, nullptr},
    };
    for (const auto& c : cases) {
      sandbox_->clear_record();
      const json got = click(main, c.attributes, c.modifiers, !c.taken);
      EXPECT_EQ(got, (json{{"prevented", c.taken}, {"stayed", true}, {"new_windows", 0}}))
          << c.attributes << " " << c.modifiers;
      if (c.opened != nullptr) {
        EXPECT_EQ(sandbox_->wait_for_lines(1), std::vector<std::string>{c.opened}) << c.attributes;
      } else {
        spin_for(300ms);  // the recorder is another program (see above)
        EXPECT_TRUE(sandbox_->recorded().empty()) << c.attributes;
      }
    }

    // On a remote page the click is taken away and the request refused.
    sandbox_->clear_record();
    ASSERT_TRUE(navigate(main, remote));
    EXPECT_EQ(click(main, R"({"href": "https://example.com/blank", "target": "_blank"})", "{}", false),
              (json{{"prevented", true}, {"stayed", true}, {"new_windows", 0}}));
    // The same click on a link the script leaves alone does open a window:
    // the check above would see one.
    EXPECT_EQ(click(main, R"({"href": ")" + remote + R"(", "target": "_blank"})", "{}", false),
              (json{{"prevented", false}, {"stayed", true}, {"new_windows", 1}}));
    spin_for(800ms);  // the recorder is another program (see above)
    EXPECT_TRUE(sandbox_->recorded().empty());
  });
  EXPECT_EQ(status, 0);
}

TEST_F(OpenerTest, RevealShowsTheItemInTheFileManagerOrItsFolder) {
  const auto dir = sandbox_->root() / "reveal";
  std::filesystem::create_directories(dir);
  const auto file = dir / "report.txt";
  std::ofstream(file) << "x";
  const int status = run_shell(opener_run(), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_TRUE(navigate(main, "kestrel://localhost/index.html"));
    {
      FakeFileManager file_manager(bus_->address());
      EXPECT_EQ(call(main, "plugin:opener|reveal_item_in_dir", {{"path", file.string()}}),
                (json{{"ok", true}, {"v", nullptr}}));
      const std::string uri = "file://" + file.string();
      EXPECT_EQ(file_manager.calls(), (std::vector<FakeFileManager::ShowItemsCall>{{{uri}, ""}}));
    }
    EXPECT_EQ(call(main, "plugin:opener|reveal_item_in_dir", {{"path", (dir / "missing.txt").string()}}),
              (json{{"ok", false}, {"v", "No such file or directory (os error 2)"}}));
    EXPECT_EQ(call(main, "plugin:opener|reveal_item_in_dir", {{"path", "/"}}),
              (json{{"ok", false}, {"v", "Path doesn't have a parent: /"}}));
    // No file manager on the bus: the folder opens instead.
    sandbox_->clear_record();
    EXPECT_EQ(call(main, "plugin:opener|reveal_item_in_dir", {{"path", file.string()}}),
              (json{{"ok", true}, {"v", nullptr}}));
    const auto lines = sandbox_->wait_for_lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(as_local_path(lines[0]), dir.string());
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
