#pragma once
// The shell's own page for a page that could not be shown: a load that
// failed, or a page whose web process kept ending. It says what happened in
// plain words, shows the address and offers to try again. It is served at
// a reserved path of the private local origin and is given no command.

#include <optional>
#include <string>
#include <string_view>

#include "kestrel/platform.hpp"

namespace kestrel {

// Where the page and its style sheet live under the private local origin.
inline constexpr std::string_view kShellPagesPath = "/__kestrel/";
inline constexpr std::string_view kFailurePagePath = "/__kestrel/failure.html";
inline constexpr std::string_view kFailureStylePath = "/__kestrel/failure.css";

// What the page reports: a failed load, or a page that crashed too often.
struct FailureReport {
  std::optional<LoadFailureKind> load;  // absent: the web process kept ending
  std::string address;                  // the page that failed
  std::string detail;                   // the engine's words, shown small
  int crash_count = 0;                  // ends within the crash window, for a crash report
  bool retrying = false;                // the shell tries again by itself
};

// The page as HTML, its texts escaped. `app_name` names the program in the
// texts; `retry_link` is whether the address may be linked to (else the
// button is hidden).
std::string render_failure_page(const FailureReport& report, std::string_view app_name, bool retry_link);

// The style sheet at kFailureStylePath.
std::string_view failure_style();

// The Content-Security-Policy of both: nothing but the style sheet loads,
// and no script of the page's own runs.
inline constexpr std::string_view kFailurePagePolicy =
    "default-src 'none'; style-src 'self'; base-uri 'none'; form-action 'none'";

}  // namespace kestrel
