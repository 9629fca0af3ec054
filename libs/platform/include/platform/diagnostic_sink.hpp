#pragma once

#include <functional>
#include <string_view>

namespace platform {

/// Where a back end reports what it leaves out or refuses (a monitor it cannot
/// read, a position the window system will not take), so the program can log
/// it under its own logger. An empty sink drops the messages.
using DiagnosticSink = std::function<void(std::string_view message)>;

}  // namespace platform
