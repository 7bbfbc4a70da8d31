// The writer refuses names that would not read back as the same C++, and a
// template whose placeholders are not exactly the ones it fills.
#include <gtest/gtest.h>

#include <string>

#include "permission_table/writer.hpp"
#include "permission_catalogue.hpp"

namespace permission_gen {
namespace {

// Calls render() with an empty ResolvedTable, so that the names, the capability identifier and the
// template text alone decide the outcome. One test feeds it names it must refuse and names it must
// accept, the other an identifier that looks like a placeholder and then faulty templates. Error
// messages are compared in full, so a rewording in the writer has to be repeated here. This
// template holds each of the six placeholders once, and two of the three faulty templates are
// built by appending to it.
constexpr std::string_view kTemplate =
    "// @CAPABILITY@\n#include \"@HEADER@\"\nnamespace @NAMESPACE@ {\n@LABEL_ARRAYS@\n@GRANT_ARRAYS@\n@SCOPE_ARRAYS@\n}\n";

TEST(PermissionWriter, RefusesNamesThatWouldChangeTheSource) {
  // Each row spoils one of the three values and keeps the other two valid, so the expected message
  // can only come from the spoilt one.
  const struct {
    std::string cpp_namespace;
    std::string header;
    std::string capability;
    std::string error;
  } cases[] = {
      {"", "app.hpp", "cap", "namespace '' is not a C++ namespace name"},
      {"my-app", "app.hpp", "cap", "namespace 'my-app' is not a C++ namespace name"},
      {"9app", "app.hpp", "cap", "namespace '9app' is not a C++ namespace name"},
      {"my::", "app.hpp", "cap", "namespace 'my::' is not a C++ namespace name"},
      {"::my", "app.hpp", "cap", "namespace '::my' is not a C++ namespace name"},
      {"my {} namespace x", "app.hpp", "cap", "namespace 'my {} namespace x' is not a C++ namespace name"},
      {"app", "", "cap", "header '' cannot be written in an #include \"...\" line"},
      {"app", "a\".hpp", "cap", "header 'a\".hpp' cannot be written in an #include \"...\" line"},
      {"app", "a\n.hpp", "cap", "header 'a\n.hpp' cannot be written in an #include \"...\" line"},
      {"app", "app.hpp", "cap\nint x;", "capability 'cap\nint x;': its identifier cannot be written in a comment line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Capability capability = testing::local_capability({});
    capability.identifier = c.capability;
    auto source = render(kTemplate, ResolvedTable{}, capability, OutputNames{c.cpp_namespace, c.header});
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().message, c.error);
  }
  for (const char* name : {"velmora", "my_app::permissions", "App2"}) {
    EXPECT_TRUE(render(kTemplate, ResolvedTable{}, testing::local_capability({}), OutputNames{name, "app.hpp"})) << name;
  }
}

TEST(PermissionWriter, FillsEachPlaceholderOnceAndOnlyKnownOnes) {
  const OutputNames names{"app", "app.hpp"};
  Capability capability = testing::local_capability({});
  // A value spelling a placeholder is written as it is, not filled again.
  capability.identifier = "@NAMESPACE@";
  auto source = render(kTemplate, ResolvedTable{}, capability, names);
  ASSERT_TRUE(source) << source.error().message;
  // The identifier stays as the text @NAMESPACE@ in the first line, while the template's own
  // @NAMESPACE@ becomes app in the third. Replacing one placeholder after another over the whole
  // text could turn the first line into "// app".
  EXPECT_TRUE(source->starts_with("// @NAMESPACE@\n#include \"app.hpp\"\nnamespace app {\n")) << *source;

  // The first two rows extend a complete template, so nothing is missing from them; the third
  // leaves out only @SCOPE_ARRAYS@.
  const struct {
    std::string text;
    std::string error;
  } faulty[] = {
      {std::string(kTemplate) + "@NAMESPCE@", "template: unknown placeholder '@NAMESPCE@'"},
      {std::string(kTemplate) + "a@b", "template: an '@' opens no placeholder"},
      {"// @CAPABILITY@ @HEADER@ @NAMESPACE@ @LABEL_ARRAYS@ @GRANT_ARRAYS@",
       "template: placeholder '@SCOPE_ARRAYS@' is missing"},
  };
  for (const auto& c : faulty) {
    auto refused = render(c.text, ResolvedTable{}, testing::local_capability({}), names);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().message, c.error);
  }
}

}  // namespace
}  // namespace permission_gen
