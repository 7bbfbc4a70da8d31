// Build-time generator: resolves a program's capability against the
// permission catalogues (the built-in groups' and its plugins') and writes
// the resulting permission table as a C++ source that defines
// `kestrel::PermissionTable NAMESPACE::permission_table()`.
//
//   permission_table_gen --namespace NS --header DECL.hpp OUT.cpp CAPABILITY.json CATALOGUE.json...
//
// DECL.hpp is the program's header declaring that function, as the output
// includes it. Anything inconsistent in the files (an unknown or cyclic
// reference, a duplicate definition, a definition naming a command its plugin
// does not list, a malformed glob pattern) is reported on standard error and
// fails the build, so a broken table never reaches the program. Reading,
// resolving and writing are the modules beside this file.
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/result.hpp"
#include "permission_table/reader.hpp"
#include "permission_table/resolver.hpp"
#include "permission_table/template.hpp"
#include "permission_table/writer.hpp"

namespace {

using kestrel::Error;
using kestrel::Result;
using namespace permission_gen;

constexpr std::string_view kUsage =
    "usage: permission_table_gen --namespace NS --header DECL.hpp OUT.cpp CAPABILITY.json CATALOGUE.json...\n";

struct Arguments {
  OutputNames names;
  std::string out_path;
  std::string capability_path;
  std::vector<std::string> catalogue_paths;
};

std::optional<Arguments> parse_arguments(std::vector<std::string_view> args) {
  Arguments parsed;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--namespace" || args[i] == "--header") {
      if (i + 1 == args.size()) return std::nullopt;
      std::string& name = args[i] == "--namespace" ? parsed.names.cpp_namespace : parsed.names.header;
      name = std::string(args[i + 1]);
      ++i;
    } else {
      positional.emplace_back(args[i]);
    }
  }
  if (parsed.names.cpp_namespace.empty() || parsed.names.header.empty() || positional.size() < 3) return std::nullopt;
  parsed.out_path = positional[0];
  parsed.capability_path = positional[1];
  parsed.catalogue_paths.assign(positional.begin() + 2, positional.end());
  return parsed;
}

Result<Catalogue> read_catalogue(const std::vector<std::string>& paths) {
  Catalogue catalogue;
  for (const auto& path : paths) {
    auto text = read_file(path);
    if (!text) return text.error();
    auto entry = read_catalogue_entry(*text, path);
    if (!entry) return entry.error();
    if (auto ok = add_entry(catalogue, std::move(*entry)); !ok) return ok.error();
  }
  return catalogue;
}

Result<void> run(const Arguments& args) {
  auto catalogue = read_catalogue(args.catalogue_paths);
  if (!catalogue) return catalogue.error();
  auto capability_text = read_file(args.capability_path);
  if (!capability_text) return capability_text.error();
  auto capability = read_capability(*capability_text, args.capability_path);
  if (!capability) return capability.error();
  auto table = resolve(*catalogue, *capability);
  if (!table) return table.error();
  auto source = render(templates::table_cpp, *table, *capability, args.names);
  if (!source) return source.error();

  std::ofstream out(args.out_path, std::ios::binary | std::ios::trunc);
  out << *source;
  out.close();
  if (!out) return Error{args.out_path + ": cannot be written"};

  std::string scopes;
  for (const auto& [plugin, lists] : table->global_scopes) scopes += (scopes.empty() ? "" : ", ") + plugin;
  std::cout << "permission table: " << catalogue->size() << " catalogue entries, " << table->definition_count
            << " definitions; " << table->allowed.size() << " allowed grants, " << table->denied.size()
            << " denied grants; global scopes: " << (scopes.empty() ? "none" : scopes) << "\n";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse_arguments(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!args) {
    std::cerr << kUsage;
    return 2;
  }
  auto ok = run(*args);
  if (!ok) {
    std::cerr << "permission_table_gen: " << ok.error().message << "\n";
    return 1;
  }
  return 0;
}
