/*
 * Runs a message loop for tests that ends on a condition or a deadline, not on WM_QUIT.
 */
#include "runner_test_support/messages.hpp"

#include <thread>

#include <windows.h>

namespace luskoxr::test_support {
namespace {

void dispatch_waiting_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

// The condition is tested before the deadline, so one that already holds gives true even with a
// zero limit.
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    dispatch_waiting_messages();
    // Tested again after dispatching, so a condition the messages just fulfilled does not cost
    // another wait.
    if (done()) break;
    // Wakes for new input or after 10 ms, so the condition and the deadline are still looked at
    // when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void pump_messages_for(std::chrono::milliseconds duration) {
  pump_messages_until([] { return false; }, duration);
}

}  // namespace luskoxr::test_support
