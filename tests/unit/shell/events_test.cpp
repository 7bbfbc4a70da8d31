// The event system through a running shell on the headless backend: pages
// call the event group over the message route, deliveries are the texts
// the shell sends each page, and window events come from the backend.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/event_target.hpp"
#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using group_test::run_null_shell;
using group_test::two_window_context;

// What a page was sent: replies to its calls, and event deliveries.
struct PageRecord {
  // Resolve and reject ids share this map. Which of a call's two ids turns up in it tells whether
  // the call succeeded.
  std::map<std::uint32_t, json> replies;  // by callback id
  std::vector<json> deliveries;          // {handler, event, id, payload}
};

// Splits the reply scripts the shell ran in a page into runCallback calls,
// and reads the deliveries from the texts it sent there.
PageRecord read_page(const NullPlatform::WebView& view) {
  PageRecord record;
  const std::vector<std::string>& scripts = view.evaluated;
  // The handler is folded into the delivery's own object, so that a test can compare handler,
  // event and payload in one step.
  for (auto& [handler, value] : group_test::read_callback_texts(view.sent)) {
    value["handler"] = handler;
    record.deliveries.push_back(std::move(value));
  }
  constexpr std::string_view kCall = "__KESTREL_BRIDGE__.runCallback(";
  for (const std::string& script : scripts) {
    std::size_t at = 0;
    while ((at = script.find(kCall, at)) != std::string::npos) {
      at += kCall.size();
      // The call ends at the first ");", so a reply read here must not contain that pair itself.
      // For `runCallback(1000,null);` the call text is `1000,null`.
      const std::size_t end = script.find(");", at);
      const std::string call = script.substr(at, end - at);
      // Only the first comma separates the id from the value; later ones belong to the reply's
      // JSON, which is parsed whole.
      const std::size_t comma = call.find(',');
      const auto id = static_cast<std::uint32_t>(std::stoul(call.substr(0, comma)));
      record.replies[id] = json::parse(call.substr(comma + 1));
      // The search goes on behind this call, so a script that holds several calls yields all of
      // them.
      at = end;
    }
  }
  return record;
}

// `run` sets the two pointers before it calls `body`, and the helpers dereference them unchecked.
// Shell calls, fired events and looks at a page therefore belong inside `body`.
class EventsTest : public ::testing::Test {
 protected:
  // A shell with windows "main" and "tool" whose local pages may use the
  // event group; `body` runs once both exist.
  void run(const std::function<void(ShellHandle&)>& body) {
    auto platform = make_null_platform();
    // The plain pointer is taken before the platform is moved into the shell's run; afterwards
    // `platform` is empty and `null_` is the test's way to the backend.
    null_ = platform.get();
    AppContext context = two_window_context();
    for (const char* command : {"listen", "unlisten", "emit", "emit_to"}) {
      CommandGrant grant;
      // The pattern `*` matches every window label, so "main" and "tool" get the same rights. A
      // command without a grant is refused, as `plugin:event|nope` is in the last test.
      grant.windows.push_back(*Glob::compile("*"));
      context.permissions.allowed[std::string("plugin:event|") + command] = {grant};
    }
    run_null_shell(std::move(platform), std::move(context), [&](ShellHandle& shell) {
      shell_ = &shell;
      body(shell);
      return Result<void>{};
    });
  }

  // Calls `command` of the event group from the local page of web view
  // `label`, as its transport would post it; gives {ok, value}.
  json call(const std::string& label, const std::string& command, const json& args) {
    // Every call takes two fresh ids, the first one 1000 and 1001. Older replies stay in the view
    // until `delivered` clears it, so a reused id could pick up the answer to an earlier call.
    const std::uint32_t resolve = next_id_++;
    const std::uint32_t reject = next_id_++;
    const json message = {{"command", "plugin:event|" + command}, {"resolveId", resolve}, {"rejectId", reject},
                          {"invokeKey", std::string(shell_->invoke_key())}, {"args", args}};
    // The page is read as soon as `fire` returns, without waiting, so these tests rely on the
    // shell having answered by then.
    null_->fire(label, PageMessage{"kestrel://localhost/", message.dump()});
    const PageRecord page = read_page(null_->webviews().at(label));
    if (page.replies.count(resolve)) return {{"ok", true}, {"value", page.replies.at(resolve)}};
    if (page.replies.count(reject)) return {{"ok", false}, {"value", page.replies.at(reject)}};
    // A bare string equals no {ok, value} object, so a call that was dropped without an answer
    // fails the caller's comparison.
    return "no reply";
  }

  // Listens from page `label` with callback id `handler`; gives the event id.
  std::uint32_t listen(const std::string& label, const std::string& event, const json& target,
                       std::uint32_t handler) {
    const json reply = call(label, "listen", {{"event", event}, {"target", target}, {"handler", handler}});
    // gtest's ASSERT macros return without a value and so cannot stand in a function that returns
    // an id.
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    return reply.value("value", 0u);
  }

  // The deliveries page `label` has had since the last look, as
  // {handler, event, payload} (the event id checked separately).
  std::vector<json> delivered(const std::string& label) {
    auto& view = null_->webviews().at(label);
    std::vector<json> out;
    // The loop binds to a member of the temporary record, which keeps the whole record alive until
    // the loop ends. Each delivery is copied, as its id is erased.
    for (json d : read_page(view).deliveries) {
      d.erase("id");
      out.push_back(std::move(d));
    }
    // Clearing both lists is what makes the next look start afresh. Replies go with them, which
    // does no harm because `call` has read its own before it returns.
    view.evaluated.clear();
    view.sent.clear();
    return out;
  }

  // The result is dereferenced unchecked, so `label` must name a window that is still open.
  WindowId window_id(const std::string& label) { return *shell_->window_id(label); }

  NullPlatform* null_ = nullptr;
  ShellHandle* shell_ = nullptr;
  std::uint32_t next_id_ = 1000;
};

// Builds the form `delivered` gives, without the event id. Tests that care about the id read the
// page with `read_page` instead.
json delivery(std::uint32_t handler, const std::string& event, const json& payload) {
  return {{"handler", handler}, {"event", event}, {"payload", payload}};
}

const json kAny = {{"kind", "Any"}};
// Without a label the key is left out rather than set to null. BadArgumentsAreRefused uses this to
// make a `Window` target that lacks its label.
json target(const char* kind, const char* label = nullptr) {
  json t = {{"kind", kind}};
  if (label != nullptr) t["label"] = label;
  return t;
}

TEST_F(EventsTest, ListenEmitUnlistenRoundTrip) {
  run([&](ShellHandle&) {
    const std::uint32_t id = listen("main", "saved", kAny, 41);
    EXPECT_GT(id, 0u);
    // Empties the page's record, so that the delivery read below can only come from the emit that
    // follows.
    delivered("main");
    EXPECT_EQ(call("main", "emit", {{"event", "saved"}, {"payload", {{"n", 1}}}}), (json{{"ok", true}, {"value", nullptr}}));
    // Delivery carries the listener's own event id.
    const PageRecord page = read_page(null_->webviews().at("main"));
    // `read_page` clears nothing, so the same delivery is seen again by `delivered` below, which
    // then removes it.
    ASSERT_EQ(page.deliveries.size(), 1u);
    EXPECT_EQ(page.deliveries[0]["id"], id);
    EXPECT_EQ(delivered("main"), std::vector<json>{delivery(41, "saved", {{"n", 1}})});
    // Other names, and an emit without payload.
    call("main", "emit", {{"event", "other"}});
    EXPECT_TRUE(delivered("main").empty());
    call("main", "emit", {{"event", "saved"}});
    // A payload that was left out reaches the listener as null; the delivery is not skipped.
    EXPECT_EQ(delivered("main"), std::vector<json>{delivery(41, "saved", nullptr)});
    // Another page cannot remove the listener; its own page can.
    call("tool", "unlisten", {{"event", "saved"}, {"eventId", id}});
    call("main", "emit", {{"event", "saved"}});
    // One delivery shows that the listener is still there, although "tool" gave the right name and
    // the right id.
    EXPECT_EQ(delivered("main").size(), 1u);
    EXPECT_EQ(call("main", "unlisten", {{"event", "saved"}, {"eventId", id}}), (json{{"ok", true}, {"value", nullptr}}));
    call("main", "emit", {{"event", "saved"}});
    EXPECT_TRUE(delivered("main").empty());
  });
}

TEST_F(EventsTest, EmitToReachesTheListenersWhoseTargetMatches) {
  // Listeners 1 to 4 live in page "main" and 5 to 7 in page "tool". What counts for a match is the
  // target a listener names, not the page it lives in, which is why 7 goes with main's window.
  run([&](ShellHandle&) {
    listen("main", "ping", kAny, 1);
    listen("main", "ping", target("Window", "main"), 2);
    listen("main", "ping", target("Webview", "main"), 3);
    listen("main", "ping", target("App"), 4);
    listen("tool", "ping", target("WebviewWindow", "tool"), 5);
    listen("tool", "ping", target("AnyLabel", "tool"), 6);
    listen("tool", "ping", target("Window", "main"), 7);  // a page listening to another window
    struct Case {
      json to;
      std::vector<std::uint32_t> heard;  // handlers, main's first
    };
    // For `Window` main the listeners heard are 1 through Any, and 2 and 7 through the same
    // window; 3 names the web view and stays silent. `WebviewWindow` main adds 3, since it matches
    // either half of that label. `App` reaches 4 and the Any listener, but no labelled target.
    const std::vector<Case> cases = {
        {kAny, {1, 2, 3, 4, 5, 6, 7}},
        {target("App"), {1, 4}},
        {target("Window", "main"), {1, 2, 7}},
        {target("Webview", "main"), {1, 3}},
        {target("WebviewWindow", "main"), {1, 2, 3, 7}},
        {target("AnyLabel", "main"), {1, 2, 3, 7}},
        {target("Window", "tool"), {1, 5, 6}},
        {target("Webview", "nobody"), {1}},
    };
    delivered("main");
    delivered("tool");
    for (const auto& c : cases) {
      // The sender is "tool" in each case, so the differences come from the target alone. Emitting
      // to a label that nobody has still succeeds.
      EXPECT_EQ(call("tool", "emit_to", {{"target", c.to}, {"event", "ping"}, {"payload", 0}}),
                (json{{"ok", true}, {"value", nullptr}}));
      // The vectors are compared in order: main's page is read first, and within a page the
      // deliveries must come in the order of registration.
      std::vector<std::uint32_t> heard;
      for (const char* page : {"main", "tool"}) {
        for (const json& d : delivered(page)) heard.push_back(d["handler"]);
      }
      EXPECT_EQ(heard, c.heard) << c.to.dump();
    }
  });
}

TEST_F(EventsTest, BadArgumentsAreRefused) {
  const std::string bad_name = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  run([&](ShellHandle&) {
    struct Case {
      const char* command;
      json args;
      std::string text;
    };
    // A handler must fit in 32 unsigned bits: 4294967296 is 2^32, one more than the largest value,
    // and -1 lies below the range. A number written as a string, as in the `eventId` case, is not
    // converted.
    const std::vector<Case> cases = {
        {"listen", {{"event", ""}, {"target", kAny}, {"handler", 1}}, bad_name},
        {"listen", {{"event", "a b"}, {"target", kAny}, {"handler", 1}}, bad_name},
        {"emit", {{"event", "é"}}, bad_name},
        {"emit", {{"event", 5}}, "invalid args `event` for command `emit`: invalid type: integer `5`, expected a borrowed string"},
        {"listen", {{"event", "a"}, {"target", kAny}, {"handler", -1}},
         "invalid args `handler` for command `listen`: invalid type: integer `-1`, expected u32"},
        {"listen", {{"event", "a"}, {"target", kAny}, {"handler", 4294967296}},
         "invalid args `handler` for command `listen`: invalid type: integer `4294967296`, expected u32"},
        {"listen", {{"event", "a"}, {"handler", 1}},
         "invalid args `target` for command `listen`: command listen missing required key target"},
        {"emit_to", {{"event", "a"}, {"target", target("Window")}},
         "invalid args `target` for command `emit_to`: a `Window` target needs a string `label`"},
        {"emit_to", {{"event", "a"}, {"target", target("Everyone")}},
         "invalid args `target` for command `emit_to`: unknown target kind `Everyone`"},
        {"unlisten", {{"event", "a"}, {"eventId", "1"}},
         "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
    };
    for (const auto& c : cases) {
      // A refusal must arrive under the reject id with exactly this text; an answer under the
      // resolve id would give `ok` as true.
      EXPECT_EQ(call("main", c.command, c.args), (json{{"ok", false}, {"value", c.text}})) << c.args.dump();
    }
    EXPECT_TRUE(delivered("main").empty()) << "a refused listen left a listener";
  });
}

TEST_F(EventsTest, WindowEventsReachTheListenersOfThatWindow) {
  run([&](ShellHandle&) {
    listen("main", "kestrel://resize", target("Window", "main"), 1);
    // Drag events reach a `Webview` target here and a `Window` target in
    // ShellEventNamesAndPayloads, so a change to their target must keep both matching.
    listen("main", "kestrel://drag-drop", target("Webview", "main"), 2);
    listen("main", "kestrel://focus", kAny, 3);
    listen("tool", "kestrel://resize", target("Window", "tool"), 4);
    delivered("main");
    delivered("tool");
    const WindowId main = window_id("main");
    null_->fire(main, WindowResized{{800, 600}});
    null_->fire(main, FileDrag{FileDrag::Phase::drop, {"/tmp/a b.txt"}, {5, 6}});
    null_->fire(window_id("tool"), WindowFocusChanged{true});
    EXPECT_EQ(delivered("main"),
              (std::vector<json>{delivery(1, "kestrel://resize", {{"width", 800}, {"height", 600}}),
                                 delivery(2, "kestrel://drag-drop",
                                          {{"paths", {"/tmp/a b.txt"}}, {"position", {{"x", 5}, {"y", 6}}}}),
                                 // an Any listener hears every window's focus
                                 delivery(3, "kestrel://focus", nullptr)}));
    // Tool's one listener waits for a resize of its own window. The resize fired above was main's,
    // and tool itself only gained focus.
    EXPECT_TRUE(delivered("tool").empty());
  });
}

TEST_F(EventsTest, ShellEventNamesAndPayloads) {
  struct Case {
    BackendEventKind event;
    const char* name;
    json payload;
  };
  // The flag of WindowFocusChanged selects between two event names. Among the drag phases, `over`
  // carries a position without paths, and `leave` carries null.
  const std::vector<Case> cases = {
      {WindowResized{{1280, 720}}, "kestrel://resize", {{"width", 1280}, {"height", 720}}},
      {WindowMoved{{-5, 20}}, "kestrel://move", {{"x", -5}, {"y", 20}}},
      {WindowFocusChanged{true}, "kestrel://focus", nullptr},
      {WindowFocusChanged{false}, "kestrel://blur", nullptr},
      {WindowScaleChanged{2, {2560, 1440}}, "kestrel://scale-change",
       {{"scaleFactor", 2.0}, {"size", {{"width", 2560}, {"height", 1440}}}}},
      {WindowThemeChanged{Theme::dark}, "kestrel://theme-changed", "dark"},
      {WindowCloseRequested{}, "kestrel://close-requested", nullptr},
      {FileDrag{FileDrag::Phase::enter, {"/a", "/b"}, {1, 2}}, "kestrel://drag-enter",
       {{"paths", {"/a", "/b"}}, {"position", {{"x", 1}, {"y", 2}}}}},
      {FileDrag{FileDrag::Phase::over, {}, {3, 4}}, "kestrel://drag-over", {{"position", {{"x", 3}, {"y", 4}}}}},
      {FileDrag{FileDrag::Phase::leave, {}, {}}, "kestrel://drag-leave", nullptr},
  };
  run([&](ShellHandle& shell) {
    std::vector<json> heard;
    // All the names are listened to before anything is fired. The exact comparison below therefore
    // also catches an event that raises a second name, such as a blur beside a focus.
    for (const auto& c : cases) {
      auto id = shell.events().listen(c.name, EventTarget{EventTarget::Kind::window, "main"},
                                      [&](const Event& e) { heard.push_back({e.name, e.payload}); });
      ASSERT_TRUE(id.ok()) << c.name;
    }
    for (const auto& c : cases) {
      heard.clear();
      null_->fire(window_id("main"), c.event);
      // Both sides hold a two-element JSON array of name and payload. The braces do not make an
      // object, because the first element is a string and not a key-value pair.
      EXPECT_EQ(heard, (std::vector<json>{{c.name, c.payload}})) << c.name;
    }
  });
}

TEST_F(EventsTest, ANewDocumentOrAClosedWindowDropsItsListeners) {
  run([&](ShellHandle&) {
    listen("main", "x", kAny, 1);
    listen("tool", "x", kAny, 2);
    listen("tool", "kestrel://destroyed", target("Window", "main"), 3);
    // A new document in "main" takes the place of the page that registered handler 1, so its
    // callback no longer exists and the listener has to go. Listeners of "tool" stay, including 3,
    // whose target is main's window.
    null_->fire("main", DocumentCommitted{});
    call("tool", "emit", {{"event", "x"}});
    EXPECT_TRUE(delivered("main").empty());
    EXPECT_EQ(delivered("tool").size(), 1u);
    // Closing main tells the page that listens to it elsewhere.
    listen("main", "x", kAny, 4);
    // The backend keys its windows by id, so main is found by the label in its definition.
    for (auto& [id, window] : null_->windows()) {
      if (window.definition.label == "main") null_->close_window(id);
    }
    // Listener 3 belongs to tool's page, so it outlives main and can report the closing. The
    // listener is tied to the page that made it, while its target only selects events.
    EXPECT_EQ(delivered("tool"), std::vector<json>{delivery(3, "kestrel://destroyed", nullptr)});
    EXPECT_EQ(call("tool", "emit", {{"event", "x"}}), (json{{"ok", true}, {"value", nullptr}}));
    // Handler 4 went with main's page. The emit still succeeds and reaches the one listener left
    // for this name.
    EXPECT_EQ(delivered("tool"), std::vector<json>{delivery(2, "x", nullptr)});
  });
}

TEST_F(EventsTest, NativeCodeEmitsToPagesAndHearsThem) {
  run([&](ShellHandle& shell) {
    listen("main", "from-native", target("Window", "main"), 9);
    delivered("main");
    // An `any_label` target matches the listener's `Window` target, as both name "main". The
    // braces make the payload the JSON array [1, 2].
    ASSERT_TRUE(shell.events().emit_to(EventTarget{EventTarget::Kind::any_label, "main"}, "from-native", {1, 2}).ok());
    EXPECT_EQ(delivered("main"), std::vector<json>{delivery(9, "from-native", {1, 2})});
    // Native callers meet the same name rule as pages, with the same text, but get it as an error
    // result instead of a reply.
    EXPECT_EQ(shell.events().emit("bad name", nullptr).error().message,
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");

    std::vector<Event> heard;
    // The callback holds a reference to `heard`, so the vector is declared first and the listener
    // is removed again before the body ends.
    auto id = shell.events().listen("from-page", EventTarget{}, [&](const Event& e) { heard.push_back(e); });
    ASSERT_TRUE(id.ok());
    call("tool", "emit", {{"event", "from-page"}, {"payload", "hi"}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload, "hi");
    // The event names the web view it came from, which lets native code tell "tool" from "main".
    EXPECT_EQ(heard[0].source_webview, "tool");
    shell.events().unlisten(*id);
    call("tool", "emit", {{"event", "from-page"}});
    // The count stays at 1, so the emit after `unlisten` no longer reached the callback.
    EXPECT_EQ(heard.size(), 1u);
  });
}

// The matching rule on its own, both ways round, and the names.
TEST(EventTargets, MatchingIsSymmetricAndNamesAreChecked) {
  using K = EventTarget::Kind;
  struct Case {
    EventTarget a;
    EventTarget b;
    bool match;
  };
  // `any` matches every kind, while `app` matches itself or `any`. The other kinds need equal
  // labels, and even then a window and a web view differ unless one side is `webview_window` or
  // `any_label`.
  const std::vector<Case> cases = {
      {{K::any, ""}, {K::window, "w"}, true},     {{K::app, ""}, {K::app, ""}, true},
      {{K::app, ""}, {K::window, "w"}, false},    {{K::any_label, "w"}, {K::webview, "w"}, true},
      {{K::any_label, "w"}, {K::app, ""}, false}, {{K::window, "w"}, {K::webview, "w"}, false},
      {{K::window, "w"}, {K::window, "v"}, false}, {{K::webview_window, "w"}, {K::webview, "w"}, true},
      {{K::webview_window, "w"}, {K::window, "v"}, false},
  };
  for (const auto& c : cases) {
    // Each pair is checked both ways, so a new kind has to be handled whichever side it stands on.
    EXPECT_EQ(event_target_matches(c.a, c.b), c.match);
    EXPECT_EQ(event_target_matches(c.b, c.a), c.match);
  }
  // The last name uses all four permitted punctuation characters. Among the bad names, `a` with a
  // line break catches a check that overlooks the final character, and `é` is a letter outside the
  // permitted set.
  for (const char* good : {"a", "Z9", "kestrel://drag-drop", "a_b/c:d-e"}) EXPECT_TRUE(is_valid_event_name(good));
  for (const char* bad : {"", " ", "a.b", "a\n", "é", "a*"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// However many listen, an emit writes its payload once per web view: one
// text there names every listener, and each still gets its own event id.
TEST_F(EventsTest, AnEmitSendsEachWebViewOneTextWithThePayloadOnce) {
  run([&](ShellHandle&) {
    std::set<std::uint32_t> ids;
    // The returned event ids are collected here and compared below with the ids in the deliveries,
    // so a listener left out of the shared text would be noticed.
    for (std::uint32_t handler = 1; handler <= 1000; ++handler) ids.insert(listen("main", "big", kAny, handler));
    listen("tool", "big", kAny, 7);
    delivered("main");
    delivered("tool");
    const std::string payload(1 << 20, 'x');
    // In a JavaScript object literal a `__proto__` key sets the prototype, whereas JSON parsing
    // makes it an ordinary property. The payload must arrive in the second form.
    ASSERT_EQ(call("main", "emit", {{"event", "big"}, {"payload", {{"__proto__", payload}}}}).value("ok", false), true);
    // This refers to the view's own list, so `delivered` must not be called while it is in use, as
    // that would empty it.
    const auto& sent = null_->webviews().at("main").sent;
    ASSERT_EQ(sent.size(), 1u);
    // The payload has 1,048,576 bytes. The allowance of 20,000 leaves about 20 bytes for each of
    // the 1000 listeners, far too little for a second copy.
    EXPECT_LT(sent[0].size(), payload.size() + 20'000) << "the payload is written once";
    std::set<std::uint32_t> delivered_ids;
    for (const json& d : read_page(null_->webviews().at("main")).deliveries) {
      EXPECT_EQ(d["payload"]["__proto__"], payload) << "an ordinary key";
      delivered_ids.insert(d["id"].get<std::uint32_t>());
    }
    EXPECT_EQ(delivered_ids, ids);
    EXPECT_EQ(null_->webviews().at("tool").sent.size(), 1u);
  });
}

// A backend that gives each message its own way back gets every answer
// there, refusals included, and no reply script runs in the page; a
// message the shell drops (a wrong invoke key) gets no answer at all.
TEST_F(EventsTest, AMessageWithItsOwnReplyIsAnsweredThroughItOnly) {
  run([&](ShellHandle& shell) {
    std::vector<std::string> answers;
    const auto post = [&](const std::string& command, const json& args, std::string_view key) {
      // The ids are fixed because each answer goes into `answers` in turn. An answer that begins
      // with 5 is a success and one with 6 a refusal.
      const json message = {{"command", command}, {"resolveId", 5}, {"rejectId", 6},
                            {"invokeKey", std::string(key)}, {"args", args}};
      // The third field is the message's own way back. `call` leaves it out and finds its answers
      // in the scripts run in the page.
      null_->fire("main", 
          PageMessage{"kestrel://localhost/", message.dump(), [&](std::string text) { answers.push_back(text); }});
    };
    post("plugin:event|listen", {{"event", "saved"}, {"target", kAny}, {"handler", 41}}, shell.invoke_key());
    post("plugin:event|listen", {{"target", kAny}, {"handler", 41}}, shell.invoke_key());
    post("plugin:event|nope", json::object(), shell.invoke_key());
    post("plugin:event|listen", {{"event", "saved"}, {"target", kAny}, {"handler", 41}}, "wrong key");
    // Four messages give three answers: the one with the wrong key is dropped without even a
    // refusal. The test stops here on any other count, since the entries are read by index below.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].starts_with("j5\n")) << answers[0];
    // Skips the three characters `j5` and the line break; what follows is the event id as JSON.
    // The offset holds for a one-digit callback id.
    EXPECT_GT(json::parse(answers[0].substr(3)).get<std::uint32_t>(), 0u);
    EXPECT_TRUE(answers[1].starts_with("j6\n\"")) << answers[1];
    EXPECT_EQ(answers[2], "j6\n\"Command plugin:event|nope not allowed by ACL\"");
    EXPECT_TRUE(null_->webviews().at("main").evaluated.empty());
  });
}

}  // namespace
}  // namespace kestrel
