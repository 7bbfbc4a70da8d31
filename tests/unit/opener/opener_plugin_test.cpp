// The opener's commands over a stand-in shell and a stand-in system: what
// is answered at once, what runs as a task, and what reaches the system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kestrel_opener/opener.hpp"
#include "unit/opener/support/plugin_harness.hpp"
#include "unit/opener/support/temp_folder.hpp"

namespace kestrel::opener {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::CapturingRoute;
using testing::FakeShell;
using testing::TempFolder;

// Paths as the page reads them: UTF-8 (Windows keeps them as UTF-16).
std::string page_text(const fs::path& path) {
  // u8string() yields char8_t, which does not convert to std::string, so the bytes are copied over
  // one by one.
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Records what the plugin asked of the system; answers with set results.
class FakeOs final : public Os {
 public:
  Result<void> open_url(const std::string& url) override { return record("open_url " + url); }
  Result<void> open_path(const std::string& path) override { return record("open_path " + path); }
  // Both arguments go into one line, split by " | ", so that a test can compare whole calls as
  // plain strings.
  Result<void> open_with(const std::string& target, const std::string& app) override {
    return record("open_with " + target + " | " + app);
  }
  Result<void> reveal(const fs::path& item, const fs::path& parent) override {
    return record("reveal " + page_text(item) + " | " + page_text(parent));
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::optional<std::string> failure;  // set before the call

 private:
  Result<void> record(std::string call) {
    // Tasks record from their own threads while the test's thread reads calls(), so both take the
    // lock.
    std::lock_guard lock(mutex_);
    // Recorded before the failure is returned, so a call that fails still shows up in calls().
    calls_.push_back(std::move(call));
    if (failure) return Error{*failure};
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The scope most tests start from: four URL patterns, an empty second list, no path entry and no
// "app" key. open_path and any "with" are therefore refused until a test adds an entry for them.
PermissionTable program_table() {
  PermissionTable table;
  table.global_scopes.emplace(
      "opener", ScopeLists{{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}});
  return table;
}

struct Fixture {
  Fixture() {
    // The table is in place before setup() sees the shell. A failed setup is reported with EXPECT
    // because ASSERT returns from the function, which a constructor does not allow.
    shell.table = program_table();
    plugin = make_plugin(Options{os});
    EXPECT_TRUE(plugin->setup(shell).ok());
  }

  struct Call {
    bool handled = false;
    std::optional<Reply> at_return;  // the reply, if any, as handle() returned
    std::shared_ptr<CapturingRoute> route;
  };

  Call call(const std::string& command, InvokeBody body, std::vector<CommandGrant> grants = {}) {
    CommandRequest request;
    request.command = command;
    request.body = std::move(body);
    request.grants = std::move(grants);
    // Shared by the request and the returned Call, so a reply sent long after handle() returned
    // still has a route to land on and the test can wait for it there.
    auto route = std::make_shared<CapturingRoute>();
    request.route = route;
    Call result;
    result.handled = plugin->handle(request);
    // Read straight after handle(), before any pending task is started: a value here means the
    // command was answered at once, an empty one that it was left to a task.
    result.at_return = route->now();
    result.route = route;
    return result;
  }

  // The reply of a command that ran as a task, which must not be the
  // caller's thread.
  Reply finished(const Call& c) {
    EXPECT_TRUE(c.handled);
    // Order matters from here on. The reply must be absent before start_pending() lets the task
    // run; then comes the wait for it, and join() ends the task's thread before the test goes on
    // to read what it did.
    EXPECT_FALSE(c.at_return.has_value()) << "answered before the task ran";
    shell.start_pending();
    auto reply = c.route->wait();
    shell.join();
    EXPECT_NE(c.route->thread(), std::this_thread::get_id());
    // A reply that never came turns into a failed one with a recognisable body, so the caller's
    // comparison fails with readable text instead of reading an empty optional.
    return reply.value_or(Reply{false, Reply::Kind::json, "\"no reply\""});
  }

  // Members are destroyed in reverse order, so the plugin goes before the shell it was set up
  // with.
  FakeShell shell;
  std::shared_ptr<FakeOs> os = std::make_shared<FakeOs>();
  std::unique_ptr<Plugin> plugin;
};

// An error reaches the page as a JSON string, quotes included: the text a "b" becomes "a \"b\"".
// It can therefore never equal the bare null of a success.
std::string error_body(const std::string& text) { return json(text).dump(); }

TEST(OpenerPlugin, ArgumentErrorsAreAnsweredAtOnceWithoutATask) {
  struct Case {
    std::string command;
    InvokeBody body;
    std::string expected;
  };
  // Keys are matched by exact case, so "URL" counts as a missing "url", and an array body counts
  // as an object without the key. The message names the argument at fault, which is "with" when
  // the main one is fine.
  const std::vector<Case> cases = {
      {"open_url", json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", json{{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a borrowed string"},
      {"open_url", json{{"URL", "https://x"}},
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", json{{"url", "https://x"}, {"with", true}},
       "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a borrowed string"},
      {"open_url", Bytes{1, 2, 3},
       "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC call "
       "used a bytes payload"},
      {"open_path", json{{"with", "vim"}},
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
      {"open_path", json{{"path", "/tmp"}, {"with", json::array()}},
       "invalid args `with` for command `open_path`: invalid type: sequence, expected a borrowed string"},
      {"reveal_item_in_dir", json{{"path", nullptr}},
       "invalid args `path` for command `reveal_item_in_dir`: invalid type: null, expected a borrowed string"},
      {"reveal_item_in_dir", json::array({"/tmp"}),
       "invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required key path"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto call = f.call(c.command, c.body);
    EXPECT_TRUE(call.handled) << c.expected;
    // ASSERT, because the lines below dereference the reply.
    ASSERT_TRUE(call.at_return.has_value()) << c.expected;
    EXPECT_FALSE(call.at_return->ok);
    EXPECT_EQ(call.at_return->body, error_body(c.expected));
    // A malformed command must not leave a task behind, nor get as far as the system.
    EXPECT_EQ(f.shell.pending(), 0u) << c.expected;
    EXPECT_TRUE(f.os->calls().empty());
  }
}

TEST(OpenerPlugin, UnknownCommandsAreLeftToTheDispatcher) {
  // Near misses of the real names: empty, cut short, with a trailing blank, with a capital. The
  // arguments would suit the real commands, so only the name can be why handle() declines.
  for (const std::string command : {"", "open", "open_url ", "Open_url", "reveal"}) {
    Fixture f;
    auto call = f.call(command, json{{"url", "https://x"}, {"path", "/"}});
    EXPECT_FALSE(call.handled) << command;
    EXPECT_FALSE(call.at_return.has_value()) << command;
    EXPECT_EQ(f.shell.pending(), 0u);
  }
}

TEST(OpenerPlugin, OpenUrlChecksTheScopeThenOpensAndAnswersNullFromTheTask) {
  struct Case {
    json args;
    std::string reply;                 // JSON body
    std::vector<std::string> os_calls;
  };
  // "mailto:" passes because the "*" in "mailto:*" also matches nothing, and a null "with" is the
  // same as none. Naming an application is refused although the URL alone would pass, since no
  // entry of program_table() has an "app".
  const std::vector<Case> cases = {
      {{{"url", "https://example.com/a?b#c"}}, "null", {"open_url https://example.com/a?b#c"}},
      {{{"url", "mailto:"}, {"with", nullptr}}, "null", {"open_url mailto:"}},
      {{{"url", "https://example.com"}, {"with", "firefox"}},
       error_body("Not allowed to open url https://example.com with firefox"), {}},
      {{{"url", "file:///etc/passwd"}}, error_body("Not allowed to open url file:///etc/passwd"), {}},
      {{{"url", "javascript:alert(1)"}}, error_body("Not allowed to open url javascript:alert(1)"), {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto reply = f.finished(f.call("open_url", c.args));
    EXPECT_EQ(reply.body, c.reply) << c.args.dump();
    EXPECT_EQ(reply.ok, c.reply == "null");
    EXPECT_EQ(f.os->calls(), c.os_calls) << c.args.dump();
  }
}

TEST(OpenerPlugin, SystemFailuresReachThePageAsTheirText) {
  const std::string failure = "Permission denied (os error 13)";
  struct Case {
    std::string command;
    json args;
    json table_entry;
  };
  // Each entry lets its command through, so the error can only come from the system. An "app" of
  // true admits the named browser. The reveal needs a path that exists, and it runs under a URL
  // entry alone.
  const std::vector<Case> cases = {
      {"open_url", {{"url", "https://x"}}, {{"url", "https://*"}}},
      {"open_url", {{"url", "https://x"}, {"with", "browser"}}, {{"url", "https://*"}, {"app", true}}},
      {"open_path", {{"path", "/srv/a"}}, {{"path", "/srv/*"}}},
      {"reveal_item_in_dir", {{"path", fs::temp_directory_path().string()}}, {{"url", "https://*"}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Replaces the whole allow list after setup() has already run; the change still counts because
    // the table is first read when a command needs it.
    f.shell.table.global_scopes.at("opener").allow = {c.table_entry};
    f.os->failure = failure;
    auto reply = f.finished(f.call(c.command, c.args));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, error_body(failure)) << c.command;
    // Exactly one call: the scope let it through, and a failure is not tried again.
    EXPECT_EQ(f.os->calls().size(), 1u) << c.command;
  }
}

TEST(OpenerPlugin, OpenPathIsRefusedUnlessAPathEntryAllowsIt) {
  struct Case {
    std::vector<json> allow;
    json args;
    std::string reply;
    std::vector<std::string> os_calls;
  };
  // URL entries never open a path, not even "*". With an application named, the same pattern needs
  // a matching "app", the call goes out as open_with instead of open_path, and a refusal names the
  // application too.
  const std::vector<Case> cases = {
      {{}, {{"path", "/tmp"}}, error_body("Not allowed to open path /tmp"), {}},
      {{}, {{"path", "/tmp"}, {"with", "vim"}}, error_body("Not allowed to open path /tmp with vim"), {}},
      {{{{"path", "/srv/*"}}}, {{"path", "/srv/a b"}}, "null", {"open_path /srv/a b"}},
      {{{{"path", "/srv/*"}, {"app", "viewer"}}}, {{"path", "/srv/a"}, {"with", "viewer"}}, "null",
       {"open_with /srv/a | viewer"}},
      {{{{"url", "*"}}}, {{"path", "/srv/a"}}, error_body("Not allowed to open path /srv/a"), {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto& global = f.shell.table.global_scopes.at("opener").allow;
    // Added to the URL entries of program_table(), not put in their place, so the first two cases
    // run with URL entries only.
    global.insert(global.end(), c.allow.begin(), c.allow.end());
    auto reply = f.finished(f.call("open_path", c.args));
    EXPECT_EQ(reply.body, c.reply) << c.args.dump();
    EXPECT_EQ(f.os->calls(), c.os_calls) << c.args.dump();
  }
}

TEST(OpenerPlugin, RevealResolvesThePathAndItsFolderFirst) {
  const TempFolder temp;
  const fs::path folder = temp.path() / "my dir";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "file.txt") << "x";
  const std::u8string unicode_name = u8"\u00fcn\u00ef c\u00f8d\u00e9 \u20ac.txt";
  std::ofstream(folder / unicode_name) << "x";

  struct Case {
    std::string path;
    std::string reply;
    std::vector<std::string> os_calls;
  };
  // Expected text is built from the temporary folder's own path while the plugin answers with
  // resolved ones, so that path must already be in resolved form.
  const std::string dir = page_text(folder);
  const std::string shown_file = "reveal " + page_text(folder / "file.txt") + " | " + dir;
  const std::string unicode_text(unicode_name.begin(), unicode_name.end());
  // The path is resolved before it is split: "sub/.." folds away, and the trailing slash of "sub/"
  // is dropped, so that the item is "sub" and its folder is dir rather than "sub" itself.
  std::vector<Case> cases = {
      {dir + "/file.txt", "null", {shown_file}},
      {dir + "/sub/../file.txt", "null", {shown_file}},
      {dir + "/sub/", "null", {"reveal " + page_text(folder / "sub") + " | " + dir}},
      {dir + "/" + unicode_text, "null", {"reveal " + page_text(folder / unicode_name) + " | " + dir}},
  };
#ifdef _WIN32
  // The system's own codes: 2 for a missing last name, 3 for a path that
  // fails before it, 87 for a NUL.
  const auto os_error = [](int code) {
    return error_body(system_error_text(std::error_code(code, std::system_category())));
  };
  const std::string missing_file = os_error(2), missing_folder = os_error(3), file_as_folder = os_error(3),
                    empty = os_error(3), with_nul = os_error(87);
  // The long form has to come out as the ordinary drive path, the same text as for the plain
  // spelling.
  cases.push_back({"\\\\?\\" + page_text(folder / "file.txt"), "null", {shown_file}});
  // Three spellings that resolve to the drive's root, which has no folder to show it in. The
  // message carries the resolved form, not what was asked.
  for (const std::string root : {"C:\\", "C:/", "c:\\Windows\\.."}) {
    cases.push_back({root, error_body("Path doesn't have a parent: C:\\"), {}});
  }
#else
  // A file used as a folder has its own code here, 20, while an empty path is simply one that does
  // not exist.
  const std::string missing_file = error_body("No such file or directory (os error 2)"),
                    missing_folder = missing_file, file_as_folder = error_body("Not a directory (os error 20)"),
                    empty = missing_file, with_nul = error_body("Invalid argument (os error 22)");
  // "/.." resolves to "/", so both are refused for lack of a parent, before any system call.
  for (const std::string root : {"/", "/.."}) cases.push_back({root, error_body("Path doesn't have a parent: /"), {}});
  // Creating a link on Windows needs a privilege that test runs lack.
  fs::create_symlink(folder / "file.txt", temp.path() / "link");
  // The link lies outside "my dir", yet its target is what gets revealed, in the target's folder.
  cases.push_back({page_text(temp.path() / "link"), "null", {shown_file}});
#endif
  // Added last because their texts differ by platform. In the NUL case 9 characters, the NUL and 8
  // more make 18; cut at the NUL the path would name the existing file.txt and succeed.
  cases.insert(cases.end(), {
                                {dir + "/missing.txt", missing_file, {}},
                                {dir + "/no folder/missing.txt", missing_folder, {}},
                                {dir + "/file.txt/x", file_as_folder, {}},
                                {"", empty, {}},
                                {dir + std::string("/file.txt\0/missing", 18), with_nul, {}},
                            });
  for (const auto& c : cases) {
    Fixture f;
    auto reply = f.finished(f.call("reveal_item_in_dir", json{{"path", c.path}}));
    EXPECT_EQ(reply.body, c.reply) << c.path;
    EXPECT_EQ(f.os->calls(), c.os_calls) << c.path;
  }

  // A relative path resolves against the working directory.
  const auto cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is switched only around this one
  // command. finished() returns after the task has been joined, which means the path was resolved
  // before the directory is put back.
  fs::current_path(folder);
  Fixture f;
  auto reply = f.finished(f.call("reveal_item_in_dir", json{{"path", "file.txt"}}));
  fs::current_path(cwd);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(f.os->calls(), std::vector<std::string>{shown_file});
}

TEST(OpenerPlugin, ScopesAreReadFromTheTableOnceAndFromTheRequestsGrants) {
  Fixture f;
  // The 7 links the two: a grant carrying this scope_id brings in the ftp entry, which the global
  // scope lacks.
  f.shell.table.command_scopes.emplace(7, ScopeLists{{{{"url", "ftp://*"}}}, {}});
  CommandGrant grant;
  grant.scope_id = 7;

  EXPECT_EQ(f.finished(f.call("open_url", json{{"url", "ftp://a"}}, {grant})).body, "null");
  // The same URL without the grant is refused, so a grant widens only the request that carries it,
  // even after its scope was converted.
  EXPECT_EQ(f.finished(f.call("open_url", json{{"url", "ftp://a"}})).body,
            error_body("Not allowed to open url ftp://a"));

  // The converted scopes are kept: emptying the table changes nothing.
  f.shell.table.global_scopes.clear();
  // No task is running at this point, because finished() joined the last one.
  f.shell.table.command_scopes.clear();
  EXPECT_EQ(f.finished(f.call("open_url", json{{"url", "https://b"}})).body, "null");
  EXPECT_EQ(f.finished(f.call("open_url", json{{"url", "ftp://c"}}, {grant})).body, "null");
  // Three entries for four commands: the refused one never reached the system.
  EXPECT_EQ(f.os->calls(), (std::vector<std::string>{"open_url ftp://a", "open_url https://b", "open_url ftp://c"}));
}

TEST(OpenerPlugin, AMalformedScopeEntryRefusesTheCommand) {
  Fixture f;
  // Pushed after setup(), and still noticed when the command runs.
  f.shell.table.global_scopes.at("opener").allow.push_back({{"url", "https://**.example"}});
  auto reply = f.finished(f.call("open_url", json{{"url", "https://x"}}));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, error_body("invalid opener scope entry {\"url\":\"https://**.example\"}: invalid glob pattern "
                                   "\"https://**.example\": \"**\" at position 8 must be a whole \"/\"-separated "
                                   "component"));
  EXPECT_TRUE(f.os->calls().empty());
}

TEST(OpenerPlugin, ConcurrentRequestsEachGetTheirOwnReply) {
  Fixture f;
  std::vector<Fixture::Call> calls;
  // Queued without finished(), which would start and join them one at a time. Odd numbers are
  // allowed, each with its own URL; even ones are refused.
  for (int i = 0; i < 8; ++i) {
    calls.push_back(f.call("open_url", json{{"url", i % 2 ? "https://x/" + std::to_string(i) : "ftp://x"}}));
  }
  f.shell.start_pending();
  for (int i = 0; i < 8; ++i) {
    // Waited for by index, so the order in which the tasks end does not matter; a reply sent to
    // the wrong route would show as null and refusal swapped.
    auto reply = calls[i].route->wait();
    ASSERT_TRUE(reply.has_value()) << i;
    EXPECT_EQ(reply->body, i % 2 ? "null" : error_body("Not allowed to open url ftp://x")) << i;
  }
  f.shell.join();
}

}  // namespace
}  // namespace kestrel::opener
