/*
 * Creates and runs a native top-level window on Windows and keeps one child window fitted inside
 * it. OpenWindow passes the object to CreateWindowExW, StaticWindowProc stores it with the window
 * at WM_NCCREATE, and later messages reach HandleWindowMessage through that stored pointer.
 * DisposeWindow ends the window from three places: the destructor, a repeated OpenWindow and
 * WM_DESTROY. Window objects share one registered window class and a plain, unlocked count of live
 * objects, which decides when that class goes.
 */
#include "win32_window.hpp"

#include "embedding/embedding.h"
#include "shell_values.hpp"
#include "window_attribute.hpp"

namespace luskoxr {
namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts window objects, not open windows: the class stays registered while
// any object lives.
int live_window_count = 0;

/// Registers the window class once, on the first OpenWindow of the process.
class WindowClassRegistry {
 public:
  static WindowClassRegistry& instance() {
    static WindowClassRegistry registry;
    return registry;
  }

  // The window procedure counts only when the class is registered; later calls return the name and
  // ignore the argument until unregister clears the flag.
  const wchar_t* class_name(WNDPROC window_proc) {
    if (!registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = window_proc;
      window_class.cbClsExtra = 0;
      window_class.cbWndExtra = 0;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIconResource));
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = nullptr;
      window_class.lpszMenuName = nullptr;
      window_class.lpszClassName = kWindowClassName;
      RegisterClassW(&window_class);
      registered_ = true;
    }
    return kWindowClassName;
  }

  // Clearing the flag lets a later OpenWindow register the class again. Windows refuses to
  // unregister a class that still has windows, so the last window has to be destroyed first.
  void unregister() {
    UnregisterClassW(kWindowClassName, nullptr);
    registered_ = false;
  }

 private:
  bool registered_ = false;
};

// Turns logical into physical pixels and drops the fraction: at 120 DPI the scale is 1.25, so 101
// becomes 126.
int scaled(unsigned int logical, double scale) {
  return static_cast<int>(static_cast<double>(logical) * scale);
}

// The function is looked up at run time, so the program still starts where User32 does not export
// it; the window then goes without this scaling.
void enable_non_client_dpi_scaling(HWND window) {
  const HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(window);
  FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() { ++live_window_count; }

Win32Window::~Win32Window() {
  // Counted down first, so that the last object's DisposeWindow unregisters
  // the class.
  --live_window_count;
  // The derived part of the object is already gone here, so OnWindowDestroyed resolves to this
  // class's empty version, not to an override.
  DisposeWindow();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size) {
  // An object holds one window at a time, so opening again first destroys the earlier one.
  DisposeWindow();
  const wchar_t* window_class = WindowClassRegistry::instance().class_name(StaticWindowProc);

  const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  // 96 DPI is scale 1. On a 144 DPI monitor the scale is 1.5, so a logical width of 1280 is
  // created as 1920 pixels.
  const double scale = FlutterDesktopGetDpiForMonitor(monitor) / 96.0;

  const HWND window = CreateWindowExW(
      0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
      scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale), nullptr,
      nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  ApplyTitleBarTheme(window);
  // When the hook returns false the window still exists, and stays until DisposeWindow or the
  // destructor.
  return OnWindowCreated();
}

void Win32Window::DisposeWindow() {
  OnWindowDestroyed();
  if (window_handle_ != nullptr) {
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  if (live_window_count == 0) WindowClassRegistry::instance().unregister();
}

// ShowWindow reports whether the window was visible before, so revealing a hidden window gives
// false even though it worked.
bool Win32Window::RevealWindow() { return ShowWindow(window_handle_, SW_SHOWNORMAL); }

RECT Win32Window::QueryClientArea() const {
  RECT frame{};
  GetClientRect(window_handle_, &frame);
  return frame;
}

void Win32Window::AttachContent(HWND content) {
  child_content_ = content;
  // The parent is set before the move because MoveWindow places a child relative to its parent's
  // client area.
  SetParent(content, window_handle_);
  const RECT frame = QueryClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
             TRUE);
  SetFocus(child_content_);
}

void Win32Window::SetExitOnClose(bool exit_on_close) { exit_on_close_ = exit_on_close; }

void Win32Window::ApplyTitleBarTheme(HWND window) {
  DWORD light_mode = 0;
  DWORD size = sizeof(light_mode);
  if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                   &light_mode, &size) != ERROR_SUCCESS) {
    return;
  }
  // The registry value is 1 for light apps and 0 for dark ones, so zero turns the dark title bar
  // on.
  const BOOL dark_mode = light_mode == 0;
  set_window_attribute(window, kUseImmersiveDarkMode, &dark_mode, sizeof(dark_mode));
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) noexcept {
  // Messages sent before WM_NCCREATE find no stored pointer and get the default handling. The
  // handle is set here, before CreateWindowExW returns, so handlers that run during creation can
  // already use it.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    enable_non_client_dpi_scaling(window);
    static_cast<Win32Window*>(create->lpCreateParams)->window_handle_ = window;
  } else if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return that->HandleWindowMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so that the DisposeWindow below does not call DestroyWindow on a window
      // already being destroyed.
      window_handle_ = nullptr;
      DisposeWindow();
      if (exit_on_close_) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // Windows suggests a rectangle already scaled for the new DPI, so it is applied as it is.
      // The resulting size change arrives as WM_SIZE, which refits the child.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (child_content_ != nullptr) {
        const RECT frame = QueryClientArea();
        MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (child_content_ != nullptr) SetFocus(child_content_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window);
      return 0;
  }
  return DefWindowProcW(window_handle_, message, wparam, lparam);
}

bool Win32Window::OnWindowCreated() { return true; }

// Overrides must bear repeated calls: DisposeWindow calls this even with no window open, and again
// through WM_DESTROY when it destroys one.
void Win32Window::OnWindowDestroyed() {}

}  // namespace luskoxr
