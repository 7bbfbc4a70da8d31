// Bringing a page back on the headless backend: a web process that ends is
// reloaded until it ends too often, one that stops answering for the grace
// period is ended and counts the same, a failed load shows the shell's
// failure page and is retried with growing delays or when the network is
// back, never after a TLS failure; timed tasks whose work is gone do
// nothing; the failure page itself.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "kestrel/resources.hpp"
#include "shell/event_bus.hpp"
#include "shell/failure_page.hpp"
#include "shell/page_recovery.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using group_test::two_window_context;

constexpr const char* kFailurePage = "kestrel://localhost/__kestrel/failure.html";

TEST(CrashHistoryTest, StopsAtTheLimitWithinTheWindowOnly) {
  CrashHistory history(3, 60s);
  const SteadyTime t0{};
  EXPECT_TRUE(history.record(t0));
  EXPECT_TRUE(history.record(t0 + 10s));
  EXPECT_FALSE(history.record(t0 + 59s));  // three within a minute
  EXPECT_FALSE(history.record(t0 + 65s));  // 10 s, 59 s and 65 s are still within one
  EXPECT_TRUE(history.record(t0 + 200s));  // calm for a while: counting starts over
  EXPECT_EQ(history.recent(), 1);
}

TEST(RetryDelayTest, DoublesUpToTheLongest) {
  const std::pair<int, std::chrono::milliseconds> cases[] = {
      {0, 30s}, {1, 60s}, {2, 120s}, {3, 240s}, {4, 300s}, {40, 300s}};
  for (const auto& [attempt, delay] : cases) EXPECT_EQ(retry_delay(attempt, 30s, 5min), delay) << attempt;
}

struct Seen {
  std::vector<WebProcessEnded> ends;
};

// A two-window shell on the headless backend; `body` runs once its windows
// exist.
void run_shell(const std::function<void(ShellHandle&, NullPlatform&)>& body, Seen* seen = nullptr) {
  auto platform = make_null_platform();
  NullPlatform& null = *platform;
  Assembly assembly(std::move(platform));
  if (seen != nullptr) {
    assembly.set_web_process_ended_hook([seen](const WebProcessEnded& end) { seen->ends.push_back(end); });
  }
  assembly.set_setup_hook([&](ShellHandle& shell) {
    body(shell, null);
    null.close_all_windows();
    return Result<void>{};
  });
  auto shell = std::move(assembly).build(two_window_context());
  ASSERT_TRUE(shell.ok()) << shell.error().message;
  EXPECT_EQ((*shell)->run({}), 0);
}

// What web view `label`'s private scheme answers for `uri`.
SchemeResponse fetch(NullPlatform& null, const std::string& label, const std::string& uri) {
  SchemeResponse got{0, {}, {}};
  for (auto& scheme : null.webviews().at(label).spec.schemes) {
    if (scheme.name == "kestrel") scheme.handler(SchemeRequest{uri, "GET", {}, {}}, [&](SchemeResponse r) { got = r; });
  }
  return got;
}

std::string header(const SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

struct Dummy : Resource {};

TEST(PageRecoveryTest, AnEndedProcessReleasesTheDocumentAndReloads) {
  Seen seen;
  run_shell(
      [](ShellHandle& shell, NullPlatform& null) {
        auto& bus = dynamic_cast<EventBus&>(shell.events());
        for (const char* label : {"main", "tool"}) {
          shell.resources().add(label, std::make_shared<Dummy>());
          bus.listen_page(label, "ping", EventTarget{}, 7);
        }
        testing::internal::CaptureStderr();
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, "https://app.example/home"});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "kestrel: the web process of web view `main` crashed; reloading https://app.example/home\n");
        EXPECT_EQ(null.webviews().at("main").reloads, 1);
        EXPECT_TRUE(null.webviews().at("main").loads.empty());
        // Only the dead document's share went.
        EXPECT_EQ(shell.resources().size(), 1u);
        EXPECT_EQ(bus.page_listener_count(), 1u);
        EXPECT_EQ(null.webviews().at("tool").reloads, 0);
      },
      &seen);
  ASSERT_EQ(seen.ends.size(), 1u);
  EXPECT_EQ(seen.ends[0].webview_label, "main");
  EXPECT_EQ(seen.ends[0].url, "https://app.example/home");
  EXPECT_TRUE(seen.ends[0].reloading);
}

TEST(PageRecoveryTest, TheThirdEndWithinAMinuteShowsTheFailurePageWhoseButtonLeadsBack) {
  Seen seen;
  run_shell(
      [](ShellHandle&, NullPlatform& null) {
        EXPECT_EQ(fetch(null, "main", kFailurePage).status, 404);  // nothing to report yet
        null.fire("main", DocumentCommitted{"kestrel://localhost/"});
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
          null.fire("main", WebProcessEnd{WebProcessEndReason::memory_limit, "kestrel://localhost/"});
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("`main` was ended for using too much memory 3 times within 60 s; showing the failure "
                           "page instead of reloading\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(null.webviews().at("main").reloads, 2);
        ASSERT_EQ(null.webviews().at("main").loads, std::vector<std::string>{kFailurePage});
        EXPECT_TRUE(null.delayed.empty());  // a crash is never retried by itself

        // It crashes once more while its own page shows: the report stays.
        null.fire("main", DocumentCommitted{kFailurePage});
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, kFailurePage});
        const SchemeResponse page = fetch(null, "main", kFailurePage);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(header(page, "Content-Security-Policy"), kFailurePagePolicy);
        EXPECT_NE(page.body.find(R"(data-failure="crashed")"), std::string::npos);
        EXPECT_NE(page.body.find("ended 4 times within a minute"), std::string::npos);
        EXPECT_NE(page.body.find(R"(href="kestrel://localhost/")"), std::string::npos) << page.body;

        // The button's page commits: the report is over.
        null.fire("main", DocumentCommitted{"kestrel://localhost/"});
        EXPECT_EQ(fetch(null, "main", kFailurePage).status, 404);
        const SchemeResponse style = fetch(null, "main", "kestrel://localhost/__kestrel/failure.css");
        EXPECT_EQ(style.status, 200);
        EXPECT_EQ(header(style, "Content-Type"), "text/css");
      },
      &seen);
  ASSERT_EQ(seen.ends.size(), 4u);
  EXPECT_TRUE(seen.ends[1].reloading);
  EXPECT_FALSE(seen.ends[2].reloading);
  EXPECT_EQ(seen.ends[2].reason, WebProcessEndReason::memory_limit);
}

TEST(PageRecoveryTest, AFailedRemoteLoadIsRetriedWithGrowingDelaysAndWhenTheNetworkIsBack) {
  run_shell([](ShellHandle&, NullPlatform& null) {
    const std::string address = "https://app.example/";
    auto& loads = null.webviews().at("main").loads;
    testing::internal::CaptureStderr();
    null.fire("main", LoadFailure{address, LoadFailureKind::connection_refused, "Could not connect: refused"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrel: could not load https://app.example/: Could not connect: refused\n");
    ASSERT_EQ(loads, std::vector<std::string>{kFailurePage});
    const SchemeResponse page = fetch(null, "main", kFailurePage);
    EXPECT_NE(page.body.find(R"(data-failure="connection-refused")"), std::string::npos);
    EXPECT_NE(page.body.find("<p class=\"address\">https://app.example/</p>"), std::string::npos);
    EXPECT_NE(page.body.find("keeps trying by itself"), std::string::npos);
    EXPECT_NE(page.body.find("Could not connect: refused"), std::string::npos);

    // The delays grow while the retries fail.
    for (auto delay : {30s, 60s, 120s}) {
      ASSERT_EQ(null.delayed.size(), 1u);
      EXPECT_EQ(null.delayed[0].delay, delay);
      null.run_delayed();
      EXPECT_EQ(loads.back(), address);
      null.fire("main", LoadFailure{address, LoadFailureKind::connection_refused, "refused"});
      EXPECT_EQ(loads.back(), kFailurePage);
    }
    // The network comes back: at once, and the delays start over.
    const auto before = loads.size();
    null.fire_network_reachable();
    ASSERT_EQ(loads.size(), before + 1);
    EXPECT_EQ(loads.back(), address);
    null.run_delayed();  // the retry the network overtook does nothing
    EXPECT_EQ(loads.size(), before + 1);
    null.fire("main", LoadFailure{address, LoadFailureKind::host_not_found, "not found"});
    ASSERT_EQ(null.delayed.size(), 1u);
    EXPECT_EQ(null.delayed[0].delay, 30s);

    // It loads: nothing is retried any more.
    null.fire("main", DocumentCommitted{address});
    const auto settled = loads.size();
    null.run_delayed();
    null.fire_network_reachable();
    EXPECT_EQ(loads.size(), settled);
    EXPECT_EQ(fetch(null, "main", kFailurePage).status, 404);
  });
}

TEST(PageRecoveryTest, TlsFailuresAndLocalPagesAreNotRetried) {
  run_shell([](ShellHandle&, NullPlatform& null) {
    auto& loads = null.webviews().at("main").loads;
    null.fire("main", LoadFailure{"https://app.example/", LoadFailureKind::insecure, "unknown issuer"});
    ASSERT_EQ(loads, std::vector<std::string>{kFailurePage});
    EXPECT_TRUE(null.delayed.empty());
    null.fire_network_reachable();
    EXPECT_EQ(loads.size(), 1u);
    const SchemeResponse page = fetch(null, "main", kFailurePage);
    EXPECT_NE(page.body.find(R"(data-failure="insecure")"), std::string::npos);
    EXPECT_NE(page.body.find("does not try again by itself"), std::string::npos);
    EXPECT_NE(page.body.find(R"(href="https://app.example/")"), std::string::npos);  // the user may

    null.fire("tool", LoadFailure{"kestrel://localhost/missing", LoadFailureKind::other, "failed"});
    EXPECT_EQ(null.webviews().at("tool").loads, std::vector<std::string>{kFailurePage});
    EXPECT_TRUE(null.delayed.empty());
    // The failure page failing to load is not reported on itself.
    null.fire("tool", LoadFailure{kFailurePage, LoadFailureKind::other, "failed"});
    EXPECT_EQ(null.webviews().at("tool").loads.size(), 1u);
  });
}

TEST(PageRecoveryTest, AProcessThatStopsAnsweringIsEndedAfterTheGraceAndCountsWithCrashes) {
  Seen seen;
  run_shell(
      [](ShellHandle& shell, NullPlatform& null) {
        const std::string page = "https://app.example/home";
        const auto& main = null.webviews().at("main");
        null.fire("main", DocumentCommitted{page});
        auto& bus = dynamic_cast<EventBus&>(shell.events());
        for (const char* label : {"main", "tool"}) bus.listen_page(label, "ping", EventTarget{}, 7);
        testing::internal::CaptureStderr();
        null.fire("main", WebProcessResponsiveness{false, page});
        null.fire("main", WebProcessResponsiveness{false, page});  // still not answering: the grace runs on
        ASSERT_EQ(null.delayed.size(), 1u);
        EXPECT_EQ(null.delayed[0].delay, 10s);
        EXPECT_EQ(main.processes_ended, 0);
        EXPECT_EQ(bus.page_listener_count(), 2u);  // nothing is released before the end
        null.run_delayed();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kestrel: the web process of web view `main` stopped answering; reloading " + page + "\n");
        EXPECT_EQ(main.processes_ended, 1);
        EXPECT_EQ(main.reloads, 1);
        EXPECT_EQ(bus.page_listener_count(), 1u);  // the tool window's stays

        // A crash and another hang make three ends within the minute.
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, page});
        null.fire("main", WebProcessResponsiveness{false, page});
        testing::internal::CaptureStderr();
        null.run_delayed();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kestrel: the web process of web view `main` stopped answering 3 times within 60 s; showing the "
                  "failure page instead of reloading\n");
        EXPECT_EQ(main.processes_ended, 2);
        EXPECT_EQ(main.reloads, 2);
        EXPECT_EQ(main.loads, std::vector<std::string>{kFailurePage});
        const SchemeResponse shown = fetch(null, "main", kFailurePage);
        EXPECT_NE(shown.body.find("ended 3 times within a minute"), std::string::npos) << shown.body;
        EXPECT_NE(shown.body.find(R"(href="https://app.example/home")"), std::string::npos);
        EXPECT_EQ(null.webviews().at("tool").processes_ended, 0);
      },
      &seen);
  ASSERT_EQ(seen.ends.size(), 3u);
  EXPECT_EQ(seen.ends[0].reason, WebProcessEndReason::unresponsive);
  EXPECT_TRUE(seen.ends[0].reloading);
  EXPECT_EQ(seen.ends[0].url, "https://app.example/home");
  EXPECT_EQ(seen.ends[1].reason, WebProcessEndReason::crashed);
  EXPECT_EQ(seen.ends[2].reason, WebProcessEndReason::unresponsive);
  EXPECT_FALSE(seen.ends[2].reloading);
}

TEST(PageRecoveryTest, AProcessIsLeftAloneWhenItAnswersOrIsReplacedWithinTheGrace) {
  const std::string page = "https://app.example/home";
  const std::pair<const char*, std::function<void(NullPlatform&)>> meanwhile[] = {
      {"it answers again", [&](NullPlatform& null) { null.fire("main", WebProcessResponsiveness{true, page}); }},
      {"a new document commits", [&](NullPlatform& null) { null.fire("main", DocumentCommitted{page}); }},
      {"it crashes",
       [&](NullPlatform& null) { null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, page}); }},
      {"its window closes", [](NullPlatform& null) { null.close_window(null.webviews().at("main").window); }},
  };
  for (const auto& [name, event] : meanwhile) {
    SCOPED_TRACE(name);
    Seen seen;
    run_shell(
        [&](ShellHandle&, NullPlatform& null) {
          null.fire("main", WebProcessResponsiveness{false, page});
          ASSERT_EQ(null.delayed.size(), 1u);
          event(null);
          const int reloads_before = null.webviews().contains("main") ? null.webviews().at("main").reloads : 0;
          testing::internal::CaptureStderr();
          null.run_delayed();
          EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
          if (null.webviews().contains("main")) {
            EXPECT_EQ(null.webviews().at("main").processes_ended, 0);
            EXPECT_EQ(null.webviews().at("main").reloads, reloads_before);
          }
        },
        &seen);
    for (const auto& end : seen.ends) EXPECT_NE(end.reason, WebProcessEndReason::unresponsive);
  }
}

// An end the engine reports without an address (before anything was
// committed, or with an empty URI) gives it nothing to reload: the shell
// loads the page it knows of instead.
TEST(PageRecoveryTest, AnEndWithoutAnAddressLoadsThePageTheShellKnowsOf) {
  Seen seen;
  run_shell(
      [](ShellHandle&, NullPlatform& null) {
        const auto& main = null.webviews().at("main");
        const std::string start = main.spec.url;
        ASSERT_FALSE(start.empty());
        testing::internal::CaptureStderr();
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, ""});
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kestrel: the web process of web view `main` crashed; reloading " + start + "\n");
        EXPECT_EQ(main.reloads, 0);
        EXPECT_EQ(main.loads, std::vector<std::string>{start});

        // Once a page was committed, that page.
        null.fire("main", DocumentCommitted{"kestrel://localhost/other.html"});
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, ""});
        EXPECT_EQ(main.reloads, 0);
        ASSERT_FALSE(main.loads.empty());
        EXPECT_EQ(main.loads.back(), "kestrel://localhost/other.html");

        // While the failure page reports a TLS failure, that page again: the
        // insecure address is never tried by itself.
        auto& tool = null.webviews().at("tool");
        null.fire("tool", LoadFailure{"https://app.example/", LoadFailureKind::insecure, "unknown issuer"});
        null.fire("tool", WebProcessEnd{WebProcessEndReason::crashed, ""});
        EXPECT_EQ(tool.loads, (std::vector<std::string>{kFailurePage, kFailurePage}));
        EXPECT_EQ(tool.reloads, 0);

        // Too many ends: the failure page's button leads to the page that
        // kept ending.
        null.fire("main", WebProcessEnd{WebProcessEndReason::crashed, ""});
        EXPECT_EQ(main.loads.back(), kFailurePage);
        EXPECT_NE(fetch(null, "main", kFailurePage).body.find("href=\"kestrel://localhost/other.html\""),
                  std::string::npos);
      },
      &seen);
  ASSERT_EQ(seen.ends.size(), 4u);
  EXPECT_FALSE(seen.ends[0].url.empty());  // the hook hears what was brought back
  EXPECT_FALSE(seen.ends[3].reloading);
}

// A PageRecovery on its own, with a host that records what it is asked.
struct Recorder {
  int reloads = 0;
  int ended = 0;
  std::vector<std::string> loads;
  std::vector<std::function<void()>> later;

  std::shared_ptr<PageRecovery> make() {
    PageRecovery::Host host{
        [] {},
        [this] { ++reloads; },
        [this] { ++ended; },
        [this](const std::string& url) { loads.push_back(url); },
        [this](std::chrono::milliseconds, std::function<void()> task) { later.push_back(std::move(task)); },
        [](const std::string&) {},
        [] { return SteadyTime{}; },
    };
    return std::make_shared<PageRecovery>("main", "kestrel://localhost/", kFailurePage, RecoveryOptions{},
                                          std::move(host), nullptr);
  }
  void run_later() {
    for (auto& task : std::exchange(later, {})) task();
  }
};

// Timed tasks hold the recovery weakly and check that their work is still
// wanted: a retry or an end that comes after its window closed, or after
// the page came back, does nothing.
TEST(PageRecoveryTest, ATimedTaskWhoseWorkIsGoneDoesNothing) {
  const std::string address = "https://app.example/";
  const std::pair<const char*, std::function<void(std::shared_ptr<PageRecovery>&)>> meanwhile[] = {
      {"the recovery is gone", [](std::shared_ptr<PageRecovery>& recovery) { recovery.reset(); }},
      {"the page committed", [&](std::shared_ptr<PageRecovery>& recovery) { recovery->committed(address); }},
  };
  for (const auto& [name, event] : meanwhile) {
    SCOPED_TRACE(name);
    Recorder host;
    auto recovery = host.make();
    recovery->load_failed({address, LoadFailureKind::timed_out, "late"});
    recovery->responsiveness_changed({false, address});
    ASSERT_EQ(host.later.size(), 2u);  // the retry and the end of the hung process
    ASSERT_EQ(host.loads, std::vector<std::string>{kFailurePage});
    event(recovery);
    host.run_later();
    EXPECT_EQ(host.loads, std::vector<std::string>{kFailurePage});
    EXPECT_EQ(host.ended, 0);
    EXPECT_EQ(host.reloads, 0);
  }
}

TEST(FailurePageTest, EscapesWhatItShowsAndLinksOnlyWhereItMay) {
  const std::string hostile = "https://x.example/\"><script>alert(1)</script>{{heading}}";
  const std::string page = render_failure_page(
      FailureReport{LoadFailureKind::timed_out, hostile, "<b>late</b>", 0, true}, "App & Co", true);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;{{heading}}\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("App &amp; Co keeps trying"), std::string::npos);
  EXPECT_NE(page.find("<title>The server is not answering</title>"), std::string::npos);

  const std::string unlinked =
      render_failure_page(FailureReport{std::nullopt, "about:blank", "", 3, false}, "App", false);
  EXPECT_EQ(unlinked.find("href=\"about"), std::string::npos);
  EXPECT_NE(unlinked.find("aria-disabled=\"true\""), std::string::npos);
}

}  // namespace
}  // namespace kestrel
