/*
 * Renders a resolved table as C++ source by filling a template with names and generated constexpr
 * arrays. render first runs check_names, because the namespace, header and capability identifier
 * are pasted in as they are, while labels, command keys, plugin names and scope entries pass
 * through literal. string_array and scope_arrays build the array text, and fill puts every piece
 * in its place or reports a template that does not match the values.
 */
#include "permission_table/writer.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <vector>

namespace permission_gen {

namespace {

using kestrel::Error;
using kestrel::Result;

bool is_identifier(std::string_view word) {
  if (word.empty() || (word.front() >= '0' && word.front() <= '9')) return false;
  for (char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Checks the parts between "::" one by one. "a::b" passes; "::a" and "a::" fail because one part
// is empty, and "a:b" fails on the single colon.
bool is_qualified_identifier(std::string_view name) {
  for (;;) {
    const auto sep = name.find("::");
    if (!is_identifier(name.substr(0, sep))) return false;
    if (sep == std::string_view::npos) return true;
    name.remove_prefix(sep + 2);
  }
}

bool has_control_character(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
    // otherwise be negative and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

Result<void> check_names(const Capability& capability, const OutputNames& names) {
  if (!is_qualified_identifier(names.cpp_namespace)) {
    return Error{"namespace '" + names.cpp_namespace + "' is not a C++ namespace name"};
  }
  // A quote would end the include path early, and a line break would split the directive.
  if (names.header.empty() || names.header.find('"') != std::string::npos || has_control_character(names.header)) {
    return Error{"header '" + names.header + "' cannot be written in an #include \"...\" line"};
  }
  if (has_control_character(capability.identifier)) {
    return Error{"capability '" + capability.identifier + "': its identifier cannot be written in a comment line"};
  }
  return {};
}

// A C++ string literal holding exactly `text`; octal escapes are at most three
// digits, so a following digit can never extend them.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Writes the byte as three octal digits, from the top bits down: a newline, 10, becomes
      // \012, and 0xC3 becomes \303. The output therefore stays plain ASCII whatever the labels or
      // scopes contain.
      const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      out.append(digits, sizeof digits);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string string_array(std::string_view name, const std::vector<std::string>& items) {
  // The size is taken from the list itself, so it always agrees with the elements written. An
  // empty list gives a zero-length array closed on the same line.
  std::string out = "constexpr std::array<std::string_view, " + std::to_string(items.size()) + "> " +
                    std::string(name) + "{{";
  for (std::size_t i = 0; i < items.size(); ++i) out += std::string(i == 0 ? "\n" : ",\n") + "    " + literal(items[i]);
  return out + (items.empty() ? "}};\n" : "\n}};\n");
}

std::vector<std::string> dumped(const std::vector<nlohmann::json>& values) {
  std::vector<std::string> texts;
  for (const auto& value : values) texts.push_back(value.dump());
  return texts;
}

// The template puts each block on lines of its own.
std::string without_last_newline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string scope_arrays(const ResolvedTable& table) {
  std::string arrays;
  std::string rows;
  std::size_t index = 0;
  for (const auto& [plugin, lists] : table.global_scopes) {
    // Numbered names are used because a plugin name may contain '-', which a C++ identifier
    // cannot. The first plugin in name order gets kScope0Allow and kScope0Deny, and its row in
    // kGlobalScopes refers to both, so the arrays must be written before the rows.
    const std::string base = "kScope" + std::to_string(index++);
    arrays += string_array(base + "Allow", dumped(lists.allow)) + string_array(base + "Deny", dumped(lists.deny));
    rows += "\n    {" + literal(plugin) + ", " + base + "Allow, " + base + "Deny},";
  }
  // Drops the comma after the last row.
  if (!rows.empty()) rows.pop_back();
  arrays += "constexpr std::array<GlobalScope, " + std::to_string(table.global_scopes.size()) + "> kGlobalScopes{{" +
            rows + (rows.empty() ? "}};\n" : "\n}};\n");
  return arrays;
}

// Replaces every @NAME@ of the template in one pass, so a value that happens
// to hold a placeholder's spelling stays as it is.
Result<std::string> fill(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  std::set<std::string, std::less<>> used;
  std::size_t pos = 0;
  for (;;) {
    const auto open = text.find('@', pos);
    if (open == std::string_view::npos) break;
    const auto close = text.find('@', open + 1);
    if (close == std::string_view::npos) return Error{"template: an '@' opens no placeholder"};
    // In "x @A@ y" the marks are at 2 and 4, so the name is the one character at 3 and the search
    // resumes at 5. Since marks are taken in pairs, the template cannot hold an '@' for any other
    // use.
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto it = values.find(name);
    if (it == values.end()) return Error{"template: unknown placeholder '@" + std::string(name) + "@'"};
    out.append(text.substr(pos, open - pos));
    out += it->second;
    used.emplace(name);
    pos = close + 1;
  }
  out.append(text.substr(pos));
  // A value the template never uses is an error, so a lost placeholder cannot silently leave out,
  // say, the denied grants.
  for (const auto& [name, value] : values) {
    if (!used.contains(name)) return Error{"template: placeholder '@" + name + "@' is missing"};
  }
  return out;
}

}  // namespace

Result<std::string> render(std::string_view template_text, const ResolvedTable& table, const Capability& capability,
                           const OutputNames& names) {
  if (auto ok = check_names(capability, names); !ok) return ok.error();
  // Labels keep the capability's order, while grants come out of the multisets sorted and with
  // repeats kept.
  return fill(template_text,
              {
                  {"CAPABILITY", capability.identifier},
                  {"HEADER", names.header},
                  {"NAMESPACE", names.cpp_namespace},
                  {"LABEL_ARRAYS", without_last_newline(string_array("kWindows", capability.windows) +
                                                        string_array("kWebviews", capability.webviews))},
                  {"GRANT_ARRAYS", without_last_newline(
                                       string_array("kAllowed", {table.allowed.begin(), table.allowed.end()}) +
                                       string_array("kDenied", {table.denied.begin(), table.denied.end()}))},
                  {"SCOPE_ARRAYS", without_last_newline(scope_arrays(table))},
              });
}

}  // namespace permission_gen
