// The shell follows the conventions its backend reports: the private local
// origin's form, the operating-system name pages are told, and who makes
// the profile folders. Run on the headless backend in both forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/ipc_protocol.hpp"
#include "group_call.hpp"
#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using group_test::run_null_shell;

// Serves one page, /index.html.
class OnePage final : public AssetProvider {
 public:
  // Only the exact key matches; anything else gives nullopt, with no fallback to the index page. A
  // request can therefore succeed only if it is first reduced to `/index.html`.
  std::optional<std::string> lookup(std::string_view key) const override {
    if (key == "/index.html") return std::string("<p>local</p>");
    return std::nullopt;
  }
  std::vector<AssetEntry> list_entries() const override { return {}; }
  std::vector<PolicyHash> csp_hashes_for(std::string_view) const override { return {}; }
  Result<ResolvedAsset> resolve_path(std::string_view path) const override {
    if (path == "/index.html") return ResolvedAsset{std::string(path), "/index.html", "<p>local</p>"};
    return Error{"asset not found: " + std::string(path)};
  }
  void set_diagnostics(DiagnosticsSink) override {}
};

// Builds a context whose only grant is the window title command, given to windows of any label
// through the glob `*`. With the grant that wide, a refusal in the access test comes from the
// page's URL and not from its window label.
AppContext context_with(std::vector<WindowDefinition> windows) {
  AppContext context;
  context.configuration.identifier = "org.example.conventions";
  context.configuration.app.windows = std::move(windows);
  context.assets = std::make_shared<OnePage>();
  CommandGrant grant;
  grant.windows.push_back(*Glob::compile("*"));
  context.permissions.allowed["plugin:window|title"] = {grant};
  return context;
}

// The text goes through start_url_from_text, so the cases can write a path inside the app, such as
// `pages/b.html`, or a full external URL in the same argument.
WindowDefinition window(const std::string& label, const std::string& url, bool https = false) {
  WindowDefinition def;
  def.label = label;
  def.url = start_url_from_text(url);
  def.use_https_scheme = https;
  return def;
}

class PlatformConventionsTest : public ::testing::Test {
 protected:
  // Points both XDG variables below a folder named after the process id, so test processes running
  // at once do not share it. The folder is removed but not made again: a test can then tell from
  // its existence whether the shell created something there.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kestrel-conventions-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      // The value is copied into a string before setenv below, which may invalidate the pointer
      // getenv returned. A variable that was not set gets no entry.
      if (const char* old = std::getenv(name)) saved.emplace_back(name, old);
    }
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    // Both variables were unset just before, so one that was absent at the start has no entry here
    // and stays absent.
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir);
  }

  // Runs a shell of `windows` on a headless backend with `conventions`;
  // `body` sees the web views once they exist.
  void run(PlatformConventions conventions, std::vector<WindowDefinition> windows,
           const std::function<void(ShellHandle&, NullPlatform&)>& body) {
    auto platform = make_null_platform();
    // Set before the platform is handed over, so the shell sees these conventions from its
    // assembly onwards.
    platform->platform_conventions = conventions;
    // Taken before the move below: moving the pointer passes on ownership but leaves the object
    // where it is, so the reference still holds inside the callback.
    NullPlatform& null = *platform;
    // `body` returns nothing, so a failing ASSERT in it leaves only `body`; the callback still
    // reports success and the shell ends in the normal way.
    run_null_shell(std::move(platform), context_with(std::move(windows)), [&](ShellHandle& shell) {
      body(shell, null);
      return Result<void>{};
    });
  }

  // Parent of both XDG folders, so one existence check covers data and cache together.
  fs::path dir;
  // Name and former value of the variables that were set before the test.
  std::vector<std::pair<std::string, std::string>> saved;
};

// Starts a fresh shell for each case and reads the spec its web view was created with. The same
// flag or path can lead to different results under the two conventions, so the cases pair them.
TEST_F(PlatformConventionsTest, StartUrlsTransportAndProfileFoldersFollowTheBackend) {
  struct Case {
    const char* name;
    PlatformConventions conventions;
    WindowDefinition def;
    std::string url;
  };
  const Case cases[] = {
      {"linux, the start page", kLinuxConventions, window("main", "index.html"), "kestrel://localhost/"},
      {"linux, a page", kLinuxConventions, window("main", "pages/b.html"), "kestrel://localhost/pages/b.html"},
      {"linux ignores https", kLinuxConventions, window("main", "index.html", true), "kestrel://localhost/"},
      {"windows, the start page", kWindowsConventions, window("main", "index.html"), "http://kestrel.localhost/"},
      {"windows, a page", kWindowsConventions, window("main", "pages/b.html"),
       "http://kestrel.localhost/pages/b.html"},
      {"windows with https", kWindowsConventions, window("main", "index.html", true), "https://kestrel.localhost/"},
      {"windows, the window's own browser arguments", kWindowsConventions,
       [] {
         // window() takes no browser arguments, so this case builds its definition in a lambda
         // called on the spot.
         auto def = window("main", "index.html");
         def.additional_browser_args = "--disable-gpu";
         return def;
       }(),
       "http://kestrel.localhost/"},
      {"windows, an external page as written", kWindowsConventions, window("main", "https://app.example/#/x?a=1"),
       "https://app.example/#/x?a=1"},
  };
  for (const Case& c : cases) {
    // The Linux cases leave folders behind. Without this removal the later Windows cases would
    // find `dir` present and fail their last check.
    fs::remove_all(dir);
    const bool linux_form = c.conventions.origin_form == PrivateOriginForm::custom_scheme;
    run(c.conventions, {c.def}, [&](ShellHandle&, NullPlatform& null) {
      const WebViewSpec& spec = null.webviews().at("main").spec;
      EXPECT_EQ(spec.url, c.url) << c.name;
      // The quotes belong to the text searched for, since the script holds a JavaScript string
      // literal.
      const std::string os = linux_form ? "\"linux\"" : "\"windows\"";
      EXPECT_NE(spec.scripts.at(1).find("const osName = " + os + ";"), std::string::npos) << c.name;
      // The page builds its scheme URLs in the form the engine serves.
      const std::string https = c.def.use_https_scheme ? "true" : "false";
      EXPECT_NE(spec.scripts.at(1).find("const useHttpsScheme = " + https + ";"), std::string::npos) << c.name;
      EXPECT_EQ(spec.app_identifier, "org.example.conventions") << c.name;
      // The engine serves the private origin in the form the page was sent to.
      EXPECT_EQ(spec.use_https_scheme, c.def.use_https_scheme) << c.name;
      EXPECT_EQ(spec.additional_browser_args, c.def.additional_browser_args) << c.name;
      if (linux_form) {
        // The data folder is `$XDG_DATA_HOME` plus the identifier, with no further level between
        // them.
        EXPECT_EQ(spec.data_dir, dir / "data" / "org.example.conventions") << c.name;
        EXPECT_TRUE(fs::is_directory(dir / "cache" / "org.example.conventions")) << c.name;
      } else {
        // The backend makes its own under local app data; nothing of XDG.
        EXPECT_FALSE(spec.data_dir) << c.name;
        EXPECT_FALSE(spec.cache_dir) << c.name;
        EXPECT_FALSE(fs::exists(dir)) << c.name;
      }
    });
  }
}

// The asset handler answers at the private local origin of the backend's
// form, naming the origin its web view was created at.
TEST_F(PlatformConventionsTest, AssetsAreServedAtTheLocalOriginOfTheForm) {
  // `allow_origin` belongs to the window's start page and not to the requested URL; the remote
  // window's case is where the two differ.
  struct Case {
    const char* name;
    PlatformConventions conventions;
    WindowDefinition def;
    std::string request;
    int status;
    std::string allow_origin;
  };
  const Case cases[] = {
      {"linux", kLinuxConventions, window("main", "index.html"), "kestrel://localhost/index.html", 200,
       "kestrel://localhost"},
      {"windows", kWindowsConventions, window("main", "index.html"), "http://kestrel.localhost/index.html", 200,
       "http://kestrel.localhost"},
      {"windows, https", kWindowsConventions, window("main", "index.html", true),
       "https://kestrel.localhost/index.html?v=1", 200, "https://kestrel.localhost"},
      {"windows, a remote window's origin", kWindowsConventions, window("main", "https://app.example:8443/x"),
       "http://kestrel.localhost/index.html", 200, "https://app.example:8443"},
      {"windows, the other form is no local URL", kWindowsConventions, window("main", "index.html"),
       "kestrel://localhost/index.html", 500, "http://kestrel.localhost"},
      {"linux, the other form is no local URL", kLinuxConventions, window("main", "index.html"),
       "http://kestrel.localhost/index.html", 500, "kestrel://localhost"},
  };
  for (const Case& c : cases) {
    run(c.conventions, {c.def}, [&](ShellHandle&, NullPlatform& null) {
      const WebViewSpec& spec = null.webviews().at("main").spec;
      // Checked first because the handler called next is picked by position, not by name.
      ASSERT_EQ(spec.schemes.at(0).name, "kestrel");
      std::optional<SchemeResponse> response;
      // The response is read straight after this call, so the handler has to answer before it
      // returns; a later answer would leave `response` empty.
      spec.schemes.at(0).handler(SchemeRequest{c.request, "GET", {}, ""},
                                 [&](SchemeResponse r) { response = std::move(r); });
      ASSERT_TRUE(response) << c.name;
      EXPECT_EQ(response->status, c.status) << c.name;
      EXPECT_EQ(find_header(response->headers, "Access-Control-Allow-Origin"), c.allow_origin) << c.name;
    });
  }
}

// Which page URLs count as local: the access check lets the local page
// call the window group and refuses every other.
TEST_F(PlatformConventionsTest, PagesAtTheFormsPrivateHostsAreLocal) {
  // One page URL with its expected standing under each form.
  struct Case {
    const char* page;
    bool local_on_linux;
    bool local_on_windows;
  };
  // The custom schemes are local under both forms, the `localhost` subdomains only under the
  // Windows one. `kestrel.localhost.example` merely begins like a private host and must be
  // refused, so a prefix comparison of hosts would fail here.
  const Case cases[] = {
      {"kestrel://localhost/index.html", true, true},
      {"ipc://localhost/", true, true},
      {"http://kestrel.localhost/index.html", false, true},
      {"https://kestrel.localhost/", false, true},
      {"http://ipc.localhost/", false, true},
      {"http://other.localhost/", false, false},
      {"http://kestrel.localhost.example/", false, false},
      {"https://app.example/", false, false},
  };
  for (const PlatformConventions conventions : {kLinuxConventions, kWindowsConventions}) {
    run(conventions, {window("main", "index.html")}, [&](ShellHandle& shell, NullPlatform& null) {
      for (const Case& c : cases) {
        const bool windows = conventions.origin_form == PrivateOriginForm::localhost_subdomain;
        // The invoke key is the shell's own and the command is granted, which leaves the page URL
        // as the only part that varies. The two ids differ so that the answer shows which of them
        // was used.
        const nlohmann::json message = {{"command", "plugin:window|title"},
                                        {"resolveId", 1},
                                        {"rejectId", 2},
                                        {"invokeKey", std::string(shell.invoke_key())},
                                        {"args", nlohmann::json::object()}};
        // Starts empty for each page; if no answer came, the prefix check below would fail for the
        // local and the refused case alike.
        std::string answer;
        null.fire("main", 
            PageMessage{c.page, message.dump(), [&](std::string text) { answer = std::move(text); }});
        const bool local = windows ? c.local_on_windows : c.local_on_linux;
        // rfind from position 0 is a prefix test. The digit is the id sent above: `j1` means the
        // call was resolved, `j2` that it was rejected.
        EXPECT_EQ(answer.rfind(local ? "j1\n" : "j2\n", 0), 0u)
            << c.page << (windows ? " on windows: " : " on linux: ") << answer;
      }
    });
  }
}

}  // namespace
}  // namespace kestrel
