#pragma once
// Reads the capability and catalogue files into plain structs. A file is
// refused whole, with one text naming it and what is wrong, when anything in
// it would otherwise be dropped or guessed at: an unknown key, a malformed
// glob pattern, a definition naming a command its plugin does not list.

#include <string>
#include <string_view>

#include "kestrel/result.hpp"
#include "permission_table/model.hpp"

namespace permission_gen {

// The bytes of a file; `path` names it in the error.
kestrel::Result<std::string> read_file(const std::string& path);

// One catalogue file's text; `source` names the file in messages. Each
// listed command yields the definitions allow-C and deny-C, where C is the
// command with "-" for "_".
kestrel::Result<CatalogueEntry> read_catalogue_entry(std::string_view text, const std::string& source);

// The capability file's text. Grants to remote pages are read here and
// judged by the resolver.
kestrel::Result<Capability> read_capability(std::string_view text, const std::string& source);

// Adds an entry, refusing a second entry with the same key or plugin name
// ("core:x" and "x" would both claim the command keys "plugin:x|...").
kestrel::Result<void> add_entry(Catalogue& catalogue, CatalogueEntry entry);

}  // namespace permission_gen
