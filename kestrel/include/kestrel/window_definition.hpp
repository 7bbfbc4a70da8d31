/*
 * Plain value types that carry window settings from JSON text to whatever builds the window.
 * window_definition_from_json yields a whole WindowDefinition or an error, never a half-read one,
 * and start_url_from_text sorts a start address into one of three types. The member initialisers
 * give a definition made in code its defaults, while std::optional members keep "not stated" apart
 * from any stated value. Equality runs member by member through the nested types, so a new nested
 * type needs its own operator== too.
 */
#pragma once
// One window and its web view, as a configuration describes it, and the
// JSON reader for it (camelCase keys with kebab-case second spellings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrel/result.hpp"
#include "kestrel/url.hpp"

namespace kestrel {

// Where a web view starts: an http(s) URL, a path of the app's own front
// end, or an absolute URL of any other scheme.
struct ExternalUrl {
  // Url compares by href(), so two texts that serialise to the same address make equal values
  // here.
  Url url;
  friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
// Held and compared as raw text: "index.html" and "./index.html" are different paths to
// operator==.
struct AppPath {
  std::string path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};
// Has the same content as ExternalUrl but is a type of its own, so the variant itself records the
// classification. Values of the two types are unequal inside a StartUrl even when their href() is
// the same.
struct CustomProtocolUrl {
  Url url;
  friend bool operator==(const CustomProtocolUrl&, const CustomProtocolUrl&) = default;
};
using StartUrl = std::variant<ExternalUrl, AppPath, CustomProtocolUrl>;

// Classifies a text as the JSON reader does: absolute http(s) URL, absolute
// URL of another scheme, or otherwise an app path.
StartUrl start_url_from_text(std::string_view text);

// Inside PreventOverflow a margin of 0 by 0 is still a margin: it equals neither true nor false,
// because variants holding different alternatives are unequal.
struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// true/false or a margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

// Has no value for "no preference"; WindowDefinition expresses that with an empty optional.
enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };

// Compared as exact doubles, with no tolerance for rounding.
struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// Alpha starts at 255, so Color{} is opaque black and Color{255, 0, 0} is opaque red without
// naming alpha.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class WindowEffect {
  appearance_based, light, dark, medium_light, ultra_dark, titlebar, selection, menu,
  popover, sidebar, header_view, sheet, window_background, hud_window, full_screen_ui,
  tooltip, content_background, under_window_background, under_page_background, mica,
  mica_dark, mica_light, tabbed, tabbed_dark, tabbed_light, blur, acrylic
};
enum class WindowEffectState { follows_window_active_state, active, inactive };

// The order of the effects counts in comparisons: {mica, blur} differs from {blur, mica}. A value
// with an empty list also differs from an unset window_effects.
struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The shell's title for windows whose definition sets none.
inline constexpr std::string_view kDefaultWindowTitle = "Kestrel App";

// The trailing numbers count the fields in declaration order. That order matters to callers, since
// designated initialisers must follow it, so moving a field can break code that builds a
// definition that way. The defaulted operator== picks up an added field by itself.
struct WindowDefinition {
  // Permission grants are matched against window labels, so changing a label can change which
  // commands the window's page may run.
  std::string label = "main";                                          // 1
  bool create = true;                                                  // 2
  // Names AppPath explicitly, because a default-built StartUrl would hold its first alternative,
  // an ExternalUrl with an empty Url.
  StartUrl url = AppPath{"index.html"};                                // 3
  std::optional<std::string> user_agent;                               // 4
  bool drag_drop_enabled = true;                                       // 5
  bool center = false;                                                 // 6
  // Unset differs from 0, which is a real coordinate, and x may be set without y.
  std::optional<double> x;                                             // 7
  std::optional<double> y;                                             // 8
  double width = 800;                                                  // 9
  double height = 600;                                                 // 10
  // The limits are stored independently of the size, and the struct does not clamp: min_width 1000
  // can stand beside the default width 800.
  std::optional<double> min_width;                                     // 11
  std::optional<double> min_height;                                    // 12
  std::optional<double> max_width;                                     // 13
  std::optional<double> max_height;                                    // 14
  // Can be unset, false, true or a margin. A stated false still makes has_value() true, so look
  // inside the variant before treating the setting as on.
  std::optional<PreventOverflow> prevent_overflow;                     // 15
  bool resizable = true;                                               // 16
  bool maximizable = true;                                             // 17
  bool minimizable = true;                                             // 18
  bool closable = true;                                                // 19
  // A title written out as the default text cannot be told apart from one left unset.
  std::string title = std::string(kDefaultWindowTitle);                // 20
  bool fullscreen = false;                                             // 21
  bool focus = true;                                                   // 22
  bool transparent = false;                                            // 23
  bool maximized = false;                                              // 24
  bool visible = true;                                                 // 25
  bool decorations = true;                                             // 26
  bool always_on_bottom = false;                                       // 27
  bool always_on_top = false;                                          // 28
  bool visible_on_all_workspaces = false;                              // 29
  bool content_protected = false;                                      // 30
  bool skip_taskbar = false;                                           // 31
  std::optional<std::string> window_classname;                         // 32
  std::optional<Theme> theme;                                          // 33
  TitleBarStyle title_bar_style = TitleBarStyle::visible;              // 34
  std::optional<LogicalPosition> traffic_light_position;               // 35
  bool hidden_title = false;                                           // 36
  bool accept_first_mouse = false;                                     // 37
  std::optional<std::string> tabbing_identifier;                       // 38
  std::optional<std::string> additional_browser_args;                  // 39
  bool shadow = true;                                                  // 40
  std::optional<WindowEffects> window_effects;                         // 41
  bool incognito = false;                                              // 42
  std::optional<std::string> parent;                                   // 43
  std::optional<Url> proxy_url;                                        // 44
  bool zoom_hotkeys_enabled = false;                                   // 45
  bool browser_extensions_enabled = false;                             // 46
  bool use_https_scheme = false;                                       // 47
  // `if (devtools)` asks whether a choice was stated, not what it was: a stored false passes that
  // test. Read the value separately.
  std::optional<bool> devtools;                                        // 48
  std::optional<Color> background_color;                               // 49
  std::optional<BackgroundThrottling> background_throttling;           // 50
  bool javascript_disabled = false;                                    // 51
  bool allow_link_preview = true;                                      // 52
  bool disable_input_accessory_view = false;                           // 53
  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// Reads a definition from JSON text. Fails as a whole on the first error:
// an unknown or repeated key, a value of the wrong type, or a `url` or
// `preventOverflow` of neither accepted form.
Result<WindowDefinition> window_definition_from_json(std::string_view json_text);

}  // namespace kestrel
