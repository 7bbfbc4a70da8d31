/*
 * Checks event names, reads event targets from page JSON and decides whether a listener's target
 * fits an emitted one. The JSON reader yields a kind and, for kinds that carry one, a label; the
 * matcher compares exactly these two fields.
 */
#include "core/event_target.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrel {

namespace {

using Kind = EventTarget::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::any},
    {"AnyLabel", Kind::any_label},
    {"App", Kind::app},
    {"Window", Kind::window},
    {"Webview", Kind::webview},
    {"WebviewWindow", Kind::webview_window},
}};

bool has_label(Kind kind) { return kind != Kind::any && kind != Kind::app; }

}  // namespace

// Compares ASCII ranges directly, so the locale has no say and bytes of non-ASCII characters are
// refused.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// Symmetric in its two arguments. The tests narrow in order: any matches everything, app matches
// just app, and the rest need equal labels. With label "main", Window matches WebviewWindow, but
// Window does not match Webview.
bool event_target_matches(const EventTarget& listener, const EventTarget& emitted) {
  if (listener.kind == Kind::any || emitted.kind == Kind::any) return true;
  if (listener.kind == Kind::app || emitted.kind == Kind::app) return listener.kind == emitted.kind;
  if (listener.label != emitted.label) return false;
  if (listener.kind == emitted.kind) return true;
  for (Kind wide : {Kind::any_label, Kind::webview_window}) {
    if (listener.kind == wide || emitted.kind == wide) return true;
  }
  return false;  // a window and a web view target of the same label
}

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"a target must be an object with a `kind`"};
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return Error{"a target must be an object with a `kind`"};
  const auto& name = kind->get_ref<const std::string&>();
  const auto known = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.first == name; });
  if (known == kKinds.end()) return Error{"unknown target kind `" + name + "`"};
  EventTarget target{known->second, {}};
  // Any and App return here with an empty label, so a label given beside them is ignored.
  if (!has_label(target.kind)) return target;
  const auto label = value.find("label");
  if (label == value.end() || !label->is_string()) return Error{"a `" + name + "` target needs a string `label`"};
  target.label = label->get<std::string>();
  return target;
}

}  // namespace kestrel
