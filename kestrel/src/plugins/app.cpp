// The app group: what the program is, from its package information,
// configuration and icon, and which shell runs it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "kestrel/bundle.hpp"
#include "kestrel/version.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"
#include "plugins/image_resource.hpp"

namespace kestrel {

namespace {

void name(ShellHandle& shell, CommandRequest& request) { request.resolve(shell.context().package_info.name); }

void version(ShellHandle& shell, CommandRequest& request) {
  request.resolve(shell.context().package_info.version.to_string());
}

void identifier(ShellHandle& shell, CommandRequest& request) {
  request.resolve(shell.context().configuration.identifier);
}

void kestrel_version(ShellHandle&, CommandRequest& request) { request.resolve(std::string(kVersion)); }

// Null when the binary was not marked by a packaging step.
void bundle_type(ShellHandle&, CommandRequest& request) {
  auto type = current_bundle_type();
  request.resolve(type ? nlohmann::json(std::string(bundle_type_name(*type))) : nlohmann::json());
}

constexpr std::string_view kMalformedIconText = "the default window icon's pixels do not match its size";

// The icon the shell gives windows that name none, as an image of the
// calling web view (a copy: the page may close it, and the context's pixels
// are borrowed); null when the program has none. Other groups read an image
// as width × height RGBA, so a malformed one is refused, not held.
void default_window_icon(ShellHandle& shell, CommandRequest& request) {
  const auto& icon = shell.context().default_window_icon;
  if (!icon) return request.resolve(nullptr);
  if (icon->width == 0 || icon->height == 0 || icon->rgba.size() != std::uint64_t{icon->width} * icon->height * 4) {
    return request.reject(std::string(kMalformedIconText));
  }
  DecodedImage copy{{icon->rgba.begin(), icon->rgba.end()}, icon->width, icon->height};
  request.resolve(shell.resources().add(request.webview_label, std::make_shared<ImageResource>(std::move(copy))));
}

}  // namespace

std::unique_ptr<Plugin> make_app_group() {
  return std::make_unique<CommandGroup>("app", CommandGroup::Table{
                                                   {"name", name},
                                                   {"version", version},
                                                   {"identifier", identifier},
                                                   {"kestrel_version", kestrel_version},
                                                   {"bundle_type", bundle_type},
                                                   {"default_window_icon", default_window_icon},
                                               });
}

}  // namespace kestrel
