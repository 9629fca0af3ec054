#pragma once

#include <string_view>

namespace platform::x11 {

/// The desktop's pixel scale from the resource database (the root window's
/// RESOURCE_MANAGER text, as xrdb writes it): Xft.dpi / 96, or 1.0 when the
/// resource is unset or not a positive number.
float scale_from_resources(std::string_view resources);

}  // namespace platform::x11
