#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "engine/window/window_backend.hpp"

namespace engine {

/// Starts GLFW on $DISPLAY (X11) and returns its window back end, which also
/// serves GL surfaces. The project's X error handler stays installed across
/// every GLFW call, and a lost X server does not end the process. An error
/// when GLFW cannot start.
[[nodiscard]] tl::expected<std::shared_ptr<WindowBackend>, std::string> open_glfw_window_backend();

}  // namespace engine
