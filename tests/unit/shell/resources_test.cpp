// The per-web-view resource table, the resources group's `close`, and the
// shell letting go of what a web view held when it closes or loads anew.
#include <gtest/gtest.h>

#include <functional>

#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "kestrel/resources.hpp"
#include "plugins/groups.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;

// Counts its living instances in an int owned by the test, which makes a release visible as a
// number. That int must outlive the instances, so the tests declare it before the table or shell
// that holds them.
struct Counter : Resource {
  explicit Counter(int& count) : alive(count) { ++alive; }
  ~Counter() override { --alive; }
  int& alive;
};
// A second, unrelated type, for lookups that find an id but ask for the wrong type.
struct Other : Resource {};

// A lookup needs the right web view, a known id and a fitting type; missing one of them gives the
// same error text.
TEST(ResourceTableTest, IdsReachOnlyTheirOwnWebViewAndType) {
  int alive = 0;
  ResourceTable table;
  const ResourceId a = table.add("main", std::make_shared<Counter>(alive));
  const ResourceId b = table.add("tool", std::make_shared<Other>());
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(table.get<Counter>("main", a).ok());
  // Asking for the base type succeeds as well, so the type check accepts a base class and not just
  // the exact class stored.
  EXPECT_TRUE(table.get<Resource>("tool", b).ok());

  struct Miss {
    const char* webview;
    ResourceId rid;
  };
  // In turn: `main`'s id asked for by `tool`, `tool`'s id asked for by `main`, zero, and an id
  // that was not handed out.
  for (const Miss& m : {Miss{"tool", a}, Miss{"main", b}, Miss{"main", 0}, Miss{"main", 999}}) {
    auto got = table.get<Counter>(m.webview, m.rid);
    ASSERT_FALSE(got.ok()) << m.webview << " " << m.rid;
    EXPECT_EQ(got.error().message, "resource id " + std::to_string(m.rid) + " is invalid");
  }
  // Held, but not of the asked type.
  EXPECT_EQ(table.get<Counter>("tool", b).error().message, "resource id " + std::to_string(b) + " is invalid");
}

// The table holds shared ownership, so closing an id or dropping a web view gives up the table's
// reference, and the object dies only if that was the last one.
TEST(ResourceTableTest, CloseAndDropReleaseUnlessSharedElsewhere) {
  int alive = 0;
  ResourceTable table;
  const ResourceId a = table.add("main", std::make_shared<Counter>(alive));
  auto shared = std::make_shared<Counter>(alive);
  table.add("main", shared);
  table.add("tool", std::make_shared<Counter>(alive));
  ASSERT_EQ(alive, 3);

  // Three objects become two. The second close of the same id fails, because the entry is gone and
  // not merely emptied.
  EXPECT_TRUE(table.close("main", a).ok());
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(table.close("main", a).error().message, "resource id " + std::to_string(a) + " is invalid");

  // Removes `main`'s remaining entry only. The two objects left are `shared` and the one under
  // `tool`; after the reset below only `tool`'s remains, still owned by the table.
  table.drop_webview("main");
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(alive, 2);  // `shared` still holds its object
  shared.reset();
  EXPECT_EQ(alive, 1);
}

// Two windows on the headless backend; `body` runs once both exist.
void run_shell(const std::function<void(ShellHandle&, NullPlatform&)>& body) {
  auto platform = make_null_platform();
  NullPlatform& null = *platform;
  run_null_shell(std::move(platform), two_window_context(), [&](ShellHandle& shell) {
    body(shell, null);
    return Result<void>{};
  });
}

// The group is made and set up by hand here, so the calls go straight to it and not through a page
// message.
TEST(ResourcesGroupTest, ClosesOnlyTheCallersOwnIds) {
  auto group = make_resources_group();
  run_shell([&](ShellHandle& shell, NullPlatform&) {
    ASSERT_TRUE(group->setup(shell).ok());
    const ResourceId rid = shell.resources().add("main", std::make_shared<Other>());
    const std::string invalid = "resource id " + std::to_string(rid) + " is invalid";
    // The refused call from `tool` must leave the entry alone: the next call, made for `main`,
    // still succeeds, and only the one after that finds the id gone.
    EXPECT_EQ(call_group(*group, "close", {{"rid", rid}}, "tool"), fails(invalid));
    EXPECT_EQ(call_group(*group, "close", {{"rid", rid}}), ok(nullptr));
    EXPECT_EQ(call_group(*group, "close", {{"rid", rid}}), fails(invalid));
    // A negative id fails while the arguments are read, with a different error from that of an
    // unknown id.
    EXPECT_EQ(call_group(*group, "close", {{"rid", -1}}),
              fails("invalid args `rid` for command `close`: invalid type: integer `-1`, expected u32"));
    EXPECT_EQ(call_group(*group, "close", json::object()),
              fails("invalid args `rid` for command `close`: command close missing required key rid"));
  });
}

// Follows the count through both releases: 2 falls to 1 when `main` commits a new document, rises
// to 2 with the next add, and falls to 1 when `tool` closes.
TEST(ResourcesGroupTest, ANewDocumentOrAClosedWindowReleasesWhatItsWebViewHeld) {
  int alive = 0;
  run_shell([&](ShellHandle& shell, NullPlatform& null) {
    shell.resources().add("main", std::make_shared<Counter>(alive));
    shell.resources().add("tool", std::make_shared<Counter>(alive));
    null.fire("main", DocumentCommitted{});
    EXPECT_EQ(alive, 1);

    shell.resources().add("main", std::make_shared<Counter>(alive));
    null.close_window(*shell.window_id("tool"));
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(shell.resources().size(), 1u);
  });
  // The entry `main` still held is released along with the shell, which is gone once run_shell
  // returns.
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace kestrel
