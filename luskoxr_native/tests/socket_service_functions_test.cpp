// The socket service's six functions driven from outside, on real sockets
// in the runtime folder this program makes for itself; cases that need
// another runtime folder run in a rerun of the program.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/message_socket.hpp"
#include "reading_workspace.hpp"
#include "socket_service_calls.hpp"
#include "test_support/temp_folder.hpp"
#include "ui_caller.hpp"
#include "ui_process.hpp"
#include "ui_wire.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The first byte of a reply is its kind, 00 for success; the answer to kIsRunning adds one byte,
// 01 or 00.
const Bytes kSuccess = wire("00");
const Bytes kRunning = wire("00 01");
const Bytes kNotRunning = wire("00 00");

// Reads the environment at each call, so a rerun gets the folder its parent passed. The variable
// must be set, which main sees to.
std::string socket_path() {
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/luskoxr.sock";
}

// Kind 1 is an error the service answers with; the unknown event variant further down comes back
// as kind 3 instead.
Bytes error_reply(std::string_view text) {
    return reply_with_text(1, text);
}


// A service as the user interface uses one: each call on it passes the
// handle with a reference of its own; the last reference goes in the end.
class Service {
  public:
    Service() : id_(make(kNew)) {}
    ~Service() { release_last(); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Calls a function and waits for its reply. `more` holds arguments already encoded, placed
    // right after the handle.
    Bytes call_with(std::int32_t function, const Bytes& more = {}) {
        retain(UiHandle::SocketService, id_);
        auto arguments = on(id_);
        arguments.raw(more);
        return call(function, arguments);
    }
    // Gives the service a new port as its stream and returns it for next_item. It has to come
    // before kStart, which fails without a stream.
    std::int64_t subscribe() {
        const std::int64_t port = new_port();
        EXPECT_EQ(call_with(kClientMessages, ArgumentWriter().sink(port)), kSuccess);
        return port;
    }
    Bytes send_ping() { return call_with(kSendEvent, ArgumentWriter().put(kPing)); }
    Bytes send_popup(const std::string& text) {
        return call_with(kSendEvent, ArgumentWriter().put(kShowPopup).text(text));
    }
    // A send whose reply comes to `reply_port`; nothing waits for it.
    void queue_ping(std::int64_t reply_port) {
        retain(UiHandle::SocketService, id_);
        auto arguments = on(id_);
        arguments.put(kPing);
        dispatch(kSendEvent, reply_port, arguments.bytes());
    }
    // Sets the id to 0 as it releases, so a second call, such as the destructor's, does nothing.
    void release_last() {
        if (id_ != 0) {
            release(UiHandle::SocketService, std::exchange(id_, 0));
        }
    }

  private:
    std::uint64_t id_;
};

// Polls for up to about 5 s (500 times 10 ms). The file shows that the server has bound, not yet
// that it accepts.
bool await_socket() {
    for (int i = 0; i < 500; ++i) {
        if (fs::is_socket(socket_path())) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A workspace; a server's socket file is there from its bind, a moment
// before it listens, so refused connects are tried again.
tl::expected<platform::MessageSocket, platform::PlatformError> connect_workspace() {
    auto socket = platform::MessageSocket::connect(socket_path());
    for (int i = 0; i < 500 && !socket; ++i) {
        std::this_thread::sleep_for(10ms);
        socket = platform::MessageSocket::connect(socket_path());
    }
    // After about 5 s of refusals this holds the last error, which the callers' ASSERT_TRUE turns
    // into a failure.
    return socket;
}

TEST(SocketServiceFunctions, AStopWithoutAStartAndASecondStopDoNothing) {
    Service service;
    EXPECT_EQ(service.call_with(kStop), kSuccess);
    EXPECT_EQ(service.call_with(kStop), kSuccess);
    EXPECT_EQ(service.call_with(kIsRunning), kNotRunning);
}

// The failed start leaves no sender behind, so an event is refused as well.
TEST(SocketServiceFunctions, AStartBeforeAStreamFailsAndNothingRuns) {
    Service service;
    EXPECT_EQ(service.call_with(kStart), error_reply("Client tx is not set"));
    EXPECT_EQ(service.call_with(kIsRunning), kNotRunning);
    EXPECT_EQ(service.send_ping(), error_reply("Sender is not available"));
}

TEST(SocketServiceFunctions, AnEventAboveTheLastVariantFailsBeforeAnythingIsQueued) {
    Service service;
    const std::int64_t stream = service.subscribe();
    EXPECT_EQ(service.call_with(kStart), kSuccess);
    ASSERT_TRUE(await_socket());
    auto workspace = connect_workspace();
    ASSERT_TRUE(workspace);
    // A stream item is 00 and then the message's variant as four little-endian bytes: 2 is
    // Connected, 1 Pong, 3 Disconnected.
    EXPECT_EQ(next_item(stream), wire("00 02000000"));
    // The workspace is connected first: whatever the refused call queued
    // would reach it ahead of the two events after it.
    EXPECT_EQ(service.call_with(kSendEvent, ArgumentWriter().put(std::int32_t{9})),
              reply_with_text(3, "ServerMessage variant 9 is not implemented"));
    // Ping and Exit must be the first two messages the workspace reads; anything queued by the
    // refused call would take the place of Ping.
    EXPECT_EQ(service.send_ping(), kSuccess);
    EXPECT_EQ(service.call_with(kSendEvent, ArgumentWriter().put(kExit)), kSuccess);
    for (const char* expected : {R"("Ping")", R"("Exit")"}) {
        auto got = workspace->receive(5s);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->message, expected) << "nothing was queued before";
    }
}

TEST(SocketServiceFunctions, ReleasingTheLastHandleStopsAndTheStreamEndsWithTheWorkspace) {
    std::int64_t stream = 0;
    // Declared outside the block so that the connection outlives the service.
    std::optional<platform::MessageSocket> workspace;
    {
        Service service;
        stream = service.subscribe();
        EXPECT_EQ(service.call_with(kStart), kSuccess);
        EXPECT_EQ(service.call_with(kIsRunning), kRunning);
        ASSERT_TRUE(await_socket());
        auto connected = connect_workspace();
        ASSERT_TRUE(connected);
        workspace = std::move(*connected);
        EXPECT_EQ(next_item(stream), wire("00 02000000"));
        EXPECT_EQ(service.send_ping(), kSuccess);
        auto ping = workspace->receive(5s);
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->message, R"("Ping")");
    }
    // Leaving the block released the last handle, which ended the server loop. The workspace's
    // reader goes on: the Pong sent next still reaches the stream.
    EXPECT_EQ(error_text(next_item(stream)), "Server shutdown");
    ASSERT_TRUE(workspace->send(R"("Pong")"));
    EXPECT_EQ(next_item(stream), wire("00 01000000"));
    workspace.reset();
    EXPECT_EQ(next_item(stream), wire("00 03000000"));
    // A lone 02 ends the stream. It comes after the Disconnected item, once the last reader has
    // gone too.
    EXPECT_EQ(next_item(stream), wire("02"));
}

TEST(SocketServiceFunctions, AWorkspaceThatNeverReadsStallsNeitherEventsNorAStopNorTheNextStart) {
    Service service;
    const std::int64_t stream = service.subscribe();
    EXPECT_EQ(service.call_with(kStart), kSuccess);
    ASSERT_TRUE(await_socket());
    auto frozen = connect_workspace();
    ASSERT_TRUE(frozen);
    EXPECT_EQ(next_item(stream), wire("00 02000000"));
    auto healthy = connect_workspace();
    ASSERT_TRUE(healthy);
    EXPECT_EQ(next_item(stream), wire("00 02000000"));
    // Reads on a thread of its own, so this workspace keeps its buffer empty while the test is
    // busy sending.
    ReadingWorkspace reading(std::move(*healthy));

    // Far more events than a connection nobody reads can buffer, so writes to the frozen workspace
    // must run out of room.
    constexpr std::size_t kEvents = 10'000;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kEvents; ++i) {
        expected.push_back(R"({"ShowPopup":"E)" + std::to_string(i) + R"("})");
        ASSERT_EQ(service.send_popup("E" + std::to_string(i)), kSuccess) << i;
        // Checked after each send, so a stalled queue fails here at the event that was held up.
        ASSERT_LT(std::chrono::steady_clock::now() - began, 30s) << "queued " << i;
    }
    // Comparing the full list shows that none is lost, doubled or out of order, although the other
    // workspace was being dropped meanwhile.
    EXPECT_EQ(reading.messages(kEvents, 30s), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    EXPECT_EQ(next_item(stream), wire("00 03000000")) << "the one that never read is let go";

    // Another that never reads, then sends queued behind the full queue.
    auto frozen_too = connect_workspace();
    ASSERT_TRUE(frozen_too);
    EXPECT_EQ(next_item(stream), wire("00 02000000"));
    // The replies go to a port nobody reads: these sends are still under way when the stop is
    // called.
    const std::int64_t replies = new_port();
    for (int i = 0; i < 300; ++i) {
        service.queue_ping(replies);
    }
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(service.call_with(kStop), kSuccess);
    // The stop must not wait for the queued sends or for the workspace that does not read.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);

    EXPECT_EQ(service.call_with(kStart), kSuccess);
    // The old loop's last item comes once its listener is gone.
    std::optional<Bytes> item = next_item(stream);
    // The frozen workspace's Disconnected may come before the old loop's last item, so such items
    // are passed over. If nothing comes, item is empty, error_text gives "" and the check below
    // fails.
    for (; item && *item == wire("00 03000000"); item = next_item(stream)) {
    }
    EXPECT_EQ(error_text(item), "Server shutdown");
    ASSERT_TRUE(await_socket());
    auto fresh = connect_workspace();
    ASSERT_TRUE(fresh);
    // The new loop accepts, delivers and reads on the same stream; no second subscription is
    // needed.
    EXPECT_EQ(next_item(stream), wire("00 02000000"));
    EXPECT_EQ(service.send_ping(), kSuccess);
    auto ping = fresh->receive(5s);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->message, R"("Ping")");
    ASSERT_TRUE(fresh->send(R"("Pong")"));
    EXPECT_EQ(next_item(stream), wire("00 01000000"));
}

// In a rerun whose runtime folder does not exist.
TEST(SocketServiceChild, AMissingRuntimeFolderFailsTheListenerUntilARestart) {
    // Run directly, the program has a working runtime folder and the failure expected here would
    // not occur.
    SKIP_OUTSIDE_A_CHILD();
    Service service;
    const std::int64_t stream = service.subscribe();
    EXPECT_EQ(service.call_with(kStart), kSuccess);
    EXPECT_EQ(error_text(next_item(stream)),
              "Failed to create listener: Cannot bind " + socket_path() +
                  ": No such file or directory");
    // The service counts as running until it is stopped, even though its listener failed; sends
    // fail with a different text than before a start.
    EXPECT_EQ(service.call_with(kIsRunning), kRunning);
    EXPECT_EQ(service.send_ping(), error_reply("Error sending event"));
    EXPECT_EQ(service.send_ping(), error_reply("Error sending event"));
    // Making the folder is not enough by itself: the failed loop has ended, so a stop and a start
    // are needed to bind again.
    fs::create_directory(fs::path(socket_path()).parent_path());
    EXPECT_EQ(service.call_with(kStop), kSuccess);
    EXPECT_EQ(service.call_with(kStart), kSuccess);
    ASSERT_TRUE(await_socket());
    EXPECT_EQ(service.send_ping(), kSuccess);
}

// In a rerun whose runtime folder's path is too long for a socket address.
TEST(SocketServiceChild, ASocketNameThatCannotBeFormedIsSaid) {
    SKIP_OUTSIDE_A_CHILD();
    Service service;
    const std::int64_t stream = service.subscribe();
    EXPECT_EQ(service.call_with(kStart), kSuccess);
    // Only the beginning is compared; the rest of the message is left open.
    EXPECT_THAT(error_text(next_item(stream)),
                ::testing::StartsWith("Failed to get socket name: socket path " + socket_path()));
    EXPECT_EQ(service.call_with(kIsRunning), kRunning);
}

TEST(SocketServiceFunctions, RuntimeFoldersThatCannotServe) {
    ::test_support::TempFolder folder;
    // The names must match the SocketServiceChild tests above, since they are joined into the name
    // each rerun is given. A Unix socket address on Linux holds 108 bytes of path, so a folder
    // name of 110 is too long wherever the temporary folder lies.
    const std::pair<const char*, std::string> cases[] = {
        {"AMissingRuntimeFolderFailsTheListenerUntilARestart",
         (folder.path() / "missing").string()},
        {"ASocketNameThatCannotBeFormedIsSaid",
         (folder.path() / std::string(110, 'r')).string()},
    };
    for (const auto& [name, runtime] : cases) {
        SCOPED_TRACE(name);
        const ChildRun run =
            run_child(std::string("SocketServiceChild.") + name, {{"XDG_RUNTIME_DIR", runtime}});
        EXPECT_TRUE(run.passed_one_test()) << run.output;
    }
}

}  // namespace
}  // namespace luskoxr_native::test_support

int main(int argc, char** argv) {
    using namespace luskoxr_native::test_support;
    // Before any thread starts, so nothing reads the environment meanwhile;
    // a rerun keeps the folder its parent gave it.
    ::test_support::TempFolder* runtime = nullptr;
    // A rerun must not set the variable: its test depends on the unusable folder passed by the
    // parent.
    if (!in_child()) {
        runtime = new ::test_support::TempFolder;
        ::setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
    }
    const int status = run_ui_tests(argc, argv);
    // In a rerun the pointer is null and this does nothing. It comes before end_ui_process, which
    // is given the status and closes the program.
    delete runtime;
    end_ui_process(status);
}
