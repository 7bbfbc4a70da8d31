/*
 * Creates the program's top-level windows and turns their messages into events for the shell. The
 * creation passes a record's address to the system; the window procedure stores it in the handle's
 * user data and finds the record there for each later message. The map windows_ owns the records
 * until WM_NCDESTROY takes them out. Nothing is reported about a window until its creation has
 * noted its first size, position and focus and set `reporting`.
 */
#include "platform/win32/top_level_windows.hpp"

#include <utility>
#include <vector>

#include "platform/win32/dpi.hpp"
#include "platform/win32/system/system_error_text.hpp"
#include "platform/win32/system/wide_text.hpp"
#include "platform/win32/window_icon.hpp"
#include "platform/win32/window_layout.hpp"

namespace kestrel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"KestrelWindow";
constexpr wchar_t kOwnerClass[] = L"KestrelHiddenOwner";

// A definition may name the class; windows of one name share it.
Result<void> register_window_class(WNDPROC procedure, const std::wstring& name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one, the form a class brush may take. It paints the windows that
  // have no background brush of their own.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  if (RegisterClassExW(&window_class) != 0) return {};
  // Read at once, since the calls below may replace the last error.
  const DWORD error = GetLastError();
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A second window of the same class comes through here. The name is accepted only if it belongs
  // to our procedure; windows of a class with another one would never reach our message handling.
  if (error == ERROR_CLASS_ALREADY_EXISTS && GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &existing) &&
      existing.lpfnWndProc == procedure) {
    return {};
  }
  const std::string shown = utf8_from_wide(name);
  if (error == ERROR_CLASS_ALREADY_EXISTS) return Error{"the window class name `" + shown + "` is taken"};
  return Error{"cannot register the window class `" + shown + "`: " + system_error_text(error)};
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
PhysicalSize client_size(HWND handle) {
  RECT client{};
  GetClientRect(handle, &client);
  return PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

// Fullscreen wins over maximized: such a window already covers its monitor when it is shown, and
// maximizing would change its placement again.
int show_command(const WindowDefinition& def) {
  if (def.maximized && !def.fullscreen) return SW_SHOWMAXIMIZED;
  return def.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
}

PhysicalPosition frame_position(HWND handle) {
  RECT frame{};
  GetWindowRect(handle, &frame);
  return PhysicalPosition{frame.left, frame.top};
}

// Borderless over the whole of the monitor it is on.
void cover_monitor(HWND handle) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
  // Drops the caption, the sizing border and the title bar buttons and keeps the other bits,
  // WS_VISIBLE among them.
  SetWindowLongPtrW(handle, GWL_STYLE, (style & ~static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcMonitor;
  // SWP_FRAMECHANGED makes the new style take effect on the frame. rcMonitor includes the
  // taskbar's area, and its edges are desktop coordinates: a monitor from 1920 to 3840 is 1920
  // wide.
  SetWindowPos(handle, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

TopLevelWindows::~TopLevelWindows() {
  // An owned window is destroyed along with its owner, perhaps before its own turn and still
  // hooked. With going_ cleared and windows_ already emptied, its WM_DESTROY and WM_NCDESTROY find
  // nothing to call or remove.
  going_ = nullptr;
  for (auto& [id, window] : std::exchange(windows_, {})) {
    // Unhooked first, so that destroying it calls back into nothing.
    SetWindowLongPtrW(window->handle, GWLP_USERDATA, 0);
    // WM_NCDESTROY no longer finds the record, so the icon and brush are released here instead of
    // in destroyed().
    DestroyWindow(window->handle);
    forget(*window);
  }
  // Last, because destroying an owner takes the windows it owns with it.
  if (hidden_owner_ != nullptr) DestroyWindow(hidden_owner_);
}

// Releases the GDI objects, which the record's own destruction would not do. The handles are
// cleared, so a second call does nothing.
void TopLevelWindows::forget(Window& window) {
  if (window.icon != nullptr) DestroyIcon(window.icon);
  if (window.background != nullptr) DeleteObject(window.background);
  window.icon = nullptr;
  window.background = nullptr;
}

HWND TopLevelWindows::taskbar_less_owner() {
  // Made on first use and then shared by the windows that need it; after a failed creation it is
  // still null and the next call tries again.
  if (hidden_owner_ != nullptr) return hidden_owner_;
  WNDCLASSEXW owner_class{};
  owner_class.cbSize = sizeof(owner_class);
  owner_class.lpfnWndProc = DefWindowProcW;
  owner_class.hInstance = GetModuleHandleW(nullptr);
  owner_class.lpszClassName = kOwnerClass;
  RegisterClassExW(&owner_class);
  // The system gives an owned window no taskbar button; this owner is never
  // shown, so it has none either.
  hidden_owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  return hidden_owner_;
}

// The record is filled in before the window exists, because CreateWindowExW sends messages before
// it returns. next_id_ moves on only after success, so a failed creation uses up no id.
Result<WindowId> TopLevelWindows::create(const WindowDefinition& def, const Image* icon) {
  const std::wstring class_name = def.window_classname ? wide_from_utf8(*def.window_classname) : kWindowClass;
  if (auto registered = register_window_class(&TopLevelWindows::procedure, class_name); !registered) {
    return registered.error();
  }

  // Opened on the monitor at its position (the logical position read as
  // physical: the scale is the monitor's, still unknown), else the primary
  // one, at its density.
  HMONITOR monitor = def.x && def.y ? MonitorFromPoint(POINT{static_cast<LONG>(*def.x), static_cast<LONG>(*def.y)},
                                                       MONITOR_DEFAULTTOPRIMARY)
                                    : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitor_info{};
  monitor_info.cbSize = sizeof(monitor_info);
  GetMonitorInfoW(monitor, &monitor_info);
  const UINT dpi = dpi_of_monitor(monitor);
  const WindowStyles styles = window_styles(def);
  // The scale is the monitor's DPI over kBaseDpi, 2.0 at twice that value. rcWork is the monitor
  // without the taskbar.
  const FramePlacement placement = place_window(def, static_cast<double>(dpi) / kBaseDpi, monitor_info.rcWork,
                                                frame_insets(styles.style, styles.ex_style, dpi));

  auto window = std::make_unique<Window>();
  window->owner = this;
  window->id = next_id_;
  window->label = def.label;
  // Kept so that WM_GETMINMAXINFO can work out the size limits afresh at the DPI the window has by
  // then.
  window->limits_from = def;
  window->closable = def.closable;
  window->decorated = def.decorations;
  window->always_on_bottom = def.always_on_bottom;
  window->forced_theme = def.theme;
  window->theme = def.theme.value_or(app_theme());
  if (icon != nullptr) {
    auto made = icon_from_rgba(*icon);
    if (!made) return made.error();
    window->icon = *made;
  }
  if (def.transparent) {
    // GDI leaves alpha 0: black is what the compositor shows as clear.
    window->background = CreateSolidBrush(RGB(0, 0, 0));
  } else if (def.background_color) {
    const Color& c = *def.background_color;
    window->background = CreateSolidBrush(RGB(c.r, c.g, c.b));
  }

  // A label that no window has gives null, as if no parent were named. The hidden owner is needed
  // only without a parent, since any owner already keeps the window off the taskbar.
  HWND owner_window = def.parent ? handle_of_label(*def.parent) : nullptr;
  if (owner_window == nullptr && def.skip_taskbar) owner_window = taskbar_less_owner();
  const std::wstring title = wide_from_utf8(def.title);
  // The record's address travels as the creation parameter. It stays the same when the unique_ptr
  // moves into windows_ later, so the stored pointer remains good.
  HWND handle = CreateWindowExW(styles.ex_style, class_name.c_str(), title.c_str(), styles.style,
                                placement.position ? placement.position->x : CW_USEDEFAULT,
                                placement.position ? placement.position->y : CW_USEDEFAULT, placement.size.cx,
                                placement.size.cy, owner_window, nullptr, GetModuleHandleW(nullptr), window.get());
  if (handle == nullptr) {
    // Taken before forget(), whose calls may change the last error.
    const DWORD error = GetLastError();
    forget(*window);
    // Without a desktop to show windows on, some systems refuse without a code.
    return Error{"cannot create window `" + def.label + "`: " +
                 (error != 0 ? system_error_text(error) : std::string("the system gave no reason"))};
  }
  window->handle = handle;
  if (window->icon != nullptr) {
    SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon));
    SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon));
  }
  // Only greys the button and menu entry; WM_CLOSE from elsewhere is turned down in
  // handle_message.
  if (!def.closable) EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  compose_window(handle, def, window->theme, composition_);
  // Done before the window is shown, so it first appears already covering the monitor.
  if (def.fullscreen) enter_fullscreen(*window);

  const WindowId id = next_id_++;
  Window& made = *window;
  // In the map before it is shown, so lookups by id work for whatever the showing sets off. Only
  // the pointer moves; `made` stays valid.
  windows_[id] = std::move(window);
  if (def.visible) {
    ShowWindow(handle, show_command(def));
    UpdateWindow(handle);
  }
  if (def.always_on_bottom) SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The starting values that later messages are compared with, measured after showing because that
  // may have maximized the window. `reporting` is set last, so the shell hears no event for an id
  // it has not been given.
  made.size = client_size(handle);
  made.position = frame_position(handle);
  made.focused = GetForegroundWindow() == handle;
  made.reporting = true;
  return id;
}

void TopLevelWindows::destroy_all() {
  // The ids are copied first, because DestroyWindow leads to destroyed(), which erases from
  // windows_ and would break a loop over it.
  std::vector<WindowId> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  for (WindowId id : ids) {
    // The shell, told of an earlier window, may have closed this one already.
    if (auto found = windows_.find(id); found != windows_.end()) DestroyWindow(found->second->handle);
  }
}

HWND TopLevelWindows::handle(WindowId id) const {
  auto found = windows_.find(id);
  return found != windows_.end() ? found->second->handle : nullptr;
}

std::optional<std::string> TopLevelWindows::title(WindowId id) const {
  HWND window = handle(id);
  if (window == nullptr) return std::nullopt;
  // One more for the terminator. The length may be an overestimate, so the count that
  // GetWindowTextW returns decides: for "Main" 5 characters are set aside and 4 kept.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return utf8_from_wide(text);
}

void TopLevelWindows::enter_fullscreen(Window& window) {
  // Placement and style are saved before cover_monitor() overwrites both; toggle_fullscreen()
  // restores from them.
  window.before_fullscreen.length = sizeof(window.before_fullscreen);
  GetWindowPlacement(window.handle, &window.before_fullscreen);
  window.style_before_fullscreen = GetWindowLongPtrW(window.handle, GWL_STYLE);
  // Set before the resize, so that WM_GETMINMAXINFO no longer applies the window's own limits,
  // which could keep it smaller than the monitor.
  window.fullscreen = true;
  cover_monitor(window.handle);
}

void TopLevelWindows::toggle_fullscreen(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  Window& window = *found->second;
  if (!window.fullscreen) return enter_fullscreen(window);
  // Cleared before the old placement returns, so that the size limits apply again.
  window.fullscreen = false;
  // Shown or hidden as it is now: a placement taken before the window was
  // first shown says hidden.
  WINDOWPLACEMENT placement = window.before_fullscreen;
  const bool visible = IsWindowVisible(window.handle) != FALSE;
  if (visible && placement.showCmd == SW_HIDE) placement.showCmd = SW_SHOWNORMAL;
  if (!visible) placement.showCmd = SW_HIDE;
  // WS_VISIBLE follows the present state, not the saved style: a window made fullscreen before it
  // was shown was saved without the bit, and restoring that would mark it hidden.
  const LONG_PTR style = (window.style_before_fullscreen & ~static_cast<LONG_PTR>(WS_VISIBLE)) |
                         (visible ? static_cast<LONG_PTR>(WS_VISIBLE) : 0);
  SetWindowLongPtrW(window.handle, GWL_STYLE, style);
  SetWindowPlacement(window.handle, &placement);
  // Moves and resizes nothing; it only makes the system recompute the frame for the restored
  // style.
  SetWindowPos(window.handle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

std::optional<WindowFacts> TopLevelWindows::facts(WindowId id) const {
  auto found = windows_.find(id);
  if (found == windows_.end()) return std::nullopt;
  const Window& window = *found->second;
  // Without a forced theme this asks for the current one and does not use the theme last applied
  // to the window.
  return WindowFacts{window.closable, window.fullscreen, window.decorated, window.forced_theme.value_or(app_theme())};
}

HWND TopLevelWindows::handle_of_label(const std::string& label) const {
  for (const auto& [id, window] : windows_) {
    if (window->label == label) return window->handle;
  }
  return nullptr;
}

void TopLevelWindows::follow_user_theme(Window& window) {
  if (window.forced_theme) return;
  const Theme theme = app_theme();
  // The setting message may come more than once for one change; only a real difference is applied
  // and reported.
  if (theme == window.theme) return;
  window.theme = theme;
  set_title_bar_theme(window.handle, theme, composition_);
  report(window, WindowThemeChanged{theme});
}

// The sink may close the window: nothing of `window` is used after it.
void TopLevelWindows::report(const Window& window, BackendEventKind event) {
  if (!window.reporting || !window.owner->sink_) return;
  window.owner->sink_(BackendEvent{window.id, std::move(event)});
}

// Called on WM_DESTROY, while the window is still in windows_, so its handle can still be looked
// up by id.
void TopLevelWindows::going(WindowId id) {
  if (going_) going_(id);
}

void TopLevelWindows::changing(const Window& window, WindowChange change) {
  if (window.reporting && changing_) changing_(window.id, change);
}

void TopLevelWindows::destroyed(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  // Taken out of the map before the sink hears of it, so the id is already unknown by then. The
  // local pointer keeps the record alive until the function returns.
  std::unique_ptr<Window> window = std::move(found->second);
  windows_.erase(found);
  forget(*window);
  // Unknown to the shell still while create() has not returned.
  if (window->reporting && sink_) sink_(BackendEvent{id, WindowDestroyed{}});
}

LRESULT CALLBACK TopLevelWindows::procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null before WM_NCCREATE and after WM_NCDESTROY; such messages get the default handling.
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window != nullptr) {
    if (message == WM_NCDESTROY) {
      // Cleared first, because destroyed() frees the record; `window` must not be used after that
      // call.
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      window->owner->destroyed(window->id);
    } else if (message == WM_DESTROY && window->reporting) {
      window->owner->going(window->id);
    } else if (LRESULT result = 0; handle_message(*window, handle, message, wparam, lparam, result)) {
      return result;
    }
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

// True means the message is answered with `result`. False passes it on to DefWindowProcW, also
// where the case has already acted on it.
bool TopLevelWindows::handle_message(Window& window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT& result) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_of_window(handle);
      const RECT insets = frame_insets(static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi,
                                       GetMenu(handle) != nullptr);
      const FrameLimits limits = frame_limits(window.limits_from, static_cast<double>(dpi) / kBaseDpi, insets);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (window.fullscreen) return false;  // the monitor's size, whatever the limits
      // Each limit is set on its own; one that is absent leaves the system's value in place.
      if (limits.min) info->ptMinTrackSize = POINT{limits.min->cx, limits.min->cy};
      if (limits.max) info->ptMaxTrackSize = POINT{limits.max->cx, limits.max->cy};
      result = 0;
      return true;
    }
    case WM_SIZE: {
      window.owner->changing(window, wparam == SIZE_MINIMIZED ? WindowChange::minimized : WindowChange::resized);
      const PhysicalSize size{LOWORD(lparam), HIWORD(lparam)};
      // Minimizing leaves the stored size alone, so a window restored to the size it had reports
      // no resize.
      if (wparam != SIZE_MINIMIZED && size != window.size) {
        window.size = size;
        report(window, WindowResized{size});
      }
      return false;
    }
    case WM_MOVE: {
      window.owner->changing(window, WindowChange::moved);
      // A minimised window is parked far off the desktop: that is no move.
      const PhysicalPosition position = frame_position(handle);
      if (!IsIconic(handle) && position != window.position) {
        window.position = position;
        report(window, WindowMoved{position});
      }
      return false;
    }
    case WM_WINDOWPOSCHANGING:
      if (window.always_on_bottom) {
        auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
        // Rewrites the request before it is carried out, and only when it would change the
        // stacking order at all.
        if ((position->flags & SWP_NOZORDER) == 0) position->hwndInsertAfter = HWND_BOTTOM;
      }
      return false;
    case WM_WINDOWPOSCHANGED:
      // Not every system honours the order changed above (Wine does not):
      // what ended above another window goes back to the bottom.
      if (window.always_on_bottom && (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_NOZORDER) == 0 &&
          GetWindow(handle, GW_HWNDNEXT) != nullptr) {
        // This brings another WM_WINDOWPOSCHANGED; with no window left below, the condition fails
        // and it ends there.
        SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      return false;
    case WM_ERASEBKGND: {
      // Without a brush of its own the window gets the class brush from the default handling.
      if (window.background == nullptr) return false;
      RECT client{};
      GetClientRect(handle, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, window.background);
      // Nonzero tells the system that the background has been erased.
      result = 1;
      return true;
    }
    case WM_SETTINGCHANGE:
      // The user's light or dark choice for applications changed, or may have.
      if (lparam != 0 && lstrcmpW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        window.owner->follow_user_theme(window);
      }
      return false;
    case WM_SETFOCUS:
      // The window itself holds the focus only until its child takes it.
      window.owner->changing(window, WindowChange::focused);
      return false;
    case WM_ACTIVATE: {
      // The low word holds the state, and activation by click counts like any other; the high word
      // says whether the window is minimized.
      const bool focused = LOWORD(wparam) != WA_INACTIVE;
      if (focused != window.focused) {
        window.focused = focused;
        report(window, WindowFocusChanged{focused});
      }
      return false;
    }
    case WM_DPICHANGED: {
      // The system suggests the frame that keeps the window's logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Resized before the report, so that client_size() gives the new size. The resize sends its
      // own WM_SIZE, so a WindowResized may come before the scale change.
      SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      report(window, WindowScaleChanged{static_cast<double>(HIWORD(wparam)) / kBaseDpi, client_size(handle)});
      result = 0;
      return true;
    }
    case WM_CLOSE:
      // Told, not asked: the window closes once the shell has heard it.
      if (window.closable) {
        report(window, WindowCloseRequested{});
        // Uses the handle and not the record, which is gone if the sink closed the window.
        DestroyWindow(handle);
      }
      // Answered here for a window that is not closable too, since the default handling of
      // WM_CLOSE would destroy it.
      result = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace kestrel::win32
