#pragma once

#include "win32_window.hpp"

namespace luskoxr {

// The main window's fixed values. Another start finds a running instance by
// class and title, so both must stay exactly as they are.
inline constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
inline constexpr wchar_t kWindowTitle[] = L"LuskoXR";
inline constexpr Win32Window::Point kWindowOrigin{10, 10};
inline constexpr Win32Window::Size kWindowSize{1280, 720};

/// The program's icon resource, also the window class's icon.
inline constexpr int kAppIconResource = 101;

}  // namespace luskoxr
