#pragma once

namespace luskoxr_native {

// The X11 desktop asks for no accessibility grant before a program hooks
// the keyboard or moves the pointer, so the permission is always held and
// asking for it does nothing.

inline bool has_accessibility_permission() { return true; }

inline bool request_accessibility_permission() { return true; }

}  // namespace luskoxr_native
