// The window table keeps its two indexes, label and window id, in step: a
// refused insert leaves neither behind, and an erased window frees both its
// label and its id for new windows.
#include <gtest/gtest.h>

#include "shell/window_table.hpp"

namespace kestrel {
namespace {

struct Named {
  WindowId id;
  std::string label;
};

// What each index answers for `id` and `label`.
void expect_window(WindowTable& table, WindowId id, const std::string& label) {
  const WindowRecord* by_id = table.by_id(id);
  ASSERT_NE(by_id, nullptr) << "id " << id;
  EXPECT_EQ(by_id->label, label);
  EXPECT_EQ(table.id_of(label), std::optional<WindowId>(id)) << label;
  EXPECT_EQ(table.by_label(label), by_id);
}

void expect_no_window(WindowTable& table, WindowId id, const std::string& label) {
  EXPECT_EQ(table.by_id(id), nullptr) << "id " << id;
  EXPECT_EQ(table.by_label(label), nullptr) << label;
}

TEST(WindowTableTest, AnInsertTakingALabelOrAnIdInUseIsRefusedAndIndexesNothing) {
  struct Case {
    const char* what;
    Named refused;
    Named free_after;  // the refused record's other key, still free
  };
  const Case cases[] = {
      {"label in use", {2, "main"}, {2, "second"}},
      {"id in use", {1, "second"}, {3, "second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowTable table;
    ASSERT_NE(table.insert({1, "main", {}, {}}), nullptr);

    EXPECT_EQ(table.insert({c.refused.id, c.refused.label, {}, {}}), nullptr);
    expect_window(table, 1, "main");
    EXPECT_EQ(table.labels(), std::vector<std::string>{"main"});

    ASSERT_NE(table.insert({c.free_after.id, c.free_after.label, {}, {}}), nullptr);
    expect_window(table, c.free_after.id, c.free_after.label);
    expect_window(table, 1, "main");
  }
}

TEST(WindowTableTest, AnErasedWindowsLabelAndIdServeNewWindowsApart) {
  WindowTable table;
  ASSERT_NE(table.insert({1, "main", {}, {}}), nullptr);
  ASSERT_NE(table.insert({2, "second", {}, {}}), nullptr);

  EXPECT_EQ(table.erase(1), std::optional<std::string>("main"));
  expect_no_window(table, 1, "main");
  EXPECT_EQ(table.erase(1), std::nullopt);  // gone already: nothing else goes
  expect_window(table, 2, "second");

  // The label comes back under a new id, the old id under a new label.
  ASSERT_NE(table.insert({3, "main", {}, {}}), nullptr);
  ASSERT_NE(table.insert({1, "third", {}, {}}), nullptr);
  expect_window(table, 3, "main");
  expect_window(table, 1, "third");
  expect_window(table, 2, "second");
  EXPECT_EQ(table.labels(), (std::vector<std::string>{"main", "second", "third"}));

  for (WindowId id : {1, 2, 3}) EXPECT_TRUE(table.erase(id).has_value()) << id;
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(table.labels().empty());
}

}  // namespace
}  // namespace kestrel
