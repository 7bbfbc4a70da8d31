/*
 * Tests reading a WindowDefinition from JSON text and sorting a start address into the
 * alternatives of StartUrl. A successful read is described as a change to a default definition and
 * compared as a whole, so a key that also disturbs another field is caught. Failing reads are
 * checked by their message, which pins down the wording, the key as the text spells it and which
 * of two errors comes first. Table rows run under a trace of their JSON or text, so a failure can
 * be tied to its row.
 */
#include "kestrel/window_definition.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using kestrel::AppPath;
using kestrel::Color;
using kestrel::CustomProtocolUrl;
using kestrel::ExternalUrl;
using kestrel::OverflowMargin;
using kestrel::PreventOverflow;
using kestrel::StartUrl;
using kestrel::Theme;
using kestrel::TitleBarStyle;
using kestrel::WindowDefinition;
using kestrel::WindowEffect;
using kestrel::WindowEffects;
using kestrel::WindowEffectState;
using kestrel::window_definition_from_json;

// Builds the Url values that expected results need. ASSERT macros can't be used in a function that
// returns a value, so a bad text records a failure and yields a default Url; the comparison that
// uses it may then fail as well.
kestrel::Url url(const std::string& text) {
  auto parsed = kestrel::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : kestrel::Url{};
}

// A change to the default definition that a JSON text should produce.
using Change = void (*)(WindowDefinition&);

// Applies `change` to a default definition and requires the JSON to read as exactly that. A change
// with an empty body therefore says that the JSON must leave the defaults untouched. The ASSERT
// returns from this helper only, so the caller's loop carries on with its next row.
void expect_reads_as(const std::string& json, Change change) {
  SCOPED_TRACE(json);
  WindowDefinition expected;
  change(expected);
  const auto read = window_definition_from_json(json);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // The comparison gives a plain bool, so a failure doesn't tell which field differs; the traced
  // JSON is the clue.
  EXPECT_TRUE(*read == expected);
}

// Compares with a default-constructed definition first and then with literal values. The first
// check alone would still pass if a default were changed in the struct, because both sides would
// change together.
TEST(WindowDefinitionJson, EmptyObjectGivesTheDefaults) {
  const auto read = window_definition_from_json("{}");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_TRUE(*read == WindowDefinition{});
  EXPECT_EQ(read->label, "main");
  EXPECT_TRUE(read->url == StartUrl{AppPath{"index.html"}});
  EXPECT_EQ(read->width, 800);
  EXPECT_EQ(read->height, 600);
  EXPECT_EQ(read->title, kestrel::kDefaultWindowTitle);
  EXPECT_TRUE(read->create && read->resizable && read->decorations && read->visible &&
              read->focus && read->shadow && read->allow_link_preview &&
              read->drag_drop_enabled);
}

// One field of the definition with its spellings, a sample value and the change which that value
// makes.
struct FieldCase {
  std::vector<std::string> keys;  // every accepted spelling
  // Raw JSON pasted after the key, so a string value has to bring its own quotes, as in
  // R"("second")".
  std::string value;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  Change change;
};

// Each field with a value other than its default, under each spelling: the
// result must differ from the defaults in that field alone.
TEST(WindowDefinitionJson, EveryFieldIsReadUnderEachSpelling) {
  using W = WindowDefinition;
  // Nothing ties this table to the struct: a field added to WindowDefinition goes untested here
  // until it gets a row. Most fields of several words have a camelCase and a kebab-case key, but
  // windowClassname has one spelling and disableInputAccessoryView has three. The six-digit colour
  // "#102030" sets no alpha, which then reads as 0xff.
  const std::vector<FieldCase> cases = {
      {{"label"}, R"("second")", [](W& d) { d.label = "second"; }},
      {{"create"}, "false", [](W& d) { d.create = false; }},
      {{"url"}, R"("https://a.example/x")",
       [](W& d) { d.url = ExternalUrl{url("https://a.example/x")}; }},
      {{"userAgent", "user-agent"}, R"("Agent/1")", [](W& d) { d.user_agent = "Agent/1"; }},
      {{"dragDropEnabled", "drag-drop-enabled"}, "false",
       [](W& d) { d.drag_drop_enabled = false; }},
      {{"center"}, "true", [](W& d) { d.center = true; }},
      {{"x"}, "10", [](W& d) { d.x = 10; }},
      {{"y"}, "20.5", [](W& d) { d.y = 20.5; }},
      {{"width"}, "1280", [](W& d) { d.width = 1280; }},
      {{"height"}, "720.25", [](W& d) { d.height = 720.25; }},
      {{"minWidth", "min-width"}, "100", [](W& d) { d.min_width = 100; }},
      {{"minHeight", "min-height"}, "101", [](W& d) { d.min_height = 101; }},
      {{"maxWidth", "max-width"}, "500", [](W& d) { d.max_width = 500; }},
      {{"maxHeight", "max-height"}, "501", [](W& d) { d.max_height = 501; }},
      {{"preventOverflow", "prevent-overflow"}, "true",
       [](W& d) { d.prevent_overflow = PreventOverflow{true}; }},
      {{"resizable"}, "false", [](W& d) { d.resizable = false; }},
      {{"maximizable"}, "false", [](W& d) { d.maximizable = false; }},
      {{"minimizable"}, "false", [](W& d) { d.minimizable = false; }},
      {{"closable"}, "false", [](W& d) { d.closable = false; }},
      {{"title"}, R"("Velmora")", [](W& d) { d.title = "Velmora"; }},
      {{"fullscreen"}, "true", [](W& d) { d.fullscreen = true; }},
      {{"focus"}, "false", [](W& d) { d.focus = false; }},
      {{"transparent"}, "true", [](W& d) { d.transparent = true; }},
      {{"maximized"}, "true", [](W& d) { d.maximized = true; }},
      {{"visible"}, "false", [](W& d) { d.visible = false; }},
      {{"decorations"}, "false", [](W& d) { d.decorations = false; }},
      {{"alwaysOnBottom", "always-on-bottom"}, "true", [](W& d) { d.always_on_bottom = true; }},
      {{"alwaysOnTop", "always-on-top"}, "true", [](W& d) { d.always_on_top = true; }},
      {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"}, "true",
       [](W& d) { d.visible_on_all_workspaces = true; }},
      {{"contentProtected", "content-protected"}, "true",
       [](W& d) { d.content_protected = true; }},
      {{"skipTaskbar", "skip-taskbar"}, "true", [](W& d) { d.skip_taskbar = true; }},
      {{"windowClassname"}, R"("cls")", [](W& d) { d.window_classname = "cls"; }},
      {{"theme"}, R"("dark")", [](W& d) { d.theme = Theme::dark; }},
      {{"titleBarStyle", "title-bar-style"}, R"("overlay")",
       [](W& d) { d.title_bar_style = TitleBarStyle::overlay; }},
      {{"trafficLightPosition", "traffic-light-position"}, R"({"x": 5, "y": 6.5})",
       [](W& d) { d.traffic_light_position = kestrel::LogicalPosition{5, 6.5}; }},
      {{"hiddenTitle", "hidden-title"}, "true", [](W& d) { d.hidden_title = true; }},
      {{"acceptFirstMouse", "accept-first-mouse"}, "true",
       [](W& d) { d.accept_first_mouse = true; }},
      {{"tabbingIdentifier", "tabbing-identifier"}, R"("tabs")",
       [](W& d) { d.tabbing_identifier = "tabs"; }},
      {{"additionalBrowserArgs", "additional-browser-args"}, R"("--flag")",
       [](W& d) { d.additional_browser_args = "--flag"; }},
      {{"shadow"}, "false", [](W& d) { d.shadow = false; }},
      {{"windowEffects", "window-effects"}, R"({"effects": ["mica"]})",
       [](W& d) { d.window_effects = WindowEffects{{WindowEffect::mica}, {}, {}, {}}; }},
      {{"incognito"}, "true", [](W& d) { d.incognito = true; }},
      {{"parent"}, R"("owner")", [](W& d) { d.parent = "owner"; }},
      {{"proxyUrl", "proxy-url"}, R"("http://proxy.example:8080")",
       [](W& d) { d.proxy_url = url("http://proxy.example:8080"); }},
      {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"}, "true",
       [](W& d) { d.zoom_hotkeys_enabled = true; }},
      {{"browserExtensionsEnabled", "browser-extensions-enabled"}, "true",
       [](W& d) { d.browser_extensions_enabled = true; }},
      {{"useHttpsScheme", "use-https-scheme"}, "true", [](W& d) { d.use_https_scheme = true; }},
      {{"devtools"}, "false", [](W& d) { d.devtools = false; }},
      {{"backgroundColor", "background-color"}, R"("#102030")",
       [](W& d) { d.background_color = Color{0x10, 0x20, 0x30, 0xff}; }},
      {{"backgroundThrottling", "background-throttling"}, R"("suspend")",
       [](W& d) { d.background_throttling = kestrel::BackgroundThrottling::suspend; }},
      {{"javascriptDisabled", "javascript-disabled"}, "true",
       [](W& d) { d.javascript_disabled = true; }},
      {{"allowLinkPreview", "allow-link-preview"}, "false",
       [](W& d) { d.allow_link_preview = false; }},
      {{"disableInputAccessoryView", "disable-input-accessory-view",
        "disable_input_accessory_view"},
       "true", [](W& d) { d.disable_input_accessory_view = true; }},
  };
  for (const auto& c : cases) {
    for (const auto& key : c.keys) {
      // Builds a one-key object, for example {"min-width": 100}, and expects the same change under
      // each spelling.
      expect_reads_as("{\"" + key + "\": " + c.value + "}", c.change);
    }
    // Guards the table itself. A row whose value equals the default, such as "resizable": true,
    // would pass even if the reader ignored the key, so the change must make a visible difference.
    WindowDefinition changed;
    c.change(changed);
    EXPECT_FALSE(changed == WindowDefinition{}) << c.keys[0] << ": value is the default";
  }
}

// Unlike FieldCase, this holds a complete JSON object, so one row can set several keys.
struct FormCase {
  std::string json;
  Change change;
};

// Fields whose value can take several forms, or is read loosely.
TEST(WindowDefinitionJson, ReadsEachAcceptedFormOfAValue) {
  using W = WindowDefinition;
  // A theme other than "dark" reads as light, even "blue", and the letter case doesn't matter. For
  // theme, preventOverflow, userAgent, x, devtools and parent, null means the same as leaving the
  // key out, whereas preventOverflow false is a value of its own. Short colours double each digit,
  // so "#aBc" gives aa, bb, cc, and a fourth digit or array element is the alpha. A margin may go
  // up to 4294967295, the largest unsigned 32-bit number.
  const std::vector<FormCase> cases = {
      {R"({"titleBarStyle": "OVERLAY"})", [](W& d) { d.title_bar_style = TitleBarStyle::overlay; }},
      {R"({"titleBarStyle": "Overlay"})", [](W& d) { d.title_bar_style = TitleBarStyle::overlay; }},
      {R"({"titleBarStyle": "Transparent"})",
       [](W& d) { d.title_bar_style = TitleBarStyle::transparent; }},
      {R"({"title-bar-style": "hidden"})", [](W&) {}},
      {R"({"titleBarStyle": ""})", [](W&) {}},
      {R"({"theme": "DARK"})", [](W& d) { d.theme = Theme::dark; }},
      {R"({"theme": "light"})", [](W& d) { d.theme = Theme::light; }},
      {R"({"theme": "blue"})", [](W& d) { d.theme = Theme::light; }},
      {R"({"theme": null})", [](W&) {}},
      {R"({"url": "https://app.example/#/square?lang=en"})",
       [](W& d) { d.url = ExternalUrl{url("https://app.example/#/square?lang=en")}; }},
      {R"({"url": "http://127.0.0.1:8080"})",
       [](W& d) { d.url = ExternalUrl{url("http://127.0.0.1:8080/")}; }},
      {R"({"url": "asset://x"})", [](W& d) { d.url = CustomProtocolUrl{url("asset://x")}; }},
      {R"({"url": "pages/b.html"})", [](W& d) { d.url = AppPath{"pages/b.html"}; }},
      {R"({"url": "/index.html"})", [](W& d) { d.url = AppPath{"/index.html"}; }},
      {R"({"preventOverflow": false})", [](W& d) { d.prevent_overflow = PreventOverflow{false}; }},
      {R"({"preventOverflow": {"width": 10, "height": 4294967295}})",
       [](W& d) { d.prevent_overflow = PreventOverflow{OverflowMargin{10, 4294967295U}}; }},
      {R"({"preventOverflow": null})", [](W&) {}},
      {R"({"backgroundColor": "#aBc"})",
       [](W& d) { d.background_color = Color{0xaa, 0xbb, 0xcc, 0xff}; }},
      {R"({"backgroundColor": "#abcd"})",
       [](W& d) { d.background_color = Color{0xaa, 0xbb, 0xcc, 0xdd}; }},
      {R"({"backgroundColor": "#FF000080"})",
       [](W& d) { d.background_color = Color{0xff, 0, 0, 0x80}; }},
      {R"({"backgroundColor": [1, 2, 3]})", [](W& d) { d.background_color = Color{1, 2, 3, 255}; }},
      {R"({"backgroundColor": [0, 255, 3, 0]})",
       [](W& d) { d.background_color = Color{0, 255, 3, 0}; }},
      {R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3}})",
       [](W& d) { d.background_color = Color{1, 2, 3, 255}; }},
      {R"({"backgroundColor": {"alpha": 4, "blue": 3, "green": 2, "red": 1}})",
       [](W& d) { d.background_color = Color{1, 2, 3, 4}; }},
      {R"({"windowEffects": {"effects": ["appearanceBased", "fullScreenUI", "acrylic"],
                             "state": "followsWindowActiveState", "radius": 8,
                             "color": "#000"}})",
       [](W& d) {
         // The values are positional: effects, state, radius, colour. The nested "#000" follows
         // the same short form as backgroundColor and gets alpha 255.
         d.window_effects = WindowEffects{
             {WindowEffect::appearance_based, WindowEffect::full_screen_ui, WindowEffect::acrylic},
             WindowEffectState::follows_window_active_state,
             8.0,
             Color{0, 0, 0, 255}};
       }},
      {R"({"windowEffects": {"effects": [], "state": null, "radius": null}})",
       [](W& d) { d.window_effects = WindowEffects{}; }},
      {R"({"userAgent": null, "x": null, "devtools": null, "parent": null})", [](W&) {}},
      {R"({"x": -1.5e2, "width": 1e3})", [](W& d) { d.x = -150; d.width = 1000; }},
      {R"({"label": "x", "max-width": 500, "title": "a\"\u00e9"})",
       [](W& d) { d.label = "x"; d.max_width = 500; d.title = "a\"\xc3\xa9"; }},
  };
  // Rows are independent, as each call starts from a fresh default definition.
  for (const auto& c : cases) expect_reads_as(c.json, c.change);
}

// In the first table that uses it `error` is the full message; in the test for unknown keys it is
// only the offending key, and the message is built around it.
struct ErrorCase {
  std::string json;
  std::string error;
};

// Each row pairs a JSON text with the exact message it must give, so a change of wording in the
// reader has to be made here too.
TEST(WindowDefinitionJson, RejectsWithTheFirstErrorInTheText) {
  // Two spellings of one key count as the same field: after "maxWidth", a "max-width" is a repeat
  // and is the one named. In {"width": "wide", "width": 5} the wrong type comes first in the text
  // and so hides the repeat. Values that may take several forms give one general message, so a
  // margin of 4294967296 and one of -1 fail alike, without saying what was wrong. The effect state
  // is case-sensitive, unlike the theme: "Active" is refused.
  const std::vector<ErrorCase> cases = {
      // Repeats, also across spellings; the key is named as written.
      {R"({"label": "x", "maxWidth": 1, "max-width": 1})", "duplicate field `max-width`"},
      {R"({"max-width": 1, "maxWidth": 1})", "duplicate field `maxWidth`"},
      {R"({"label": "a", "label": "a"})", "duplicate field `label`"},
      {R"({"disable_input_accessory_view": true, "disable-input-accessory-view": true})",
       "duplicate field `disable-input-accessory-view`"},
      {R"({"disableInputAccessoryView": true, "disable_input_accessory_view": false})",
       "duplicate field `disable_input_accessory_view`"},
      {R"({"trafficLightPosition": {"x": 1, "y": 2, "x": 3}})", "duplicate field `x`"},
      // Document order decides which error is reported.
      {R"({"width": "wide", "width": 5})", R"(invalid type: string "wide", expected f64)"},
      {R"({"center": 1, "nope": 2})", "invalid type: integer `1`, expected a boolean"},
      // Wrong JSON types, with the value shown as found.
      {R"({"center": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"resizable": null})", "invalid type: null, expected a boolean"},
      {R"({"devtools": 0.5})", "invalid type: floating point `0.5`, expected a boolean"},
      {R"({"width": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"min-width": "800"})", R"(invalid type: string "800", expected f64)"},
      {R"({"height": [600]})", "invalid type: sequence, expected f64"},
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"label": -3})", "invalid type: integer `-3`, expected a string"},
      {R"({"parent": 2.0})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"userAgent": {}})", "invalid type: map, expected a string"},
      {R"({"title": null})", "invalid type: null, expected a string"},
      {R"({"center": "a\"b\\c\n\u0001"})",
       R"(invalid type: string "a\"b\\c\n\u{1}", expected a boolean)"},
      {R"({"titleBarStyle": false})", "invalid type: boolean `false`, expected a string"},
      {R"({"theme": 1})", "invalid type: integer `1`, expected a string"},
      // Values of several forms that match none.
      {R"({"url": 5})", "data did not match any variant of untagged enum StartUrl"},
      {R"({"url": null})", "data did not match any variant of untagged enum StartUrl"},
      {R"({"preventOverflow": "x"})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 1}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": -1, "height": 1}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 4294967296, "height": 1}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 1.5, "height": 1}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"backgroundColor": "#12345"})", "data did not match any variant of untagged enum Color"},
      {R"({"backgroundColor": "#12345g"})", "data did not match any variant of untagged enum Color"},
      {R"({"backgroundColor": "102030"})", "data did not match any variant of untagged enum Color"},
      {R"({"backgroundColor": [256, 0, 0]})",
       "data did not match any variant of untagged enum Color"},
      {R"({"backgroundColor": [1, 2]})", "data did not match any variant of untagged enum Color"},
      {R"({"backgroundColor": {"red": 1, "green": 2}})",
       "data did not match any variant of untagged enum Color"},
      // Named values and nested records.
      {R"({"backgroundThrottling": "fast"})",
       "unknown variant `fast`, expected one of `disabled`, `suspend`, `throttle`"},
      {R"({"backgroundThrottling": 1})",
       "invalid type: integer `1`, expected enum BackgroundThrottling"},
      {R"({"windowEffects": {"effects": [], "state": "Active"}})",
       "unknown variant `Active`, expected one of `followsWindowActiveState`, `active`, "
       "`inactive`"},
      {R"({"windowEffects": {"state": "active"}})", "missing field `effects`"},
      {R"({"windowEffects": {"effects": "mica"}})",
       R"(invalid type: string "mica", expected a sequence)"},
      {R"({"windowEffects": "mica"})", R"(invalid type: string "mica", expected struct WindowEffects)"},
      {R"({"windowEffects": {"effects": [], "blur": true}})",
       "unknown field `blur`, expected one of `effects`, `state`, `radius`, `color`"},
      {R"({"trafficLightPosition": {"x": 1}})", "missing field `y`"},
      {R"({"trafficLightPosition": [1, 2]})",
       "invalid type: sequence, expected struct LogicalPosition"},
      {R"({"proxyUrl": 8080})", "invalid type: integer `8080`, expected a URL string"},
      // The whole definition must be an object.
      {"[]", "invalid type: sequence, expected struct WindowDefinition"},
      {"null", "invalid type: null, expected struct WindowDefinition"},
      {R"("main")", R"(invalid type: string "main", expected struct WindowDefinition)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = window_definition_from_json(c.json);
    // Fatal because the next line reads the error, which exists only after a failed read.
    ASSERT_FALSE(read.ok());
    // Compares the whole message, so extra text before or after the expected words fails too.
    EXPECT_EQ(read.error().message, c.error);
  }
}

// A proxy address must stand on its own: the first text has no scheme and there is no base to
// supply one, and the second has a port above 65535.
TEST(WindowDefinitionJson, RejectsAProxyUrlThatIsNotAnAbsoluteUrl) {
  for (const std::string text : {"//proxy.example:8080", "http://proxy.example:99999"}) {
    SCOPED_TRACE(text);
    // The texts are pasted between quotes without escaping, so a new one must not contain a quote
    // or a backslash.
    const auto read = window_definition_from_json(R"({"proxyUrl": ")" + text + "\"}");
    ASSERT_FALSE(read.ok());
    // The reason in brackets is taken from Url::parse itself, so this test follows the URL
    // parser's wording and fixes only the sentence around it.
    const auto reason = kestrel::Url::parse(text);
    ASSERT_FALSE(reason.ok());
    EXPECT_EQ(read.error().message, "invalid value: string \"" + text +
                                        "\", expected an absolute URL (" +
                                        reason.error().message + ")");
  }
}

// Every accepted spelling, in the declared order of the fields.
constexpr const char* kAllSpellings =
    "`label`, `create`, `url`, `userAgent`, `user-agent`, `dragDropEnabled`, "
    "`drag-drop-enabled`, `center`, `x`, `y`, `width`, `height`, `minWidth`, `min-width`, "
    "`minHeight`, `min-height`, `maxWidth`, `max-width`, `maxHeight`, `max-height`, "
    "`preventOverflow`, `prevent-overflow`, `resizable`, `maximizable`, `minimizable`, "
    "`closable`, `title`, `fullscreen`, `focus`, `transparent`, `maximized`, `visible`, "
    "`decorations`, `alwaysOnBottom`, `always-on-bottom`, `alwaysOnTop`, `always-on-top`, "
    "`visibleOnAllWorkspaces`, `visible-on-all-workspaces`, `contentProtected`, "
    "`content-protected`, `skipTaskbar`, `skip-taskbar`, `windowClassname`, `theme`, "
    "`titleBarStyle`, `title-bar-style`, `trafficLightPosition`, `traffic-light-position`, "
    "`hiddenTitle`, `hidden-title`, `acceptFirstMouse`, `accept-first-mouse`, "
    "`tabbingIdentifier`, `tabbing-identifier`, `additionalBrowserArgs`, "
    "`additional-browser-args`, `shadow`, `windowEffects`, `window-effects`, `incognito`, "
    "`parent`, `proxyUrl`, `proxy-url`, `zoomHotkeysEnabled`, `zoom-hotkeys-enabled`, "
    "`browserExtensionsEnabled`, `browser-extensions-enabled`, `useHttpsScheme`, "
    "`use-https-scheme`, `devtools`, `backgroundColor`, `background-color`, "
    "`backgroundThrottling`, `background-throttling`, `javascriptDisabled`, "
    "`javascript-disabled`, `allowLinkPreview`, `allow-link-preview`, "
    "`disableInputAccessoryView`, `disable-input-accessory-view`, "
    "`disable_input_accessory_view`";

// The message lists the accepted keys in a fixed order, so adding, removing or moving a spelling
// in the reader means changing kAllSpellings to match.
TEST(WindowDefinitionJson, UnknownKeyIsNamedWithEveryAcceptedSpelling) {
  // The empty key is reported as a pair of backticks with nothing between them. In the last row
  // "extra" stands before the second "label", so the unknown key is reported and the repeat is
  // never reached.
  const std::vector<ErrorCase> cases = {
      {R"({"window-classname": "cls"})", "window-classname"},  // only one spelling
      {R"({"Label": "main"})", "Label"},                        // keys are case-sensitive
      {R"({"min_width": 1})", "min_width"},  // snake_case is field 53's alone
      {R"({"": 1})", ""},
      {R"({"label": "a", "extra": 1, "label": "b"})", "extra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = window_definition_from_json(c.json);
    ASSERT_FALSE(read.ok());
    // For "Label" the expected text starts with "unknown field `Label`, expected one of `label`,
    // `create`".
    EXPECT_EQ(read.error().message,
              "unknown field `" + c.error + "`, expected one of " + kAllSpellings);
  }
}

TEST(WindowDefinitionJson, RejectsTextThatIsNotJson) {
  // "{} {}" is a complete value followed by more text, and the row with \xff isn't valid UTF-8.
  // The last two rows are balanced and well formed, so it is their depth that must be refused: 200
  // nested arrays, and 100 arrays inside two objects. In the last one the failure has to be
  // reported as invalid JSON and not as a wrong type for `effects`.
  const std::vector<std::string> texts = {
      "",
      "{",
      R"({"label": })",
      R"({"label": "a",})",
      R"({label: "a"})",
      "{} {}",
      "{\"label\": \"\xff\"}",
      std::string(200, '[') + std::string(200, ']'),
      R"({"windowEffects": {"effects": )" + std::string(100, '[') + std::string(100, ']') + "}}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto read = window_definition_from_json(text);
    ASSERT_FALSE(read.ok());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with this prefix. The rest, which depends on the fault, is left
    // open.
    EXPECT_EQ(read.error().message.rfind("invalid JSON: ", 0), 0U) << read.error().message;
  }
}

// http and https addresses become ExternalUrl, those with another scheme CustomProtocolUrl, and
// text without a scheme AppPath.
TEST(StartUrlFromText, ClassifiesBySchemeAndKeepsAppPathsVerbatim) {
  struct Case {
    std::string text;
    StartUrl expected;
  };
  const std::vector<Case> cases = {
      {"https://app.example/#/square?_netb_id=1&lang=en",
       ExternalUrl{url("https://app.example/#/square?_netb_id=1&lang=en")}},
      {"HTTP://App.Example", ExternalUrl{url("http://app.example/")}},
      {"mailto:someone@example.com", CustomProtocolUrl{url("mailto:someone@example.com")}},
      {"file://server/share/x", CustomProtocolUrl{url("file://server/share/x")}},
      {"pages/b.html", AppPath{"pages/b.html"}},
      {"//host/path", AppPath{"//host/path"}},
      {"", AppPath{""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The function hands back a StartUrl directly, with no error result to check first: text that
    // isn't a URL on its own, such as "pages/b.html", is still a valid answer as a path.
    EXPECT_TRUE(kestrel::start_url_from_text(c.text) == c.expected);
  }
}

// The start page's parameters live in the fragment: only "/" reaches the
// server.
TEST(StartUrlFromText, KeepsAQueryInsideTheFragmentOutOfTheRequest) {
  // The "#" comes before the "?", so the fragment runs from there to the end of the text and takes
  // the "?" and the parameters with it.
  const StartUrl start = kestrel::start_url_from_text("https://app.example/#/square?_netb_id=1&lang=en");
  // Must be fatal, since std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<ExternalUrl>(start));
  // Refers into `start`, which has to stay alive and unchanged while `parsed` is in use.
  const kestrel::Url& parsed = std::get<ExternalUrl>(start).url;
  EXPECT_EQ(parsed.pathname(), "/");
  // The query has to be absent, not merely empty, as an empty one would still leave a "?" in the
  // address.
  EXPECT_FALSE(parsed.query().has_value());
  EXPECT_EQ(parsed.fragment(), std::optional<std::string>("/square?_netb_id=1&lang=en"));
}

}  // namespace
