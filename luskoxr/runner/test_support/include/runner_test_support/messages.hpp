#pragma once

#include <chrono>
#include <functional>

namespace luskoxr::test_support {

/// Dispatches the thread's messages until done() holds or the limit passes;
/// returns done().
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
/// Dispatches the thread's messages for that long.
void pump_messages_for(std::chrono::milliseconds duration);

}  // namespace luskoxr::test_support
