// The image group: images a page makes from pixels, from PNG or ICO file
// contents, or from a file, held in its web view's resource table. Every
// size is checked against core/image_limits.hpp before anything is
// allocated for it; decoding is the platform's.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/image_limits.hpp"
#include "core/json_errors.hpp"
#include "plugins/command_group.hpp"
#include "plugins/groups.hpp"
#include "plugins/image_resource.hpp"

namespace kestrel {

namespace {

using nlohmann::json;

constexpr std::string_view kZeroSizeText = "image width and height must be greater than zero";
constexpr std::string_view kMalformedDecodeText = "the image decoder gave pixels that do not match the image size";

// The argument `key`, which must be a sequence; its elements are read later,
// once its length is known to be acceptable.
Result<const json*> sequence_argument(const CommandRequest& request, std::string_view key) {
  auto value = argument(request, request.command, key);
  if (!value) return value.error();
  if (!(*value)->is_array()) return argument_error(request.command, key, invalid_type_text(**value, "a sequence"));
  return *value;
}

// The elements of the sequence argument `key` as bytes: each must be an
// integer from 0 to 255.
Result<Bytes> to_bytes(const CommandRequest& request, std::string_view key, const json& list) {
  Bytes bytes;
  bytes.reserve(list.size());
  for (const json& item : list) {
    const bool in_range = item.is_number_unsigned() ? item.get<std::uint64_t>() <= 0xff
                                                    : item.is_number_integer() && item.get<std::int64_t>() >= 0 &&
                                                          item.get<std::int64_t>() <= 0xff;
    if (in_range) {
      bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
      continue;
    }
    const std::string cause = item.is_number_integer() ? "invalid value: " + describe_json(item) + ", expected u8"
                                                       : invalid_type_text(item, "u8");
    return argument_error(request.command, key, "element " + std::to_string(bytes.size()) + ": " + cause);
  }
  return bytes;
}

std::string system_text(std::error_code code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

// The whole file at `path`, once it is known to be a regular file within
// the size limit; no more than that size is read, however the file changes
// meanwhile.
Result<Bytes> read_image_file(const std::string& path) {
  namespace fs = std::filesystem;
  const auto failed = [&](const std::string& cause) {
    return Error{"failed to read image file `" + path + "`: " + cause};
  };
  // The system's calls would stop at a NUL and name another file.
  if (path.find('\0') != std::string::npos) return failed(system_text(std::make_error_code(std::errc::invalid_argument)));
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return failed(system_text(ec));
  if (!fs::is_regular_file(status)) return failed("not a regular file");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return failed(system_text(ec));
  if (size > kMaxImageFileBytes) return Error{image_file_too_large_text()};

  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(system_text(std::error_code(errno, std::generic_category())));
  Bytes bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return failed(system_text(std::make_error_code(std::errc::io_error)));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Stores `image` for the calling web view and answers its rid. The image
// must be whole: other groups (menu icons) read it as width × height RGBA.
void hold(ShellHandle& shell, const CommandRequest& request, DecodedImage image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4) {
    return request.reject(std::string(kMalformedDecodeText));
  }
  if (auto fits = check_image_dimensions(image.width, image.height); !fits) return request.reject(fits.error().message);
  request.resolve(shell.resources().add(request.webview_label, std::make_shared<ImageResource>(std::move(image))));
}

// Reads the file bytes with `read` and decodes them on a worker, since a
// large file takes a while; the reply goes out from there (the resource
// table is shared between threads). `read` runs once and must be copyable.
template <class Read>
void decode_on_worker(ShellHandle& shell, CommandRequest& request, Read read) {
  // The arguments are read; the task carries the reply route, not a copy
  // of what may be a very long list of numbers.
  request.body = json();
  shell.spawn([&shell, request, read = std::move(read)]() mutable {
    Result<Bytes> bytes = read();
    if (!bytes) return request.reject(bytes.error().message);
    auto image = shell.image_decoder()(*bytes);
    if (!image) return request.reject(image.error().message);
    hold(shell, request, std::move(*image));
  });
}

void new_image(ShellHandle& shell, CommandRequest& request) {
  auto list = sequence_argument(request, "rgba");
  if (!list) return request.reject(list.error().message);
  auto width = u32_argument(request, request.command, "width");
  if (!width) return request.reject(width.error().message);
  auto height = u32_argument(request, request.command, "height");
  if (!height) return request.reject(height.error().message);
  if (*width == 0 || *height == 0) return request.reject(std::string(kZeroSizeText));
  if (auto fits = check_image_dimensions(*width, *height); !fits) return request.reject(fits.error().message);

  const std::uint64_t needed = std::uint64_t{*width} * *height * 4;
  if ((*list)->size() != needed) {
    return request.reject("rgba holds " + std::to_string((*list)->size()) + " bytes, but a " + std::to_string(*width) +
                          " × " + std::to_string(*height) + " image needs " + std::to_string(needed));
  }
  auto rgba = to_bytes(request, "rgba", **list);
  if (!rgba) return request.reject(rgba.error().message);
  hold(shell, request, DecodedImage{std::move(*rgba), *width, *height});
}

void from_bytes(ShellHandle& shell, CommandRequest& request) {
  auto list = sequence_argument(request, "bytes");
  if (!list) return request.reject(list.error().message);
  if ((*list)->size() > kMaxImageFileBytes) return request.reject(image_file_too_large_text());
  auto bytes = to_bytes(request, "bytes", **list);
  if (!bytes) return request.reject(bytes.error().message);
  decode_on_worker(shell, request, [bytes = std::move(*bytes)]() mutable -> Result<Bytes> { return std::move(bytes); });
}

void from_path(ShellHandle& shell, CommandRequest& request) {
  auto path = string_argument(request, request.command, "path");
  if (!path) return request.reject(path.error().message);
  decode_on_worker(shell, request, [path = std::move(*path)] { return read_image_file(path); });
}

// The image `rid` of the calling web view.
Result<std::shared_ptr<ImageResource>> held_image(ShellHandle& shell, const CommandRequest& request) {
  auto rid = u32_argument(request, request.command, "rid");
  if (!rid) return rid.error();
  return shell.resources().get<ImageResource>(request.webview_label, *rid);
}

void rgba(ShellHandle& shell, CommandRequest& request) {
  auto image = held_image(shell, request);
  if (!image) return request.reject(image.error().message);
  request.resolve_bytes((*image)->image.rgba);
}

void size(ShellHandle& shell, CommandRequest& request) {
  auto image = held_image(shell, request);
  if (!image) return request.reject(image.error().message);
  request.resolve({{"width", (*image)->image.width}, {"height", (*image)->image.height}});
}

}  // namespace

std::unique_ptr<Plugin> make_image_group() {
  return std::make_unique<CommandGroup>("image", CommandGroup::Table{
                                                     {"new", new_image},
                                                     {"from_bytes", from_bytes},
                                                     {"from_path", from_path},
                                                     {"rgba", rgba},
                                                     {"size", size},
                                                 });
}

}  // namespace kestrel
