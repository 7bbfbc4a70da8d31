// When the page fails, in the real shell: a web process killed with SIGKILL
// is reloaded with its injected scripts and a fresh bridge, the dead
// document's listeners and resources are released, three kills within a
// minute bring the shell's failure page, whose button brings the page back;
// a page that spins for good is ended once it has stopped answering for the
// grace period and comes back the same way, one that is only busy for a
// while is left alone; a front end that cannot be reached shows that page
// and appears by itself once a server answers; a TLS failure shows it
// without retrying; a load cancelled by another navigation is no failure.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "http_server.hpp"
#include "main_loop.hpp"
#include "page_eval.hpp"
#include "shell/event_bus.hpp"
#include "shell/page_channel.hpp"
#include "snapshot.hpp"
#include "tls_server.hpp"
#include "test_run.hpp"
#include "web_process.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";
constexpr const char* kFailurePage = "kestrel://localhost/__kestrel/failure.html";

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// The failure page's kind once it shows in `view`, or empty on timeout.
std::string wait_for_failure_page(WebKitWebView* view, std::chrono::milliseconds timeout = 15s) {
  if (!wait_for_js(view,
                   "location.href === '" + std::string(kFailurePage) +
                       "' && document.readyState === 'complete' && !!document.querySelector('main')",
                   timeout)) {
    return "";
  }
  auto kind = run_js(view, "return document.querySelector('main').dataset.failure;");
  return kind ? json::parse(*kind).get<std::string>() : "";
}

ShellRun run_at(const std::string& start_url) {
  ShellRun run = test_run({"main"});
  auto url = Url::parse(start_url);
  EXPECT_TRUE(url.ok());
  run.context.configuration.app.windows[0].url = ExternalUrl{*url};
  return run;
}

// A script's result or its error, for a failure message.
std::string describe(const Result<std::string>& result) {
  return result.ok() ? *result : "error: " + result.error().message;
}

std::filesystem::path artifact(const std::string& name) { return std::filesystem::current_path() / name; }

struct Tables {
  std::size_t listeners = 0;
  std::size_t resources = 0;
};

Tables tables(ShellHandle& shell) {
  return {dynamic_cast<EventBus&>(shell.events()).page_listener_count(), shell.resources().size()};
}

// Kills the page's web process and waits until the shell has heard of it.
void kill_and_wait(const std::atomic<int>& ends) {
  const int before = ends.load();
  ASSERT_GE(kill_web_processes(SIGKILL), 1);
  ASSERT_TRUE(spin_until([&] { return ends.load() > before; }, 10s));
}

TEST(RecoveryTest, AKilledPageComesBackAndThreeKillsBringTheFailurePageWhoseButtonLeadsBack) {
  ScopedProfile profile("recovery-kill");
  ShellRun run = test_run({"main"});
  run.context.configuration.app.windows[0].url = AppPath{"index.html"};
  std::atomic<int> ends = 0;
  std::vector<WebProcessEnded> seen;
  Tables at_end;
  ShellHandle* handle = nullptr;
  run.on_process_ended = [&](const WebProcessEnded& end) {
    seen.push_back(end);
    at_end = tables(*handle);  // before the reload can commit anything
    ++ends;
  };
  const int status = run_shell(std::move(run), [&](ShellHandle& shell) {
    handle = &shell;
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(navigate(view, kLocalPage));

    // The page holds a listener and an image, and marks its document.
    auto held = run_js(view, R"(
        window.documentMark = 'old';
        await window.__KESTREL__.event.listen('ping', () => {});
        const image = await window.__KESTREL__.image.Image.new(new Uint8Array(4), 1, 1);
        return image.rid > 0;)");
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_EQ(*held, "true");
    EXPECT_GE(tables(shell).listeners, 1u);
    EXPECT_GE(tables(shell).resources, 1u);

    testing::internal::CaptureStderr();
    kill_and_wait(ends);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kestrel: the web process of web view `main` crashed; reloading " + std::string(kLocalPage)),
              std::string::npos)
        << err;
    EXPECT_EQ(at_end.listeners, 0u);
    EXPECT_EQ(at_end.resources, 0u);

    // Reloaded: the injected scripts ran again in a fresh document, and a
    // call answers.
    ASSERT_TRUE(wait_for_js(view, "document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__ && "
                                  "window.documentMark === undefined",
                            15s));
    EXPECT_EQ(uri_of(view), kLocalPage);
    auto echoed = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'again'});");
    ASSERT_TRUE(echoed.ok()) << echoed.error().message;
    EXPECT_NE(echoed->find("again"), std::string::npos) << *echoed;

    // Two more within the minute: the shell stops reloading.
    kill_and_wait(ends);
    ASSERT_TRUE(wait_for_js(view, "document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__", 15s));
    kill_and_wait(ends);
    EXPECT_EQ(wait_for_failure_page(view), "crashed");
    EXPECT_TRUE(save_snapshot(view, artifact("recovery-crashed.png")));
    auto texts = run_js(view, R"(return {
        heading: document.querySelector('h1').textContent,
        link: document.getElementById('retry').getAttribute('href'),
        echo: await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'x'}).then(() => 'answered', e => String(e))};)");
    ASSERT_TRUE(texts.ok()) << texts.error().message;
    EXPECT_EQ(json::parse(*texts),
              (json{{"heading", "The page stopped working"},
                    {"link", kLocalPage},
                    {"echo", "Command echo not allowed by ACL"}}));

    ASSERT_TRUE(run_js(view, "document.getElementById('retry').click();").ok());
    EXPECT_TRUE(wait_for_js(view, "location.href === '" + std::string(kLocalPage) +
                                      "' && document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__",
                            15s))
        << uri_of(view) << " loading " << webkit_web_view_is_loading(view) << " state "
        << describe(run_js(view, "return [location.href, document.readyState, !!window.__KESTREL_BRIDGE__];", 2s));
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].reloading);
  EXPECT_TRUE(seen[1].reloading);
  EXPECT_FALSE(seen[2].reloading);
  EXPECT_EQ(seen[0].reason, WebProcessEndReason::crashed);
}

// Makes the page's web process spin in a script for good, without
// waiting for an answer it will never give.
void spin_forever(WebKitWebView* view) {
  constexpr std::string_view spin = "setTimeout(() => { for (;;) {} }, 0);";
  webkit_web_view_evaluate_javascript(view, spin.data(), static_cast<gssize>(spin.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Presses a key in `view`, as a user of a frozen window would. The web
// process must answer each key; the engine notices one that does not after
// a few seconds, and only then.
void press_key(WebKitWebView* view) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  event->any.send_event = TRUE;
  event->key.keyval = GDK_KEY_Shift_L;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

// Presses keys in `view` until `ends` moves on; false after `timeout`.
bool press_until_ended(WebKitWebView* view, const std::atomic<int>& ends, std::chrono::milliseconds timeout) {
  const int before = ends.load();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    press_key(view);
    if (spin_until([&] { return ends.load() > before; }, 500ms)) return true;
  }
  return false;
}

TEST(RecoveryTest, APageThatStopsAnsweringIsEndedAndReloadedAndCountsWithCrashes) {
  ScopedProfile profile("recovery-hang");
  ShellRun run = test_run({"main"});
  run.context.configuration.app.windows[0].url = AppPath{"index.html"};
  run.recovery.unresponsive_grace = 500ms;
  std::atomic<int> ends = 0;
  std::vector<WebProcessEnded> seen;
  Tables at_end;
  ShellHandle* handle = nullptr;
  run.on_process_ended = [&](const WebProcessEnded& end) {
    seen.push_back(end);
    at_end = tables(*handle);
    ++ends;
  };
  const int status = run_shell(std::move(run), [&](ShellHandle& shell) {
    handle = &shell;
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(navigate(view, kLocalPage));
    auto held = run_js(view, "window.documentMark = 'old'; await window.__KESTREL__.event.listen('ping', () => {}); "
                             "return true;");
    ASSERT_TRUE(held.ok()) << held.error().message;
    ASSERT_GE(tables(shell).listeners, 1u);

    testing::internal::CaptureStderr();
    const auto hang_start = std::chrono::steady_clock::now();
    spin_forever(view);
    const bool ended = press_until_ended(view, ends, 30s);
    const auto hang_took = std::chrono::steady_clock::now() - hang_start;
    // The reloaded page answers, its scripts injected afresh.
    const bool back = ended && wait_for_js(view,
                                           "document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__ && "
                                           "window.documentMark === undefined",
                                           15s);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << err;
    std::printf("the hung page was ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(hang_took).count()));
    EXPECT_NE(err.find("kestrel: the web process of web view `main` stopped answering; reloading " +
                       std::string(kLocalPage) + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("crashed"), std::string::npos) << err;  // the end the shell asked for is not one more
    EXPECT_EQ(at_end.listeners, 0u);
    ASSERT_TRUE(back);
    EXPECT_EQ(uri_of(view), kLocalPage);
    auto echoed = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'awake'});");
    ASSERT_TRUE(echoed.ok()) << echoed.error().message;
    EXPECT_NE(echoed->find("awake"), std::string::npos) << *echoed;

    // A crash and another hang within the minute: the third end brings the
    // failure page.
    kill_and_wait(ends);
    ASSERT_TRUE(wait_for_js(view, "document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__", 15s));
    testing::internal::CaptureStderr();
    spin_forever(view);
    ASSERT_TRUE(press_until_ended(view, ends, 30s));
    EXPECT_EQ(wait_for_failure_page(view), "crashed");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("`main` stopped answering 3 times within 60 s; showing the failure page instead of reloading"),
              std::string::npos)
        << err;
    auto heading = run_js(view, "return document.querySelector('h1').textContent;");
    ASSERT_TRUE(heading.ok()) << heading.error().message;
    EXPECT_EQ(*heading, "\"The page stopped working\"");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(seen.size(), 3u);  // each forced end once, never also as a crash
  EXPECT_EQ(seen[0].reason, WebProcessEndReason::unresponsive);
  EXPECT_TRUE(seen[0].reloading);
  EXPECT_EQ(seen[0].url, kLocalPage);
  EXPECT_EQ(seen[1].reason, WebProcessEndReason::crashed);
  EXPECT_EQ(seen[2].reason, WebProcessEndReason::unresponsive);
  EXPECT_FALSE(seen[2].reloading);
}

// The engine's own view of the page's responsiveness, as it reports it.
struct Responsiveness {
  std::vector<bool> changes;
  std::chrono::steady_clock::time_point stopped;  // when it last stopped answering

  static void on_notify(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* seen = static_cast<Responsiveness*>(self);
    const bool responsive = webkit_web_view_get_is_web_process_responsive(view) != FALSE;
    seen->changes.push_back(responsive);
    if (!responsive) seen->stopped = std::chrono::steady_clock::now();
  }
};

TEST(RecoveryTest, APageThatAnswersAgainWithinTheGraceIsLeftAlone) {
  ScopedProfile profile("recovery-busy");
  ShellRun run = test_run({"main"});
  run.context.configuration.app.windows[0].url = AppPath{"index.html"};
  constexpr auto grace = 5s;
  run.recovery.unresponsive_grace = grace;
  std::atomic<int> ends = 0;
  run.on_process_ended = [&](const WebProcessEnded&) { ++ends; };
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(navigate(view, kLocalPage));
    ASSERT_TRUE(run_js(view, "window.documentMark = 'old'; return true;").ok());
    Responsiveness seen;
    const gulong handler = g_signal_connect(view, "notify::is-web-process-responsive",
                                            G_CALLBACK(&Responsiveness::on_notify), &seen);
    // Busy for 5 s: the engine notices after about 3 s, and it answers
    // again well before the grace is over.
    constexpr std::string_view busy =
        "setTimeout(() => { const end = Date.now() + 5000; while (Date.now() < end) {} });";
    webkit_web_view_evaluate_javascript(view, busy.data(), static_cast<gssize>(busy.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20 && seen.changes.empty(); ++i) {
      press_key(view);
      spin_until([&] { return !seen.changes.empty(); }, 500ms);
    }
    const bool answered = spin_until([&] { return seen.changes.size() >= 2; }, 10s);
    // Past the moment the grace would have ended.
    if (answered) spin_until([&] { return std::chrono::steady_clock::now() > seen.stopped + grace + 1s; }, 20s);
    const std::string err = testing::internal::GetCapturedStderr();
    g_signal_handler_disconnect(view, handler);
    ASSERT_TRUE(answered);
    EXPECT_EQ(seen.changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(ends.load(), 0);
    EXPECT_EQ(err.find("stopped answering"), std::string::npos) << err;
    auto mark = run_js(view, "return window.documentMark;");
    ASSERT_TRUE(mark.ok()) << mark.error().message;
    EXPECT_EQ(*mark, "\"old\"");  // the same document, never reloaded
  });
  EXPECT_EQ(status, 0);
}

// Holds every `hold` call unanswered, with the channel it was given, until
// the test lets go: then it answers each call and feeds each channel that
// is still there, as a slow command would.
class HoldPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "hold"; }
  Result<void> setup(ShellHandle& shell) override {
    shell_ = &shell;
    channels_ = std::make_unique<PageChannels>([&shell](std::string_view webview, std::string script) {
      if (auto window = shell.window_id(webview)) shell.platform().web_engine().evaluate_script(*window, std::move(script));
    });
    return {};
  }
  bool handle(CommandRequest& r) override {
    if (r.command != "hold") return false;
    auto channel = channel_argument(r, "onMessage");
    if (!channel || !*channel) {
      r.reject("a channel is needed");
      return true;
    }
    ids.insert(ids.end(), {r.resolve_id, r.reject_id, **channel});
    channels.push_back(channels_->open(shell_->resources(), r.webview_label, **channel));
    held_.push_back(r);
    return true;
  }
  bool channels_gone() const {
    return std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c.expired(); });
  }
  void release() {
    for (auto& r : std::exchange(held_, {})) r.resolve("late reply");
    for (auto& c : channels) {
      if (auto open = c.lock()) open->send("late message");
    }
  }

  std::vector<std::uint32_t> ids;  // the callback ids the page's calls named
  std::vector<std::weak_ptr<PageChannel>> channels;

 private:
  ShellHandle* shell_ = nullptr;
  std::unique_ptr<PageChannels> channels_;
  std::vector<CommandRequest> held_;
};

// On each route (the endpoint from index.html, the message route from a
// page whose policy blocks it), a call and a channel are left waiting when
// the process is killed. The channel is gone by the time the shell tells of
// the end; what the command sends once the page is back reaches no callback
// of the new document, even one registered under the very same ids.
TEST(RecoveryTest, RepliesAndChannelMessagesOwedToTheDeadDocumentNeverReachTheNextOne) {
  ScopedProfile profile("recovery-owed");
  ShellRun run = test_run({"main"});
  run.context.permissions.allowed["plugin:hold|hold"] = run.context.permissions.allowed.at("plugin:window|title");
  auto plugin = std::make_unique<HoldPlugin>();
  HoldPlugin* hold = plugin.get();
  run.plugins.push_back(std::move(plugin));
  std::atomic<int> ends = 0;
  bool gone_at_end = false;
  run.on_process_ended = [&](const WebProcessEnded&) {
    gone_at_end = hold->channels_gone();
    ++ends;
  };
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    for (const std::string page : {"kestrel://localhost/index.html", "kestrel://localhost/csp.html"}) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(navigate(view, page));
      hold->ids.clear();
      hold->channels.clear();
      ASSERT_TRUE(run_js(view, "window.__KESTREL_BRIDGE__.invoke('plugin:hold|hold', "
                               "{onMessage: new window.__KESTREL__.core.Channel(() => {})}); return true;")
                      .ok());
      ASSERT_TRUE(spin_until([&] { return hold->ids.size() == 3; }, 10s));
      ASSERT_FALSE(hold->channels_gone());

      kill_and_wait(ends);
      EXPECT_TRUE(gone_at_end);
      ASSERT_TRUE(wait_for_js(view, "document.readyState === 'complete' && !!window.__KESTREL_BRIDGE__", 15s));
      json ids = hold->ids;
      ASSERT_TRUE(run_js(view, "window.stale = []; for (const id of " + ids.dump() +
                                   ") window.__KESTREL_BRIDGE__.callbacks.set(id, v => window.stale.push(v));")
                      .ok());
      hold->release();
      ASSERT_TRUE(settle_page(view));
      auto stale = run_js(view, "return window.stale;");
      ASSERT_TRUE(stale.ok()) << stale.error().message;
      EXPECT_EQ(*stale, "[]");
      // The new document's own calls are answered.
      auto echoed = run_js(view, "return await window.__KESTREL_BRIDGE__.invoke('echo', {text: 'new'});");
      EXPECT_TRUE(echoed.ok()) << echoed.error().message;
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ends.load(), 2);
}

TEST(RecoveryTest, AnUnreachableFrontEndShowsTheFailurePageUntilAServerAnswersThere) {
  ScopedProfile profile("recovery-unreachable");
  ReservedPort port;
  const std::string address = port.url("/");
  ShellRun run = run_at(address);
  run.recovery.first_retry = 1s;
  run.recovery.longest_retry = 2s;
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(wait_for_failure_page(view), "connection-refused");
    auto shown = run_js(view, R"(return {
        address: document.querySelector('.address').textContent,
        link: document.getElementById('retry').getAttribute('href'),
        background: getComputedStyle(document.documentElement).backgroundColor};)");
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    EXPECT_EQ(json::parse(*shown),
              (json{{"address", address}, {"link", address}, {"background", "rgb(246, 246, 246)"}}));
    EXPECT_TRUE(save_snapshot(view, artifact("recovery-unreachable.png")));
    const auto light = snapshot_pixel(view, 4, 4);
    ASSERT_TRUE(light);
    EXPECT_EQ(*light, (std::array<std::uint8_t, 3>{246, 246, 246}));

    // The dark look follows the desktop's preference.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(wait_for_js(view, "getComputedStyle(document.documentElement).backgroundColor === 'rgb(47, 47, 47)'",
                            5s));
    EXPECT_TRUE(save_snapshot(view, artifact("recovery-unreachable-dark.png")));
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);

    // A server starts there: the page comes by itself.
    LoopbackHttpServer server(std::move(port));
    server.serve("/", HttpResponse{200, "text/html; charset=utf-8", "<title>front end</title><p>here</p>", {}});
    EXPECT_TRUE(wait_for_js(view, "location.href === '" + address + "' && document.title === 'front end'", 15s))
        << uri_of(view);
  });
  EXPECT_EQ(status, 0);
}

// The system's network monitor telling of the network's return (its signal
// emitted by hand: lost, then back) brings the page at once, long before
// the first timed retry.
TEST(RecoveryTest, TheNetworkComingBackRetriesAtOnce) {
  ScopedProfile profile("recovery-network");
  ReservedPort port;
  const std::string address = port.url("/");
  ShellRun run = run_at(address);
  run.recovery.first_retry = std::chrono::minutes(10);
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(wait_for_failure_page(view), "connection-refused");
    LoopbackHttpServer server(std::move(port));
    server.serve("/", HttpResponse{200, "text/html; charset=utf-8", "<title>front end</title>", {}});
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    g_signal_emit_by_name(monitor, "network-changed", FALSE);  // lost: nothing to try
    // A try would have started by now: the shell starts it at once, or
    // from a task queued behind the signal.
    ASSERT_TRUE(settle_page(view));
    EXPECT_EQ(uri_of(view), kFailurePage);
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    EXPECT_TRUE(wait_for_js(view, "location.href === '" + address + "' && document.title === 'front end'", 10s))
        << uri_of(view);
  });
  EXPECT_EQ(status, 0);
}

TEST(RecoveryTest, ATlsFailureShowsTheFailurePageAndIsNotRetried) {
  ScopedProfile profile("recovery-tls");
  LoopbackTlsServer server;
  ShellRun run = run_at(server.url("/"));
  run.recovery.first_retry = 300ms;
  run.recovery.longest_retry = 300ms;
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    // The engine now and then reports a first failed handshake as a cancelled
    // load, which the shell retries; the next try names the certificate.
    ASSERT_TRUE(spin_until([&] { return wait_for_failure_page(view, 2s) == "insecure"; }, 20s));
    const int connections = server.connections();
    spin_for(3s);  // ten retry delays: a retry would come from a timer, which only time orders
    EXPECT_EQ(server.connections(), connections);
    EXPECT_EQ(server.handshakes(), 0);
    EXPECT_EQ(uri_of(view), kFailurePage);
    auto note = run_js(view, "return document.querySelector('.note').textContent;");
    ASSERT_TRUE(note.ok());
    EXPECT_NE(note->find("does not try again by itself"), std::string::npos) << *note;
  });
  EXPECT_EQ(status, 0);
}

// A port that accepts connections and never answers: the kernel completes
// them, nobody reads.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  unsigned port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

TEST(RecoveryTest, ALoadCancelledByANewNavigationIsNoFailure) {
  ScopedProfile profile("recovery-cancel");
  SilentPort silent;
  ShellRun run = test_run({"main"});
  const int status = run_shell(std::move(run), [&](ShellHandle&) {
    WebKitWebView* view = shell_view("main");
    ASSERT_NE(view, nullptr);
    testing::internal::CaptureStderr();
    webkit_web_view_load_uri(view, ("http://127.0.0.1:" + std::to_string(silent.port()) + "/").c_str());
    spin_for(300ms);  // the load gets as far as the connection, which nothing reports
    ASSERT_TRUE(navigate(view, kLocalPage));
    ASSERT_TRUE(settle_page(view));  // a report of the cancelled load would be out by now
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(uri_of(view), kLocalPage);
    EXPECT_EQ(err.find("could not load"), std::string::npos) << err;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
