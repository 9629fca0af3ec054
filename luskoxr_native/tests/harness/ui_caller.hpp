#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/spawned_process.hpp"
#include "ui_wire.hpp"

// Calls into the library the way the user interface makes them. The
// reference rule is the user interface's: retain a handle before each call
// that passes it while it is still in use, release it once after the last.

namespace luskoxr_native::test_support {

/// The handle types, in the order of their retain and release entries.
enum class UiHandle {
    ArBridgeService,
    SkyloomDisplaySetupManager,
    GlassesService,
    Quat,
    SocketService,
    VirtualDisplay,
};

/// Gives the library the runtime's table (holding "Dart_PostCObject") and
/// the post hook, both the recording post function. Once per process,
/// before the first call.
void install_ui();

/// A port nothing else of this process uses.
std::int64_t new_port();

/// Copies `arguments` into a buffer from native_bytes_new and dispatches
/// them whole; no arguments go as (null, 0, 0).
void dispatch(std::int32_t function_id, std::int64_t reply_port, const Bytes& arguments);
/// Dispatches on a fresh port and waits up to 5 s for the reply; throws
/// std::runtime_error when none comes.
Bytes call(std::int32_t function_id, const Bytes& arguments = {});
/// The synchronous entry's reply, its result freed.
Bytes call_sync(std::int32_t function_id, const Bytes& arguments = {});

/// The port's next message within `timeout`.
std::optional<Bytes> next_item(std::int64_t port,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));
/// Whether a message is waiting on the port now.
bool has_item(std::int64_t port);

void retain(UiHandle type, std::uint64_t id);
void release(UiHandle type, std::uint64_t id);

/// The id of a new-handle reply (`00`, id, size hint); throws for any
/// other reply.
std::uint64_t handle_of(const Bytes& reply);
/// A new object from a constructor function.
std::uint64_t make(std::int32_t constructor_id);

/// A receiver argument, to which further arguments can be added.
inline ArgumentWriter on(std::uint64_t receiver) {
    ArgumentWriter arguments;
    arguments.handle(receiver);
    return arguments;
}

/// What a rerun of this test program printed and how it ended.
struct ChildRun {
    int exit_code = -1;
    std::string output;

    /// The one test the filter named ran and passed (not skipped, not absent).
    bool passed_one_test() const {
        return exit_code == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
    }
};
/// Reruns this program with `--gtest_filter=<filter>` in an environment
/// changed by `changes` (an absent value removes the variable) and with
/// LUSKOXR_HARNESS_CHILD=1, so tests that only make sense there run.
ChildRun run_child(std::string_view filter,
                   const std::vector<platform::EnvironmentChange>& changes = {});
/// True in such a rerun.
bool in_child();

}  // namespace luskoxr_native::test_support

/// Opens a test that only its parent's rerun runs: anywhere else it is
/// skipped, so it never counts as a pass that asserted nothing.
#define SKIP_OUTSIDE_A_CHILD()                       \
    if (!::luskoxr_native::test_support::in_child()) \
    GTEST_SKIP() << "runs in the child its parent test starts"
