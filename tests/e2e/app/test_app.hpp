#pragma once
// The program the shell's end-to-end tests run, built on Kestrel's public
// headers alone: its identity, window icon and permission table, and one
// application command, `echo {text}`, answered with the text as it came.

#include <cstdint>
#include <string_view>

#include "kestrel/command.hpp"
#include "kestrel/context.hpp"
#include "kestrel/result.hpp"
#include "permission_table.hpp"

namespace kestrel::e2e::app {

inline constexpr std::string_view kName = "Kestrel Test";
inline constexpr std::string_view kIdentifier = "org.kestrel.e2e";
inline constexpr std::string_view kVersion = "0.3.1";

// The default window icon: 3 × 2 pixels, each byte different.
inline constexpr std::uint32_t kIconWidth = 3;
inline constexpr std::uint32_t kIconHeight = 2;

// Its identity, icon and permission table, the global page API on, and no
// windows and no assets: each test brings its own.
Result<AppContext> make_context();

// The application command table: knows `echo` and nothing else.
bool handle_command(CommandRequest& request);

}  // namespace kestrel::e2e::app
