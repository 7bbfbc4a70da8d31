/*
 * Turns the JSON arguments of menu commands into typed values, or into an error text for the page.
 * The helpers in the unnamed namespace report the cause alone, and the public functions wrap it
 * with the command and key, so read_item can serve a lone item, a list of items and the `items`
 * field alike. options_argument takes the longest path: it finds the map, has read_options fill a
 * MenuOptions as the kind requires, and parses the accelerator text last. Nothing is kept between
 * calls.
 */
#include "plugins/menu_arguments.hpp"

#include "core/accelerator.hpp"
#include "core/json_errors.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

constexpr std::string_view kItemExpected = "an item [rid, kind]";

Result<MenuKind> read_kind(const json& value) {
  if (!value.is_string()) return Error{invalid_type_text(value, "a menu kind")};
  const auto& name = value.get_ref<const std::string&>();
  // The match is exact and minds case: "Check" is a kind, "check" ends in the error below with the
  // accepted names.
  if (auto kind = kind_named(name)) return *kind;
  return Error{"unknown variant `" + name + "`, expected one of " + kind_names_text()};
}

// The type test comes first because get would convert a negative number or a fraction without
// complaint. So -1 and 1.5 are refused by type, 4294967295 passes and 4294967296 is out of range.
bool is_u32(const json& value) { return value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu; }

// The cause alone; callers say which argument it was.
Result<ItemRef> read_item(const json& value) {
  // The size is tested before value[0] is read, since indexing past the end of a const array is
  // undefined. [7, "Check"] passes; [7] and [7, "Check", 1] do not.
  if (!value.is_array() || value.size() != 2 || !is_u32(value[0])) return Error{invalid_type_text(value, kItemExpected)};
  auto kind = read_kind(value[1]);
  if (!kind) return kind.error();
  return ItemRef{value[0].get<ResourceId>(), *kind};
}

// A field of `options`: absent, or of the type `accept` checks.
template <class T, class Accept>
Result<std::optional<T>> field(const json& options, std::string_view name, std::string_view expected, Accept accept) {
  auto it = options.find(name);
  // Null counts as absent. Callers therefore have two layers to test: the Result for a wrong type,
  // then the optional for a field that was not given.
  if (it == options.end() || it->is_null()) return std::optional<T>{};
  if (!accept(*it)) return Error{"`" + std::string(name) + "`: " + invalid_type_text(*it, expected)};
  return std::optional<T>(it->get<T>());
}

Result<std::optional<std::string>> text_field(const json& options, std::string_view name) {
  return field<std::string>(options, name, "a string", [](const json& v) { return v.is_string(); });
}

Result<std::optional<bool>> bool_field(const json& options, std::string_view name) {
  return field<bool>(options, name, "a boolean", [](const json& v) { return v.is_boolean(); });
}

// `item`: a predefined item's name, or an object with the name as its one
// key; About's value may name the program and version its dialog shows.
Result<void> read_predefined(const json& options, MenuOptions& out) {
  auto it = options.find("item");
  if (it == options.end() || it->is_null()) return Error{"missing field `item`"};
  // Stays null when `item` is a plain string; otherwise it points into `options`, which outlives
  // this call.
  const json* details = nullptr;
  std::string name;
  if (it->is_string()) {
    name = it->get<std::string>();
  } else if (it->is_object() && it->size() == 1) {
    // An object names any predefined item as well as a string does, so {"Copy": null} reads like
    // "Copy"; the value matters for About only.
    name = it->begin().key();
    details = &it->begin().value();
  } else {
    return Error{"`item`: " + invalid_type_text(*it, "a predefined item name")};
  }
  auto predefined = predefined_named(name);
  if (!predefined) {
    return Error{"`item`: unknown predefined item `" + name + "`, expected one of " + predefined_names_text()};
  }
  out.predefined = *predefined;
  if (details != nullptr && details->is_object() && *predefined == PredefinedMenuItem::about) {
    // Pointers to members let one loop fill both fields. A value that is absent or not a string is
    // skipped without an error: {"name": "Demo", "version": 2} sets the name and leaves the
    // version empty.
    for (auto [field, member] : {std::pair{"name", &AboutDetails::name}, {"version", &AboutDetails::version}}) {
      auto value = details->find(field);
      if (value != details->end() && value->is_string()) out.about.*member = value->get<std::string>();
    }
  }
  return {};
}

// Fills `out` from `options` for `kind`, all but the accelerator, whose
// text goes to `accelerator`; the cause alone on error.
Result<void> read_options(const json& options, MenuKind kind, MenuOptions& out,
                          std::optional<std::string>& accelerator) {
  // `out` is filled field by field, so an error can leave it half written; options_argument drops
  // it in that case.
  auto id = text_field(options, "id");
  if (!id) return id.error();
  out.id = std::move(*id);
  if (kind == MenuKind::menu) {
    // a menu has no text and is never disabled: it is only ever a bar or a popup
  } else {
    auto text = text_field(options, "text");
    if (!text) return text.error();
    // Only an absent or null `text` is missing; an empty string is accepted. A predefined item may
    // go without, and `out.text` then stays empty.
    if (!*text && kind != MenuKind::predefined) return Error{"missing field `text`"};
    out.text = std::move(*text);
    auto enabled = bool_field(options, "enabled");
    if (!enabled) return enabled.error();
    out.enabled = enabled->value_or(true);
  }
  if (kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon) {
    auto text = text_field(options, "accelerator");
    if (!text) return text.error();
    // Handed back unparsed because the caller wraps every error from here with the `options` key,
    // which a parse error must not get.
    accelerator = std::move(*text);
  }
  if (kind == MenuKind::check) {
    auto checked = bool_field(options, "checked");
    if (!checked) return checked.error();
    out.checked = checked->value_or(false);
  }
  if (kind == MenuKind::icon) {
    auto icon = field<ResourceId>(options, "icon", "an image rid (u32)", is_u32);
    if (!icon) return icon.error();
    out.icon = *icon;
  }
  if (holds_items(kind)) {
    auto it = options.find("items");
    if (it != options.end() && !it->is_null()) {
      if (!it->is_array()) return Error{"`items`: " + invalid_type_text(*it, "a sequence of items [rid, kind]")};
      // Page order is kept and so are repeats, as an item may sit in a menu more than once. Only
      // the shape of each entry is checked here, not whether its rid exists, and the first bad
      // entry fails the whole list.
      for (const auto& entry : *it) {
        auto item = read_item(entry);
        if (!item) return Error{"`items`: " + item.error().message};
        out.items.push_back(*item);
      }
    }
  }
  if (kind == MenuKind::predefined) {
    if (auto read = read_predefined(options, out); !read) return read;
  }
  return {};
}

}  // namespace

Result<MenuKind> kind_argument(const CommandRequest& request) {
  auto value = argument(request, request.command, "kind");
  if (!value) return value.error();
  // The first dereference opens the Result, the second follows the pointer to the JSON value
  // inside it.
  auto kind = read_kind(**value);
  if (!kind) return argument_error(request.command, "kind", kind.error().message);
  return kind;
}

Result<bool> bool_argument(const CommandRequest& request, std::string_view key) {
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  if (!(*value)->is_boolean()) return argument_error(request.command, key, invalid_type_text(**value, "a boolean"));
  return (*value)->get<bool>();
}

Result<ItemRef> item_argument(const CommandRequest& request, std::string_view key) {
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  auto item = read_item(**value);
  if (!item) return argument_error(request.command, key, item.error().message);
  return item;
}

Result<std::vector<ItemRef>> items_argument(const CommandRequest& request, std::string_view key) {
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  if (!(*value)->is_array()) {
    return argument_error(request.command, key, invalid_type_text(**value, "a sequence of items [rid, kind]"));
  }
  // An empty array is valid and gives an empty vector. Items read before a bad entry are dropped
  // with the vector, so callers never see part of a list.
  std::vector<ItemRef> items;
  for (const auto& entry : **value) {
    auto item = read_item(entry);
    if (!item) return argument_error(request.command, key, item.error().message);
    items.push_back(*item);
  }
  return items;
}

Result<std::optional<MenuAccelerator>> accelerator_argument(const CommandRequest& request) {
  auto value = argument(request, request.command, "accelerator");
  if (!value) return value.error();
  // Null is an answer and not an error: the Result succeeds around an empty optional, which
  // callers must tell apart from a failed Result.
  if ((*value)->is_null()) return std::optional<MenuAccelerator>{};
  if (!(*value)->is_string()) {
    return argument_error(request.command, "accelerator", invalid_type_text(**value, "an accelerator text or null"));
  }
  auto parsed = parse_accelerator((*value)->get_ref<const std::string&>());
  if (!parsed) return parsed.error();
  return std::optional<MenuAccelerator>(std::move(*parsed));
}

Result<std::optional<ResourceId>> icon_argument(const CommandRequest& request) {
  auto value = argument(request, request.command, "icon");
  if (!value) return value.error();
  if ((*value)->is_null()) return std::optional<ResourceId>{};
  if (!is_u32(**value)) {
    return argument_error(request.command, "icon", invalid_type_text(**value, "an image rid (u32) or null"));
  }
  return std::optional<ResourceId>((*value)->get<ResourceId>());
}

Result<MenuOptions> options_argument(const CommandRequest& request, MenuKind kind) {
  MenuOptions out;
  // Missing or null `options` reads like {}. That is enough for a menu, while an item still fails
  // in read_options for want of `text`.
  json options = json::object();
  if (const auto* args = std::get_if<json>(&request.body); args != nullptr && args->is_object()) {
    if (auto it = args->find("options"); it != args->end() && !it->is_null()) options = *it;
  } else {
    // raw bytes or not a map: the usual text
    auto value = argument(request, request.command, "options");
    if (!value) return value.error();
  }
  if (!options.is_object()) {
    return argument_error(request.command, "options", invalid_type_text(options, "a map of menu options"));
  }
  // Filled only for the item, check and icon kinds. For the others the field is never looked at,
  // so even a malformed accelerator passes unnoticed there.
  std::optional<std::string> accelerator;
  if (auto read = read_options(options, kind, out, accelerator); !read) {
    return argument_error(request.command, "options", read.error().message);
  }
  if (accelerator) {
    // Its own text stands alone, as set_accelerator gives it.
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return parsed.error();
    out.accelerator = std::move(*parsed);
  }
  return out;
}

}  // namespace kestrel
