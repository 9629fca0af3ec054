/*
 * Routes window attribute calls through a process-wide atomic function pointer, falling back to
 * the system call while it is null.
 */
#include "window_attribute.hpp"

#include <atomic>

#include <dwmapi.h>

namespace luskoxr {
namespace {

std::atomic<WindowAttributeSetter> setter{nullptr};

}  // namespace

HRESULT set_window_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // it between them.
  const WindowAttributeSetter replacement = setter.load();
  if (replacement != nullptr) return replacement(window, attribute, value, size);
  return DwmSetWindowAttribute(window, attribute, value, size);
}

WindowAttributeSetter replace_window_attribute_setter(WindowAttributeSetter replacement) {
  return setter.exchange(replacement);
}

}  // namespace luskoxr
