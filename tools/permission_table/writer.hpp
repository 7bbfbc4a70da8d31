#pragma once
// Writes a resolved table as a C++ source: the table's data as constant
// arrays, set into the fixed code of the template (table.cpp.in), which
// defines `kestrel::PermissionTable <namespace>::permission_table()`.

#include <string>
#include <string_view>

#include "kestrel/result.hpp"
#include "permission_table/model.hpp"

namespace permission_gen {

// The program-specific names of the output.
struct OutputNames {
  std::string cpp_namespace;  // where permission_table() is defined: "velmora", "my::app"
  std::string header;         // the #include "..." that declares it
};

// The template's placeholders are @NAME@ words: @CAPABILITY@, @HEADER@,
// @NAMESPACE@, @LABEL_ARRAYS@, @GRANT_ARRAYS@, @SCOPE_ARRAYS@. Refuses a
// template with another or without one of them, and names that would not
// read back as the same C++ (a namespace that is not a qualified identifier,
// a header with a quote or line break, a capability identifier that would
// end its comment line).
kestrel::Result<std::string> render(std::string_view template_text, const ResolvedTable& table,
                                    const Capability& capability, const OutputNames& names);

}  // namespace permission_gen
