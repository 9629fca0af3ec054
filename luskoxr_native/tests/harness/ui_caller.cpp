/*
 * Plays the user interface's side of the library for tests. Arguments are copied into a buffer
 * from the library's allocator and dispatched with a port; the reply is then awaited on that port
 * through the recorder that install_ui registers as the post function. The synchronous path skips
 * ports and copies its result instead. Tests that need a different environment rerun their own
 * program as a child.
 */
#include "ui_caller.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "luskoxr_native/fake/post_recorder.hpp"
#include "native_library.hpp"
#include "test_support/child_process.hpp"

namespace luskoxr_native::test_support {
namespace {

using fake::PostRecorder;

// Beyond the CTest bound of any test that reruns its program: a rerun that
// hangs fails there first.
constexpr auto kChildRunLimit = std::chrono::minutes(10);

using HandleEntry = void (*)(std::uintptr_t);

// Builds the entry's name from the verb and the type, so "retain" with UiHandle::Quat (3) finds
// native_handle_retain_Quat. kNames must keep the order of UiHandle, or a call would reach another
// type's entry.
HandleEntry handle_entry(const char* verb, UiHandle type) {
    static constexpr std::array<const char*, 6> kNames = {
        "ArBridgeService", "SkyloomDisplaySetupManager", "GlassesService", "Quat", "SocketService",
        "VirtualDisplay"};
    const std::string name =
        std::string("native_handle_") + verb + "_" + kNames[static_cast<std::size_t>(type)];
    void* entry = NativeLibrary::instance().symbol(name.c_str());
    if (entry == nullptr) {
        throw std::runtime_error("no entry " + name);
    }
    return reinterpret_cast<HandleEntry>(entry);
}

/// A buffer from the library's allocator holding `arguments`.
std::uint8_t* buffer_of(const Bytes& arguments) {
    // An empty list allocates nothing and goes as null, matching the length of 0 that the callers
    // pass with it.
    if (arguments.empty()) {
        return nullptr;
    }
    auto& library = NativeLibrary::instance();
    std::uint8_t* buffer = library.bytes_new(static_cast<std::int32_t>(arguments.size()));
    std::memcpy(buffer, arguments.data(), arguments.size());
    return buffer;
}

}  // namespace

void install_ui() {
    auto& library = NativeLibrary::instance();
    // Static, so the entries outlive this call, while the table that points to them is a local.
    // The null name marks the end, as DartApi carries no count.
    static const std::array<DartApiEntry, 2> kEntries = {
        DartApiEntry{"Dart_PostCObject", reinterpret_cast<void (*)()>(&PostRecorder::post)},
        DartApiEntry{nullptr, nullptr}};
    DartApi api{2, 0, kEntries.data()};
    if (library.init_dart_api(&api) != 0) {
        throw std::runtime_error("native_init_dart_api refused the table");
    }
    library.set_post_object_hook(&PostRecorder::post);
}

std::int64_t new_port() {
    return PostRecorder::instance().new_port();
}

// The length goes twice because the buffer is made exactly as large as its contents. Nothing here
// frees the buffer after the dispatch.
void dispatch(std::int32_t function_id, std::int64_t reply_port, const Bytes& arguments) {
    const auto length = static_cast<std::int32_t>(arguments.size());
    NativeLibrary::instance().dispatch_async(function_id, reply_port, buffer_of(arguments), length,
                                             length);
}

// A fresh port for each call keeps replies from being mixed up. The reply comes back whatever its
// kind, so the caller must check the kind byte.
Bytes call(std::int32_t function_id, const Bytes& arguments) {
    const std::int64_t port = new_port();
    dispatch(function_id, port, arguments);
    auto reply = next_item(port);
    if (!reply) {
        throw std::runtime_error("no reply within 5 s from function " +
                                 std::to_string(function_id));
    }
    return *reply;
}

Bytes call_sync(std::int32_t function_id, const Bytes& arguments) {
    auto& library = NativeLibrary::instance();
    const auto length = static_cast<std::int32_t>(arguments.size());
    const SyncResult result =
        library.dispatch_sync(function_id, buffer_of(arguments), length, length);
    // The bytes are copied out before the result is freed, since the pointer belongs to the
    // library.
    Bytes reply(result.pointer, result.pointer + result.length);
    library.free_sync_result(result);
    return reply;
}

std::optional<Bytes> next_item(std::int64_t port, std::chrono::milliseconds timeout) {
    return PostRecorder::instance().next(port, timeout);
}

bool has_item(std::int64_t port) {
    return PostRecorder::instance().pending(port) > 0;
}

void retain(UiHandle type, std::uint64_t id) {
    handle_entry("retain", type)(static_cast<std::uintptr_t>(id));
}

void release(UiHandle type, std::uint64_t id) {
    handle_entry("release", type)(static_cast<std::uintptr_t>(id));
}

// Accepts exactly 13 bytes: the kind 0, an 8-byte id and a 4-byte size hint. A shorter success
// reply throws from the reader, a longer one from the check at the end.
std::uint64_t handle_of(const Bytes& reply) {
    ReplyReader reader(reply);
    if (reader.kind() != 0) {
        throw std::runtime_error("not a success reply");
    }
    const std::uint64_t id = reader.new_handle();
    if (!reader.at_end()) {
        throw std::runtime_error("a new-handle reply with bytes after it");
    }
    return id;
}

std::uint64_t make(std::int32_t constructor_id) {
    return handle_of(call(constructor_id));
}

// Only the exact value "1" counts; an unset variable or other text means this is not a rerun.
bool in_child() {
    const char* flag = std::getenv("LUSKOXR_HARNESS_CHILD");
    return flag != nullptr && std::string_view(flag) == "1";
}

ChildRun run_child(std::string_view filter,
                   const std::vector<platform::EnvironmentChange>& changes) {
    std::vector<platform::EnvironmentChange> environment{{"LUSKOXR_HARNESS_CHILD", "1"}};
    environment.insert(environment.end(), changes.begin(), changes.end());
    // The program under its own name, which names its log files too.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter goes in as one argument of its own, and the child's environment carries the flag
    // that in_child looks for.
    auto child = ::test_support::ChildProcess::spawn(
        {.argv = {program, "--gtest_filter=" + std::string(filter)},
         .environment = std::move(environment)});
    if (!child) {
        throw std::runtime_error("cannot rerun the test program: " + child.error());
    }
    ChildRun run;
    // A child that gives no exit code within the limit is recorded as -1, which passed_one_test
    // rejects.
    run.exit_code = child->wait_for_exit(kChildRunLimit).value_or(-1);
    // Read after the wait, so the output of a finished child includes the summary line that
    // passed_one_test searches for.
    run.output = child->output();
    return run;
}

}  // namespace luskoxr_native::test_support
