// The end-to-end helpers against the real engine: a bare web view in a
// window, without the shell.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "harness.hpp"
#include "http_server.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "snapshot.hpp"
#include "tls_server.hpp"
#include "web_process.hpp"

namespace kestrel::e2e {
namespace {

constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";  // comm keeps 15 bytes

HttpResponse html(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// A load that failed, as the "load-failed" signal gave it.
struct LoadFailure {
  std::string uri;
  GQuark domain = 0;
  int code = 0;
  std::string message;
};

std::string describe(const LoadFailure& failure) {
  return std::string(g_quark_to_string(failure.domain)) + " " + std::to_string(failure.code) + " \"" +
         failure.message + "\"";
}

// One ephemeral context for most of the program: nothing is written to the
// user's folders, and the helper processes stay up between tests.
WebKitWebContext* shared_context() {
  static WebKitWebContext* context = webkit_web_context_new_ephemeral();
  return context;
}

// A context whose web processes start through the sandbox launcher, so
// they are not children of the test program.
WebKitWebContext* sandboxed_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* made = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(made, TRUE);
    return made;
  }();
  return context;
}

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gtk_init(nullptr, nullptr);
    view_ = open_view(shared_context());
    ASSERT_NE(view_, nullptr);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self) {
                       static_cast<SupportTest*>(self)->failures_.push_back(
                           {uri, error->domain, error->code, error->message});
                       return TRUE;  // no error page of the engine's
                     }),
                     this);
  }

  void TearDown() override {
    for (GtkWidget* window : windows_) gtk_widget_destroy(window);
    spin_for(50ms);
  }

  // A web view on `context` filling a new 640x480 window, once it has its
  // size; null if it never gets one.
  WebKitWebView* open_view(WebKitWebContext* context) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    windows_.push_back(window);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    const bool sized = spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(view)) > 1; }, 10s);
    return sized ? view : nullptr;
  }

  // Starts loading `uri` and waits for the end of the load, failed or not.
  bool load(const std::string& uri) { return load(view_, uri); }
  static bool load(WebKitWebView* view, const std::string& uri) {
    LoadWatch watch(view);
    webkit_web_view_load_uri(view, uri.c_str());
    return watch.wait();
  }

  // Goes to `uri` the way a page's script does, from a loopback page, and
  // waits for the end of the load; failures_ then holds only this load's.
  // Unlike load(), this reports an untrusted certificate the same way every
  // time (see the load_uri test below).
  bool navigate(const std::string& uri) {
    server_.serve("/start", html("<p>start</p>"));
    if (!load(server_.url("/start")) || !shows("start")) return false;
    failures_.clear();
    LoadWatch watch(view_);
    (void)run_js(view_, "location.href = '" + uri + "';");
    return watch.wait();
  }

  ::testing::AssertionResult shows(std::string_view text) { return shows(view_, text); }
  static ::testing::AssertionResult shows(WebKitWebView* view, std::string_view text) {
    return wait_for_js(view, "document.body && document.body.textContent === '" + std::string(text) + "'");
  }

  LoopbackHttpServer server_;
  std::vector<GtkWidget*> windows_;
  WebKitWebView* view_ = nullptr;
  std::vector<LoadFailure> failures_;
};

// Whether another socket could bind 127.0.0.1:`port` now, as another
// program would.
bool can_bind(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

bool running(pid_t pid) {
  const auto all = descendant_processes();
  return std::any_of(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
}

// --- web processes ---------------------------------------------------------

TEST(WebProcessTest, DescendantsIncludeGrandchildrenButNotTheProgramItself) {
  // The shell forks a sleep and waits: the sleep is a grandchild.
  auto shell = ChildProcess::start({"sh", "-c", "sleep 30 & wait"});
  ASSERT_TRUE(shell.ok()) << shell.error().message;
  const pid_t parent = *shell->pid();
  std::vector<ProcessInfo> all;
  // The forked shell is called "sh" until it has started sleep.
  EXPECT_TRUE(spin_until(
      [&] {
        all = descendant_processes();
        return std::any_of(all.begin(), all.end(),
                           [&](const ProcessInfo& p) { return p.name == "sleep" && p.parent == parent; });
      },
      10s));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == parent; }));
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const ProcessInfo& p) { return p.pid == getpid(); }));
}

TEST_F(SupportTest, KilledRendererIsReportedAsACrashAndTheNextLoadGetsANewOne) {
  server_.serve("/", html("<p>alive</p>"));
  struct Case {
    std::string name;
    WebKitWebContext* context;
  };
  for (const Case& c : {Case{"plain", shared_context()}, Case{"sandboxed", sandboxed_context()}}) {
    SCOPED_TRACE(c.name);
    WebKitWebView* view = open_view(c.context);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(load(view, server_.url("/")));
    ASSERT_TRUE(shows(view, "alive"));

    std::vector<pid_t> network;
    bool grandchild = false;
    const std::vector<pid_t> before = web_process_ids();
    for (const auto& process : descendant_processes()) {
      std::printf("%s: descendant %d of %d: %s\n", c.name.c_str(), process.pid, process.parent,
                  process.name.c_str());
      if (process.name == kNetworkProcessName) network.push_back(process.pid);
      if (std::count(before.begin(), before.end(), process.pid) > 0 && process.parent != getpid()) grandchild = true;
    }
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(network.empty()) << "the page came over HTTP, so a network process runs";
    if (c.context == sandboxed_context()) {
      EXPECT_TRUE(grandchild) << "started through the launcher";
    }

    std::optional<WebKitWebProcessTerminationReason> reason;
    const gulong handler = g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason why, gpointer out) {
          *static_cast<std::optional<WebKitWebProcessTerminationReason>*>(out) = why;
        }),
        &reason);
    EXPECT_EQ(kill_web_processes(), static_cast<int>(before.size()));
    ASSERT_TRUE(spin_until([&] { return reason.has_value(); }, 10s));
    std::printf("%s: web-process-terminated reason %d (WEBKIT_WEB_PROCESS_CRASHED is %d)\n", c.name.c_str(),
                static_cast<int>(*reason), static_cast<int>(WEBKIT_WEB_PROCESS_CRASHED));
    EXPECT_EQ(*reason, WEBKIT_WEB_PROCESS_CRASHED);
    g_signal_handler_disconnect(view, handler);

    // The killed renderers are gone (not even zombies); the network
    // processes were spared.
    EXPECT_TRUE(spin_until([&] { return std::none_of(before.begin(), before.end(), running); }, 10s));
    for (const pid_t pid : network) EXPECT_TRUE(running(pid)) << pid;

    ASSERT_TRUE(load(view, server_.url("/")));
    EXPECT_TRUE(shows(view, "alive"));
    const std::vector<pid_t> after = web_process_ids();
    EXPECT_FALSE(after.empty());
    for (const pid_t pid : after) EXPECT_EQ(std::count(before.begin(), before.end(), pid), 0) << pid;
  }
}

// --- TLS server --------------------------------------------------------------

TEST_F(SupportTest, UntrustedCertificateFailsWithTlsErrorsUntilAllowed) {
  LoopbackTlsServer tls;
  struct Seen {
    bool fired = false;
    std::string uri;
    GTlsCertificateFlags flags = static_cast<GTlsCertificateFlags>(0);
    GTlsCertificate* certificate = nullptr;
  } seen;
  const gulong handler = g_signal_connect(
      view_, "load-failed-with-tls-errors",
      G_CALLBACK(+[](WebKitWebView*, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags flags,
                     gpointer out) {
        auto* record = static_cast<Seen*>(out);
        record->fired = true;
        record->uri = uri;
        record->flags = flags;
        g_set_object(&record->certificate, certificate);
        return TRUE;
      }),
      &seen);
  ASSERT_TRUE(navigate(tls.url("/")));
  ASSERT_TRUE(seen.fired);
  g_signal_handler_disconnect(view_, handler);

  std::printf("load-failed-with-tls-errors: flags 0x%x, connections %d, handshakes %d\n",
              static_cast<unsigned>(seen.flags), tls.connections(), tls.handshakes());
  EXPECT_EQ(seen.uri, tls.url("/"));
  EXPECT_TRUE(seen.flags & G_TLS_CERTIFICATE_UNKNOWN_CA);
  EXPECT_FALSE(seen.flags & G_TLS_CERTIFICATE_BAD_IDENTITY) << "made for 127.0.0.1";
  EXPECT_FALSE(seen.flags & G_TLS_CERTIFICATE_EXPIRED);
  EXPECT_GE(tls.connections(), 1);
  EXPECT_TRUE(failures_.empty()) << "handled, so no load-failed";
  GTlsCertificate* ours = g_tls_certificate_new_from_file(tls.certificate_file().c_str(), nullptr);
  ASSERT_NE(ours, nullptr);
  EXPECT_TRUE(g_tls_certificate_is_same(seen.certificate, ours));
  g_object_unref(ours);

  // Trusted by the view, the same server answers.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view_), seen.certificate,
                                                    "127.0.0.1");
  g_object_unref(seen.certificate);
  ASSERT_TRUE(load(tls.url("/")));
  EXPECT_TRUE(shows("secure"));
  EXPECT_GE(tls.handshakes(), 1);
}

// --- load failures -----------------------------------------------------------

TEST_F(SupportTest, LoadFailedErrorsForUnreachablePages) {
  LoopbackTlsServer tls;
  bool tls_signal = false;
  // Left unhandled (FALSE), the TLS failure becomes an ordinary load-failed.
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer fired) {
                     *static_cast<bool*>(fired) = true;
                     return FALSE;
                   }),
                   &tls_signal);
  struct Case {
    std::string name;
    std::string uri;
    GQuark domain;
    std::optional<int> code;  // a failed name look-up may say "not found" or "try later"
    bool tls_errors = false;  // "load-failed-with-tls-errors" came first
  };
  const ReservedPort nothing_listens;
  const std::vector<Case> cases = {
      {"nothing listens", nothing_listens.url("/"), G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED},
      {"unresolvable host", "http://nonexistent.invalid/", G_RESOLVER_ERROR, std::nullopt},
      {"untrusted certificate", tls.url("/"), G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tls_signal = false;
    ASSERT_TRUE(navigate(c.uri));
    EXPECT_EQ(tls_signal, c.tls_errors);
    ASSERT_EQ(failures_.size(), 1u);
    std::printf("load-failed, %s: %s\n", c.name.c_str(), describe(failures_[0]).c_str());
    EXPECT_EQ(failures_[0].uri, c.uri);
    EXPECT_EQ(g_quark_to_string(failures_[0].domain), std::string(g_quark_to_string(c.domain)));
    if (c.code) {
      EXPECT_EQ(failures_[0].code, *c.code);
    }
  }
}

// Started by webkit_web_view_load_uri(), a first load from a server with an
// untrusted certificate now and then ends as "cancelled", with no
// "load-failed-with-tls-errors" before it (a script's navigation never did
// so here). A page that must tell the two apart cannot rely on the signal.
TEST_F(SupportTest, LoadUriReportsAnUntrustedCertificateAsATlsErrorOrAsCancelled) {
  bool tls_signal = false;
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer fired) {
                     *static_cast<bool*>(fired) = true;
                     return FALSE;
                   }),
                   &tls_signal);
  int tls_errors = 0;
  int cancelled = 0;
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    SCOPED_TRACE(attempt);
    LoopbackTlsServer tls;  // a new host each time: the first contact is the one that varies
    tls_signal = false;
    failures_.clear();
    ASSERT_TRUE(load(tls.url("/")));
    ASSERT_EQ(failures_.size(), 1u);
    const LoadFailure& failure = failures_[0];
    if (tls_signal) {
      ++tls_errors;
      EXPECT_EQ(failure.domain, G_TLS_ERROR) << describe(failure);
      EXPECT_EQ(failure.code, G_TLS_ERROR_BAD_CERTIFICATE) << describe(failure);
    } else {
      ++cancelled;
      EXPECT_EQ(failure.domain, G_IO_ERROR) << describe(failure);
      EXPECT_EQ(failure.code, G_IO_ERROR_CANCELLED) << describe(failure);
      if (cancelled == 1) std::printf("load_uri, untrusted certificate: %s\n", describe(failure).c_str());
    }
  }
  std::printf("load_uri, untrusted certificate, %d tries: %d TLS errors, %d cancelled\n", kTries, tls_errors,
              cancelled);
  EXPECT_GT(tls_errors, 0);
}

TEST_F(SupportTest, ServerStartedOnAPortThatRefusedALoadAnswersTheNextOne) {
  ReservedPort reserved;
  const unsigned port = reserved.port();
  const std::string uri = reserved.url("/");
  // Held until the server takes it: no other program can bind it meanwhile.
  EXPECT_FALSE(can_bind(port));
  ASSERT_TRUE(load(uri));
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].domain, G_IO_ERROR);
  EXPECT_EQ(failures_[0].code, G_IO_ERROR_CONNECTION_REFUSED);

  LoopbackHttpServer later(std::move(reserved));
  EXPECT_EQ(later.port(), port);
  EXPECT_EQ(later.url("/"), uri);
  later.serve("/", html("<p>up</p>"));
  ASSERT_TRUE(load(uri));
  EXPECT_TRUE(shows("up"));
  EXPECT_EQ(failures_.size(), 1u);
  ASSERT_EQ(later.requests().size(), 1u);
}

// --- page scripts ------------------------------------------------------------

// An evaluation that never settles is given up at the caller's timeout. The
// engine answers it only when its document goes, here at the next load,
// long after run_js has returned: that late answer must land harmlessly,
// and the view must go on answering.
TEST_F(SupportTest, AnEvaluationGivenUpOnIsAnsweredLaterWithoutHarm) {
  server_.serve("/", html("<p>first</p>"));
  server_.serve("/next", html("<p>next</p>"));
  ASSERT_TRUE(load(server_.url("/")));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    auto never = run_js(view_, "await new Promise(() => {});", 200ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(never.ok());
    EXPECT_NE(never.error().message.find("timed out"), std::string::npos) << never.error().message;
    // Not held up waiting for an answer to the cancellation.
    EXPECT_LT(waited, 3s);
  }
  ASSERT_TRUE(load(server_.url("/next")));
  // Room for the late answers to land: the engine sends them when it gets
  // round to it, and nothing the test can do is ordered after that.
  spin_for(500ms);
  EXPECT_TRUE(shows("next"));
  auto sum = run_js(view_, "return 1 + 1;");
  ASSERT_TRUE(sum.ok()) << sum.error().message;
  EXPECT_EQ(*sum, "2");
}

// A mistake in the awaited expression ends the wait at once, with the
// engine's text for it, instead of passing for a page that never got there.
TEST_F(SupportTest, WaitForJsEndsAtOnceWhenTheExpressionThrows) {
  server_.serve("/", html("<p>here</p>"));
  ASSERT_TRUE(load(server_.url("/")));
  struct Case {
    const char* expression;
    const char* text;
  };
  for (const Case& c : {Case{"noSuchName === 1", "noSuchName"},
                        Case{"(() => { throw new Error('broken on purpose'); })()", "broken on purpose"}}) {
    SCOPED_TRACE(c.expression);
    const auto start = std::chrono::steady_clock::now();
    const ::testing::AssertionResult waited = wait_for_js(view_, c.expression, 10s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(waited);
    EXPECT_NE(std::string(waited.message()).find(c.text), std::string::npos) << waited.message();
    EXPECT_NE(std::string(waited.message()).find("threw"), std::string::npos) << waited.message();
    EXPECT_LT(took, 3s);
  }
  // An expression that stays false waits out its time and says so.
  const ::testing::AssertionResult never = wait_for_js(view_, "document.title === 'never'", 300ms);
  EXPECT_FALSE(never);
  EXPECT_NE(std::string(never.message()).find("not true within 300 ms; last answer: false"), std::string::npos)
      << never.message();
}

// What the program queued on the main context before the round trip, and
// what the page sent back because of it, are in when settle_page returns:
// here a queued task runs a script whose message comes back to native code.
TEST_F(SupportTest, SettlePageComesBackAfterQueuedTasksAndWhatThePageSentForThem) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  ASSERT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, "settle"));
  int received = 0;
  const gulong handler =
      g_signal_connect(manager, "script-message-received::settle",
                       G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer count) {
                         ++*static_cast<int*>(count);
                       }),
                       &received);
  server_.serve("/", html("<p>here</p>"));
  ASSERT_TRUE(load(server_.url("/")));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    g_idle_add(
        [](gpointer view) -> gboolean {
          webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "webkit.messageHandlers.settle.postMessage(1);",
                                              -1, nullptr, nullptr, nullptr, nullptr, nullptr);
          return G_SOURCE_REMOVE;
        },
        view_);
    ASSERT_TRUE(settle_page(view_));
    EXPECT_EQ(received, round);
  }
  g_signal_handler_disconnect(manager, handler);
  webkit_user_content_manager_unregister_script_message_handler(manager, "settle");
}

// A shell window whose first page never arrives: run_shell fails, naming
// the window and the address, and the body never runs on the half-loaded
// page.
TEST(RunShellTest, AFirstLoadThatDoesNotEndFailsTheRunWithoutRunningTheBody) {
  ScopedProfile profile("support-first-load");
  ReservedPort reserved;
  const std::string address = reserved.url("/");
  const int silent = reserved.take_socket();
  ASSERT_EQ(::listen(silent, 16), 0) << "connections complete, and nobody answers them";
  ShellRun run;
  run.context.configuration.identifier = "org.example.support";
  WindowDefinition window;
  window.label = "stalled";
  window.title = "stalled";
  auto url = Url::parse(address);
  ASSERT_TRUE(url.ok());
  window.url = ExternalUrl{*url};
  run.context.configuration.app.windows = {window};
  run.first_load_timeout = 1s;
  bool ran = false;
  EXPECT_NONFATAL_FAILURE(run_shell(std::move(run), [&](ShellHandle&) { ran = true; }),
                          "the first load of `stalled` at " + address +
                              " did not end within 1000 ms; the test body did not run");
  EXPECT_FALSE(ran);
  ::close(silent);
}

// --- snapshots ---------------------------------------------------------------

TEST_F(SupportTest, SnapshotIsTheViewsSizeAndShowsThePagesColours) {
  char* made = g_dir_make_tmp("kestrel-snapshot-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  const std::filesystem::path folder = made;
  g_free(made);
  struct Case {
    std::string colour;
    std::array<std::uint8_t, 3> rgb;
  };
  const std::vector<Case> cases = {{"#102030", {0x10, 0x20, 0x30}}, {"#f4f0e8", {0xf4, 0xf0, 0xe8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    server_.serve("/", html("<body style='margin:0;background:" + c.colour + "'>" + c.colour + "</body>"));
    ASSERT_TRUE(load(server_.url("/")));
    ASSERT_TRUE(shows(c.colour));
    const std::filesystem::path png = folder / "view.png";
    ASSERT_TRUE(save_snapshot(view_, png));
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    EXPECT_EQ(cairo_image_surface_get_width(image), width);
    EXPECT_EQ(cairo_image_surface_get_height(image), height);
    cairo_surface_destroy(image);
    // Away from the text in the top left corner.
    EXPECT_EQ(snapshot_pixel(view_, width - 1, height - 1), c.rgb);
    EXPECT_EQ(snapshot_pixel(view_, width / 2, height / 2), c.rgb);
    EXPECT_EQ(snapshot_pixel(view_, width, 0), std::nullopt);
    EXPECT_EQ(snapshot_pixel(view_, 0, -1), std::nullopt);
  }
  EXPECT_FALSE(save_snapshot(view_, folder / "missing" / "view.png"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrel::e2e
