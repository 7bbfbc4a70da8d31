/*
 * Implements the window system by delegating to two members: windows_ owns the id-to-handle
 * mapping and menus_ the menus, while desktop queries go to free functions. Calls that name a
 * window look its handle up afresh, and an id without one yields an empty optional or an error.
 * The menus reach the windows only through the callbacks given at construction, and chosen items
 * leave through sink_ as backend events.
 */
#include "platform/win32/window_system.hpp"

#include "platform/win32/desktop_queries.hpp"

namespace kestrel::win32 {

namespace {

Error no_window(WindowId window) { return Error{"no window " + std::to_string(window)}; }

}  // namespace

// The sink is copied into sink_ before being moved into windows_; this relies on sink_ being
// declared first. The menu callbacks capture `this` and use windows_, so the object must stay at
// one address and windows_ must outlive menus_.
Win32WindowSystem::Win32WindowSystem(EventSink sink)
    : sink_(sink),
      windows_(std::move(sink), system_composition()),
      menus_(MenuHost{
          [this](WindowId id) { return windows_.handle(id); },
          [this](WindowId id) {
            auto facts = windows_.facts(id);
            // A window without facts counts as not fullscreen.
            return facts && facts->fullscreen;
          },
          [this](WindowId id) { windows_.toggle_fullscreen(id); },
          [this] { windows_.destroy_all(); },
          [this](WindowId id, MenuActivation activation) {
            if (sink_) sink_(BackendEvent{id, std::move(activation)});
          },
      }) {}

void Win32WindowSystem::declare(Capabilities& capabilities) const {
  capabilities.window_position = true;
  capabilities.cursor_position = true;
  capabilities.window_dragging = true;
  capabilities.menus = true;
}

Result<WindowId> Win32WindowSystem::create_window(const WindowDefinition& def, const Image* icon) {
  return windows_.create(def, icon);
}

void Win32WindowSystem::close_all_windows() { windows_.destroy_all(); }

std::optional<std::string> Win32WindowSystem::window_title(WindowId window) const { return windows_.title(window); }

std::optional<WindowState> Win32WindowSystem::window_state(WindowId window) const {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return std::nullopt;
  const auto facts = windows_.facts(window);
  // A live handle without recorded facts still gets a state, built from default facts.
  return read_window_state(handle, facts.value_or(WindowFacts{}));
}

std::vector<Monitor> Win32WindowSystem::monitors() const { return display_monitors(); }

std::optional<Monitor> Win32WindowSystem::primary_monitor() const { return primary_display_monitor(); }

std::optional<Monitor> Win32WindowSystem::window_monitor(WindowId window) const {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return std::nullopt;
  return monitor_of_window(handle);
}

std::optional<DesktopPoint> Win32WindowSystem::cursor_position() const { return pointer_position(); }

Result<void> Win32WindowSystem::toggle_maximize(WindowId window) {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return no_window(window);
  // ShowWindow returns the earlier visibility, not success, so its result is not checked.
  ShowWindow(handle, IsZoomed(handle) ? SW_RESTORE : SW_MAXIMIZE);
  return {};
}

Result<void> Win32WindowSystem::start_dragging(WindowId window) {
  HWND handle = windows_.handle(window);
  if (handle == nullptr) return no_window(window);
  // GetAsyncKeyState reads the physical buttons, so with swapped buttons the primary one is the
  // right.
  const int primary_button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  // The high bit means the button is down now. Without a held button the move loop would have no
  // release to end it, so the call is refused.
  if ((GetAsyncKeyState(primary_button) & 0x8000) == 0) return Error{std::string(kNoHeldButtonText)};
  POINT pointer{};
  GetCursorPos(&pointer);
  // The system's own move loop, as a press on the title bar starts it;
  // posted, so the command answers before the loop takes the thread.
  ReleaseCapture();
  // The message carries screen coordinates as two signed 16-bit halves, so a pointer on a monitor
  // left of the primary, say x = -100, keeps its sign.
  PostMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pointer.x, pointer.y));
  return {};
}

Result<void> Win32WindowSystem::set_menu_bar(WindowId window, std::optional<MenuEntry> bar) {
  return menus_.set_bar(window, std::move(bar));
}

Result<void> Win32WindowSystem::popup_menu(WindowId window, MenuEntry menu, std::optional<PhysicalPosition> position) {
  return menus_.popup(window, menu, position);
}

void Win32WindowSystem::set_menu_items(MenuItemHandle container, const std::vector<MenuEntry>& items) {
  menus_.set_items(container, items);
}

void Win32WindowSystem::update_menu_item(MenuItemHandle item, const MenuItemState& state) {
  menus_.update(item, state);
}

}  // namespace kestrel::win32
