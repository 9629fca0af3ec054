#pragma once

#include <string>

#include <windows.h>

namespace luskoxr {

/// A DPI-aware top-level window that hosts one child content window: window
/// class, creation scaled by the monitor's DPI, the dark or light title bar,
/// child sizing and focus, and the exit-on-close rule. Use on the thread that
/// runs the message loop.
class Win32Window {
 public:
  struct Point {
    unsigned int x;
    unsigned int y;
  };
  struct Size {
    unsigned int width;
    unsigned int height;
  };

  Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  virtual ~Win32Window();

  /// Creates the window hidden, origin and size in logical pixels; false when
  /// it cannot be created or OnWindowCreated refuses it.
  bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
  /// Destroys the window, if any; the last window object also unregisters
  /// the window class.
  void DisposeWindow();
  bool RevealWindow();
  [[nodiscard]] RECT QueryClientArea() const;
  /// Makes content a child sized to the client area, with the focus.
  void AttachContent(HWND content);
  /// Closing the window then ends the thread's message loop.
  void SetExitOnClose(bool exit_on_close);
  [[nodiscard]] HWND GetHandle() const { return window_handle_; }

  /// Dark title bar when apps use the dark theme; nothing when the setting
  /// cannot be read.
  static void ApplyTitleBarTheme(HWND window);

 protected:
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
  /// Called once the window exists; false fails OpenWindow.
  virtual bool OnWindowCreated();
  virtual void OnWindowDestroyed();

 private:
  static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept;

  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
  bool exit_on_close_ = false;
};

}  // namespace luskoxr
