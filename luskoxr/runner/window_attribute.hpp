#pragma once

#include <windows.h>

namespace luskoxr {

/// DwmSetWindowAttribute's shape. Wine only stubs the real call, so tests put
/// a recording one in its place.
using WindowAttributeSetter = HRESULT (*)(HWND window, DWORD attribute, LPCVOID value,
                                          DWORD size);

/// Calls the setter in force, DwmSetWindowAttribute unless replaced.
HRESULT set_window_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size);
/// Puts a setter in place (null: the real call again); returns the one before.
WindowAttributeSetter replace_window_attribute_setter(WindowAttributeSetter setter);

}  // namespace luskoxr
