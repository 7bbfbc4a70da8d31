// Velmora's local start page in the real web view: what it renders, the
// headers it is served with, its policy at work, the greeting form driven
// by real key presses, and both colour schemes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bridge/greet.hpp"
#include "child_process.hpp"
#include "context/app_context.hpp"
#include "context/build_settings.hpp"
#include "harness.hpp"
#include "lib.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "snapshot.hpp"

// Last: Xlib's macros (None, Bool, ...) clash with the headers above.
#include <gdk/gdkx.h>

namespace kestrel::e2e {
namespace {

using nlohmann::json;
using Policy = std::map<std::string, std::vector<std::string>>;

// The greeting test compares location.href with this string after submitting the form, so the
// trailing slash is part of what is checked.
constexpr const char* kStartPage = "kestrel://localhost/";

// Reads in binary so the result can be compared byte for byte with a response body and hashed for
// the policy. A file that cannot be opened yields an empty string, not an error.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::filesystem::path(VELMORA_FRONTEND_SOURCE_DIR) / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A policy source for `bytes`: 'sha256-' and the base64 digest.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 gives 4 characters for each 3 bytes or part of them, and EVP_EncodeBlock adds a
  // terminating NUL. A 32-byte SHA-256 digest needs 4 * 11 + 1 = 45.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
  // The returned length leaves out the NUL, so this trims 45 to 44. Otherwise the NUL would end up
  // inside the quoted source.
  encoded.resize(static_cast<std::size_t>(written));
  return "'sha256-" + encoded + "'";
}

// Strict reading of a header value: directives separated by "; ", sources
// by single spaces, so a stray separator shows up as an odd directive.
Policy parse_policy(const std::string& header) {
  Policy policy;
  std::size_t start = 0;
  // With <= an empty header, or one that ends in "; ", still gets a pass with an empty substring,
  // which records a directive with an empty name.
  while (start <= header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    std::istringstream words(header.substr(start, end - start));
    std::vector<std::string> tokens;
    // Splitting on one space keeps the empty word between two adjacent spaces, where operator>>
    // would skip it.
    for (std::string word; std::getline(words, word, ' ');) tokens.push_back(word);
    // An empty directive produces no words at all, and front() and begin() + 1 below need at least
    // one.
    if (tokens.empty()) tokens.emplace_back();
    // Keyed by name, so the order of directives does not matter when policies are compared, but
    // the order of sources within one does. A repeated directive replaces the earlier one.
    policy[tokens.front()] = std::vector<std::string>(tokens.begin() + 1, tokens.end());
    // After the last directive end equals header.size(), so adding 2 also ends the loop.
    start = end + 2;
  }
  return policy;
}

// True only if the child starts, the 20-second wait yields a status, and that status is zero.
bool run_tool(const std::vector<std::string>& argv) {
  auto child = ChildProcess::start(argv);
  if (!child) return false;
  const auto status = child->wait(20s);
  return status && *status == 0;
}

// Channels run from 0 to 255. Equality is exact; near() is the tolerant comparison.
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// GoogleTest finds this through the type's namespace and prints the channels when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The surface must be an image with 32-bit pixels, and x and y must lie inside it: nothing here
// checks the bounds.
Rgb pixel(cairo_surface_t* surface, int x, int y) {
  // Cairo requires a flush before its pixel memory is read directly, or pending drawing could be
  // missed.
  cairo_surface_flush(surface);
  // Rows are stride bytes apart, which may be more than 4 * width because of padding.
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t argb = 0;
  // Cairo stores each pixel as a native-endian 32-bit word with red in bits 16 to 23, so shifting
  // the copied word works on either byte order. The alpha byte is dropped.
  std::memcpy(&argb, row + 4 * x, sizeof argb);
  auto channel = [argb](int shift) { return static_cast<int>((argb >> shift) & 0xff); };
  return Rgb{channel(16), channel(8), channel(0)};
}

bool near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// `over` seen through `colour` of opacity alpha/255.
Rgb blend(Rgb colour, int alpha, Rgb over) {
  // Adding 127 rounds to the nearest integer. For 0x0f at alpha 0x98 over 0x2f: 15 * 152 + 47 *
  // 103 = 7121, and (7121 + 127) / 255 is 28; plain division would give 27.
  auto mix = [alpha](int top, int bottom) { return (top * alpha + bottom * (255 - alpha) + 127) / 255; };
  return Rgb{mix(colour.r, over.r), mix(colour.g, over.g), mix(colour.b, over.b)};
}

// Each test hands velmora_run() to run_shell and does its work in the callback, where
// open_in_main() can find the window. An ASSERT in that callback leaves only the callback, so the
// status check after run_shell still runs.
class StartPageTest : public ::testing::Test {
 protected:
  // One profile folder for the whole run: the graphics stack keeps using
  // the cache folder it first saw.
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    // The process id keeps runs that overlap on one machine in separate folders.
    dir_ = fs::temp_directory_path() / ("velmora-start-page-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // Velmora as it ships: its context, its command table and its plugins.
  // The main window keeps its definition; its hosted start page does not
  // resolve here, so each test moves it to the local origin.
  static ShellRun velmora_run() {
    auto context = velmora::make_app_context();
    EXPECT_TRUE(context.ok());
    ShellRun run{std::move(context).value(), {}, velmora::handle_app_command};
    run.plugins = velmora::make_plugins();
    return run;
  }

  // The main window's view showing `url`, or null.
  static WebKitWebView* open_in_main(const std::string& url) {
    // The lookup goes by title, so it depends on the title in Velmora's own window definition.
    WebKitWebView* view = shell_view("Velmora");
    if (view == nullptr) return nullptr;
    if (!navigate(view, url)) return nullptr;
    // The hosted page's failing load may end after ours began.
    if (!wait_for_js(view, "location.protocol === 'kestrel:' && document.readyState === 'complete'")) return nullptr;
    return view;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the suite set-up
  // and tear-down share this one path.
  static inline std::filesystem::path dir_;
};

TEST_F(StartPageTest, RendersAtTheOriginRootWithOrWithoutASlash) {
  const json rendered = {
      {"title", "Kestrel App"},
      {"heading", "Welcome to Kestrel"},
      {"logos",
       {{{"src", "/assets/shell-logo.svg"}, {"loaded", true}}, {{"src", "/assets/javascript.svg"}, {"loaded", true}}}},
      {"column", "flex"},  // the relatively linked style sheet applies
      {"form", true},
      {"reply", ""},
  };
  const int status = run_shell(velmora_run(), [&](ShellHandle&) {
    for (const char* url : {"kestrel://localhost/", "kestrel://localhost"}) {
      WebKitWebView* view = open_in_main(url);
      ASSERT_NE(view, nullptr) << url;
      // An image that failed to load also reports complete, so naturalWidth > 0 is what shows that
      // a logo was really decoded.
      auto seen = run_js(view, R"(
        const main = document.querySelector('main.container');
        return {
          title: document.title,
          heading: document.querySelector('main h1')?.textContent,
          logos: [...document.querySelectorAll('.row a img.logo')].map(
              i => ({src: i.getAttribute('src'), loaded: i.complete && i.naturalWidth > 0})),
          column: main && getComputedStyle(main).display,
          form: document.querySelector('form#greet-form > input#greet-input + button[type=submit]') !== null,
          reply: document.querySelector('#greet-msg')?.textContent ?? null,
        };)");
      ASSERT_TRUE(seen.ok()) << seen.error().message;
      EXPECT_EQ(json::parse(*seen), rendered) << url;
    }
  });
  EXPECT_EQ(status, 0);
}

TEST_F(StartPageTest, ResponsesCarryTypePolicyAndTheWindowOrigin) {
  const std::string html = source_file("index.html");
  // The script hash is computed from main.js at run time, so editing that script needs no change
  // here. Adding, removing or reordering a source in the served policy does.
  const Policy start_page_policy = {
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src",
       {"'self'", "'unsafe-inline'", "'unsafe-eval'", sha256_source(source_file("main.js")), sha256_source("")}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", {"'self'", "data:"}},
      {"connect-src", {"'self'", "https://" + std::string(velmora::kControlHost)}},
  };
  // Where policy is true the header must be present and match; where it is false it must be
  // absent.
  struct Case {
    const char* path;
    const char* type;
    std::string body;
    bool policy;
  };
  // The first six rows all expect index.html with its policy: paths that match no file, including
  // ones that differ only in case, fall back to it. The type does not simply follow the body,
  // since /missing.svg is still labelled image/svg+xml. The query and fragment on /styles.css must
  // not affect the lookup.
  const Case cases[] = {
      {"/", "text/html", html, true},
      {"/index.html/", "text/html", html, true},
      {"/missing.js", "text/html", html, true},
      {"/STYLES.CSS", "text/html", html, true},
      {"/Index.html", "text/html", html, true},
      {"/missing.svg", "image/svg+xml", html, true},
      {"/styles.css?v=2#top", "text/css", source_file("styles.css"), false},
      {"/main.js", "text/javascript", source_file("main.js"), false},
      {"/assets/shell-logo.svg", "image/svg+xml", source_file("assets/shell-logo.svg"), false},
      {"/assets/javascript.svg", "image/svg+xml", source_file("assets/javascript.svg"), false},
  };
  // The main window was created at the hosted front end.
  const std::string window_origin = "https://" + std::string(velmora::kFrontendHost);

  const int status = run_shell(velmora_run(), [&](ShellHandle&) {
    WebKitWebView* view = open_in_main(kStartPage);
    ASSERT_NE(view, nullptr);
    for (const auto& c : cases) {
      // Dumping the path as JSON turns it into a quoted JavaScript literal. The no-store option
      // keeps the HTTP cache from answering in place of the scheme handler.
      auto seen = run_js(view, "const r = await fetch(" + json(c.path).dump() + R"(, {cache: 'no-store'});
        const h = name => r.headers.get(name);
        return {status: r.status, type: h('content-type'), origin: h('access-control-allow-origin'),
                policy: h('content-security-policy'), body: await r.text()};)");
      ASSERT_TRUE(seen.ok()) << c.path << ": " << seen.error().message;
      const json got = json::parse(*seen);
      EXPECT_EQ(got["status"], 200) << c.path;
      EXPECT_EQ(got["type"], std::string(c.type)) << c.path;
      EXPECT_EQ(got["origin"], window_origin) << c.path;
      // Compared inside EXPECT_TRUE, so a mismatch does not print two whole files.
      EXPECT_TRUE(got["body"] == c.body) << c.path << " served other bytes";
      if (c.policy) {
        // Checked first because converting a JSON null to std::string would throw.
        ASSERT_TRUE(got["policy"].is_string()) << c.path;
        const std::string header = got["policy"];
        EXPECT_EQ(parse_policy(header), start_page_policy) << c.path << ": " << header;
      } else {
        EXPECT_TRUE(got["policy"].is_null()) << c.path << ": " << got["policy"];
      }
    }
  });
  EXPECT_EQ(status, 0);
}

// The policy lists 'unsafe-inline', but a browser ignores that keyword once the same directive
// holds a hash. The added script matches no listed hash, so it must be blocked.
TEST_F(StartPageTest, AnInlineScriptAddedToThePageIsRefused) {
  const int status = run_shell(velmora_run(), [&](ShellHandle&) {
    WebKitWebView* view = open_in_main(kStartPage);
    ASSERT_NE(view, nullptr);
    // The listener is in place before the script is appended, so the event cannot be missed. The
    // 2-second timer resolves to null, which turns a missing violation into a failed assertion
    // instead of a hang.
    auto seen = run_js(view, R"(
      const violation = new Promise(resolve => document.addEventListener(
          'securitypolicyviolation', e => resolve(e.effectiveDirective), {once: true}));
      const script = document.createElement('script');
      script.textContent = 'window.inlineScriptRan = true;';
      document.body.appendChild(script);
      const directive = await Promise.race([violation, new Promise(r => setTimeout(() => r(null), 2000))]);
      return {ran: window.inlineScriptRan === true, directive};)");
    ASSERT_TRUE(seen.ok()) << seen.error().message;
    const json got = json::parse(*seen);
    EXPECT_EQ(got["ran"], false);
    ASSERT_TRUE(got["directive"].is_string()) << "no violation reported: " << got;
    // Browsers may report the more specific script-src-elem, so only the prefix is compared.
    EXPECT_TRUE(got["directive"].get<std::string>().starts_with("script-src")) << got;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(StartPageTest, TheGreetingFormAnswersTypedNamesInPlace) {
  struct Case {
    const char* typed;
    const char* reply;
  };
  // The empty name must still be answered, and the markup must come back as literal text.
  const Case cases[] = {
      {"Ada", "Hello, Ada! You've been greeted from C++!"},
      {"", "Hello, ! You've been greeted from C++!"},
      {"<b>x</b>", "Hello, <b>x</b>! You've been greeted from C++!"},
  };
  const int status = run_shell(velmora_run(), [&](ShellHandle&) {
    WebKitWebView* view = open_in_main(kStartPage);
    ASSERT_NE(view, nullptr);
    // Without a window manager nobody gives the window the keyboard; take it
    // the way one would.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // This macro works only on an X11 window that is already realized. xdotool takes the id as a
    // decimal number.
    const auto xid = GDK_WINDOW_XID(gtk_widget_get_window(top));
    ASSERT_TRUE(run_tool({"xdotool", "windowfocus", "--sync", std::to_string(xid)}));
    // X focus and the page's own focus state change separately; keys sent before the page has
    // focus could be lost.
    ASSERT_TRUE(wait_for_js(view, "document.hasFocus()"));

    for (const auto& c : cases) {
      // A marker that a navigation (the form's default action) would wipe.
      auto ready = run_js(view, R"(
        window.stillThisPage = true;
        document.querySelector('#greet-msg').textContent = '';
        const input = document.querySelector('#greet-input');
        input.value = '';
        input.focus();
        return document.activeElement === input;)");
      ASSERT_TRUE(ready.ok() && *ready == "true") << c.typed;
      // The empty case types nothing and goes straight to Return.
      if (*c.typed != '\0') {
        // The -- ends option parsing, so the typed text can never be taken for a flag.
        ASSERT_TRUE(run_tool({"xdotool", "type", "--delay", "20", "--", c.typed}));
      }
      ASSERT_TRUE(run_tool({"xdotool", "key", "Return"}));

      // Not fatal, so on a timeout the state read next still shows what the page held.
      EXPECT_TRUE(wait_for_js(view, "document.querySelector('#greet-msg').textContent !== ''")) << c.typed;
      // A count of zero child elements shows that <b>x</b> was inserted as text and not parsed as
      // HTML.
      auto seen = run_js(view, R"(
        const msg = document.querySelector('#greet-msg');
        return {typed: document.querySelector('#greet-input').value, reply: msg.textContent,
                elements: msg.children.length, stayed: window.stillThisPage === true, url: location.href};)");
      ASSERT_TRUE(seen.ok()) << seen.error().message;
      // The extra parentheses keep the commas in the braces from being read as further macro
      // arguments.
      EXPECT_EQ(json::parse(*seen), (json{{"typed", c.typed},
                                          {"reply", c.reply},
                                          {"elements", 0},
                                          {"stayed", true},
                                          {"url", kStartPage}}));
    }
  });
  EXPECT_EQ(status, 0);
}

TEST_F(StartPageTest, FollowsTheSystemColourSchemeAtOnce) {
  const Rgb light_page{0xf6, 0xf6, 0xf6};
  const Rgb dark_page{0x2f, 0x2f, 0x2f};
  struct Case {
    const char* name;
    bool dark;
    Rgb page;
    Rgb input;
  };
  // The dark input is translucent, so its expected colour is worked out over the dark page: 28 in
  // each channel.
  const Case cases[] = {
      {"light", false, light_page, Rgb{0xff, 0xff, 0xff}},
      {"dark", true, dark_page, blend(Rgb{0x0f, 0x0f, 0x0f}, 0x98, dark_page)},
      {"light", false, light_page, Rgb{0xff, 0xff, 0xff}},  // and back, without a reload
  };
  const int status = run_shell(velmora_run(), [&](ShellHandle&) {
    WebKitWebView* view = open_in_main(kStartPage);
    ASSERT_NE(view, nullptr);
    for (const auto& c : cases) {
      // This setting belongs to the whole process, and the page sees it only through
      // prefers-color-scheme, hence the wait on the media query before anything is measured.
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", c.dark ? TRUE : FALSE, nullptr);
      ASSERT_TRUE(wait_for_js(view, std::string("matchMedia('(prefers-color-scheme: dark)').matches === ") +
                                        (c.dark ? "true" : "false")))
          << c.name;
      // Picks a point 4 CSS pixels inside the left edge at mid-height, then scales it to device
      // pixels for the snapshot. With a left edge of 100 and a ratio of 2, x is 208.
      auto box = run_js(view, R"(
        const r = document.querySelector('#greet-input').getBoundingClientRect();
        return {x: Math.round((r.left + 4) * devicePixelRatio),
                y: Math.round((r.top + r.height / 2) * devicePixelRatio)};)");
      ASSERT_TRUE(box.ok()) << box.error().message;
      const json at = json::parse(*box);

      const SnapshotSurface shot = take_snapshot(view);
      // pixel() reads image memory directly, so any other kind of surface has to stop the test
      // here.
      ASSERT_TRUE(shot && cairo_surface_get_type(shot.get()) == CAIRO_SURFACE_TYPE_IMAGE) << c.name;
      // Written to the working directory before the colour checks, so the picture exists when they
      // fail. Both light cases use the same name, so the later one replaces the earlier.
      cairo_surface_write_to_png(shot.get(), (std::string("start_page_") + c.name + ".png").c_str());
      const int w = cairo_image_surface_get_width(shot.get());
      const int h = cairo_image_surface_get_height(shot.get());
      // Both points are 4 pixels in from opposite corners: the last column is w - 1, so w - 5
      // mirrors 4.
      for (const auto& [x, y] : {std::pair{4, 4}, std::pair{w - 5, h - 5}}) {
        EXPECT_EQ(pixel(shot.get(), x, y), c.page) << c.name << " background at " << x << "," << y;
      }
      const Rgb input = pixel(shot.get(), at["x"], at["y"]);
      // Tolerant, unlike the background check, because the renderer may round the blended colour
      // differently from blend().
      EXPECT_TRUE(near(input, c.input)) << c.name << " input " << input << ", want " << c.input;
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
