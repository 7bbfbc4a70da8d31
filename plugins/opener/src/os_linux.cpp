// The opener on a Linux desktop, through GIO and the session bus only: the
// desktop's default handlers, the freedesktop file-manager interface, and
// plain process spawning for a named application.
#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <cerrno>
#include <utility>

#include "kestrel_opener/os.hpp"

namespace kestrel::opener {

namespace {

// A file manager that takes longer than this to answer is treated as absent
// and the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

Error os_error(int code) { return Error{system_error_text(std::error_code(code, std::system_category()))}; }

// GIO's own error codes, as the nearest errno.
constexpr std::array<std::pair<int, int>, 13> kIoErrno{{
    {G_IO_ERROR_NOT_FOUND, ENOENT},           {G_IO_ERROR_EXISTS, EEXIST},
    {G_IO_ERROR_IS_DIRECTORY, EISDIR},        {G_IO_ERROR_NOT_DIRECTORY, ENOTDIR},
    {G_IO_ERROR_PERMISSION_DENIED, EACCES},   {G_IO_ERROR_NOT_SUPPORTED, EOPNOTSUPP},
    {G_IO_ERROR_INVALID_ARGUMENT, EINVAL},    {G_IO_ERROR_INVALID_FILENAME, EINVAL},
    {G_IO_ERROR_FILENAME_TOO_LONG, ENAMETOOLONG}, {G_IO_ERROR_TIMED_OUT, ETIMEDOUT},
    {G_IO_ERROR_NO_SPACE, ENOSPC},            {G_IO_ERROR_BUSY, EBUSY},
    {G_IO_ERROR_CANCELLED, ECANCELED},
}};

// Every failure is reported as the system reports errors, "<text> (os error
// N)": spawn failures with the errno they came from, GIO's codes with the
// nearest errno, and anything else as an I/O error.
Error from_gerror(const GError* error) {
  if (error->domain == G_SPAWN_ERROR) {
    static constexpr std::array<std::pair<int, int>, 16> kErrno{{
        {G_SPAWN_ERROR_ACCES, EACCES},         {G_SPAWN_ERROR_PERM, EPERM},
        {G_SPAWN_ERROR_TOO_BIG, E2BIG},        {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
        {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG}, {G_SPAWN_ERROR_NOENT, ENOENT},
        {G_SPAWN_ERROR_NOMEM, ENOMEM},         {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
        {G_SPAWN_ERROR_LOOP, ELOOP},           {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
        {G_SPAWN_ERROR_IO, EIO},               {G_SPAWN_ERROR_NFILE, ENFILE},
        {G_SPAWN_ERROR_MFILE, EMFILE},         {G_SPAWN_ERROR_INVAL, EINVAL},
        {G_SPAWN_ERROR_ISDIR, EISDIR},         {G_SPAWN_ERROR_LIBBAD, ELIBBAD},
    }};
    for (const auto& [spawn_code, errno_code] : kErrno) {
      if (error->code == spawn_code) return os_error(errno_code);
    }
  }
  if (error->domain == G_IO_ERROR) {
    for (const auto& [io_code, errno_code] : kIoErrno) {
      if (error->code == io_code) return os_error(errno_code);
    }
  }
  return os_error(EIO);
}

// GLib takes C strings; a text with a NUL would open less than was asked.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool is_directory(const std::string& target) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(target), ec);
}

// Folders go to the handler of inode/directory, the file manager.
Result<void> open_directory(const std::filesystem::path& dir) {
  ObjectPtr<GAppInfo> app(g_app_info_get_default_for_type("inode/directory", FALSE));
  if (!app) return os_error(EOPNOTSUPP);  // nothing handles inode/directory
  ObjectPtr<GFile> file(g_file_new_for_path(dir.c_str()));
  GList files{file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  if (!g_app_info_launch(app.get(), &files, nullptr, &raw)) return from_gerror(ErrorPtr(raw).get());
  return {};
}

Result<void> open_uri(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) return from_gerror(ErrorPtr(raw).get());
  return {};
}

// org.freedesktop.FileManager1.ShowItems on the session bus. Any failure
// (no bus, nobody owns the name, an error reply, no answer in time) means
// no file manager took the request.
bool show_items(const std::filesystem::path& item) {
  CharPtr uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
  if (!uri) return false;
  // A connection of our own: the shared one ends the process when the bus
  // goes away, which is not this plugin's decision to make.
  CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return false;
  ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return false;
  const gchar* uris[] = {uri.get(), nullptr};
  VariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems",
                                               g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               kShowItemsTimeoutMs, nullptr, nullptr));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return reply != nullptr;
}

class LinuxOs final : public Os {
 public:
  Result<void> open_url(const std::string& url) override {
    if (has_nul(url)) return os_error(EINVAL);
    // Without a scheme there is no handler to ask.
    if (g_uri_peek_scheme(url.c_str()) == nullptr) return os_error(EINVAL);
    return open_uri(url.c_str());
  }

  Result<void> open_path(const std::string& path) override {
    if (has_nul(path)) return os_error(EINVAL);
    if (is_directory(path)) return open_directory(path);
    // A path that is not a folder: its file URI lets GIO pick the handler
    // by content type.
    ObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    CharPtr uri(g_file_get_uri(file.get()));
    return open_uri(uri.get());
  }

  Result<void> open_with(const std::string& target, const std::string& app) override {
    if (has_nul(target) || has_nul(app)) return os_error(EINVAL);
    std::string program = app;
    if (app.find('/') == std::string::npos) {
      CharPtr found(app.empty() ? nullptr : g_find_program_in_path(app.c_str()));
      if (!found) return os_error(ENOENT);
      program = found.get();
    }
    // The target is one argv entry and no shell sees it, so nothing in it
    // can split into further arguments or commands.
    std::string argument = target;
    std::array<gchar*, 3> argv{program.data(), argument.data(), nullptr};
    GError* raw = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
      return from_gerror(ErrorPtr(raw).get());
    }
    return {};
  }

  Result<void> reveal(const std::filesystem::path& item, const std::filesystem::path& parent) override {
    if (show_items(item)) return {};
    return open_directory(parent);
  }
};

}  // namespace

std::shared_ptr<Os> make_system_os() { return std::make_shared<LinuxOs>(); }

}  // namespace kestrel::opener
