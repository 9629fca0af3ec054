// The socket service in this process, on real SEQPACKET sockets in a
// runtime folder of the program's own: workspaces played by plain message
// sockets, the stream by the recording post function, the logs captured.

#include "api/services/socket_service.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/codec/wire_writer.hpp"
#include "api/services/socket_server_loop.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "platform/fake/raw_message_peer.hpp"
#include "platform/message_socket.hpp"
#include "reading_workspace.hpp"
#include "test_support/temp_folder.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

namespace fs = std::filesystem;
namespace server = ipc_messages::server_message;
namespace client = ipc_messages::client_message;
using common_skf::CapturedLog;
using common_skf::LogLevel;
using fake::PostRecorder;
using platform::MessageSocket;
using platform::ReceiveStatus;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Takes the name from the same function the service's library offers, without checking it, so the
// runtime folder must be set and short enough.
std::string socket_path() {
    return *common_skf::local_socket_name();
}

// The bytes the stream should carry for a message, made with the library's own writer. A test
// further down compares one message with bytes written by hand, so the encoding is not checked
// against itself alone.
Bytes item(const ipc_messages::ClientMessage& message) {
    WireWriter writer;
    write_value(writer, message);
    return {writer.bytes().begin(), writer.bytes().end()};
}

// The same for an error: the reply kind is Error and the text follows.
Bytes error_item(const std::string& text) {
    WireWriter writer(ReplyKind::Error);
    writer.write_text(text);
    return {writer.bytes().begin(), writer.bytes().end()};
}

const Bytes kConnected = item(client::Connected{});
const Bytes kDisconnected = item(client::Disconnected{});

// A workspace program: a plain message socket connected to the service.
struct Workspace {
    MessageSocket socket;

    // A server's socket file is there from its bind, a moment before it
    // listens: refused connects are tried again.
    static Workspace connect() {
        auto socket = MessageSocket::connect(socket_path());
        for (int i = 0; i < 500 && !socket; ++i) {
            std::this_thread::sleep_for(10ms);
            socket = MessageSocket::connect(socket_path());
        }
        // There is no Workspace without a socket to return, so the failure is recorded and the
        // program ended at once.
        if (!socket) {
            ADD_FAILURE() << socket.error().message;
            std::abort();
        }
        return Workspace{std::move(*socket)};
    }

    // The next message, "closed", or "" when none came within `wait`.
    std::string next(std::chrono::milliseconds wait = 5s) {
        // Failures come back as text too. None of them equals an expected message, so a comparison
        // fails and shows the reason.
        auto received = socket.receive(wait);
        if (!received) {
            return "error: " + received.error().message;
        }
        switch (received->status) {
            case ReceiveStatus::Message:
                return std::string(received->message);
            case ReceiveStatus::Closed:
                return "closed";
            case ReceiveStatus::Truncated:
                return "truncated";
            case ReceiveStatus::Empty:
                break;
        }
        return "";
    }

    // The assertion leaves this function, not the test; a failed send is reported and the test
    // goes on.
    void send(const std::string& message) { ASSERT_TRUE(socket.send(message)); }
};

// A running service with its stream recorded and its logs captured. Tests usually call subscribe,
// start, await_listening and connected in that order, and then send events. Each connection puts
// Connected and later Disconnected on the stream, so a test must read these items before it can
// expect the next one.
class SocketServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { recorder.install(); }
    // A stop does not wait for its loop: the next test's server would meet
    // this one's listener.
    void TearDown() override {
        // Also ends servers that tests leave running; then the socket file's disappearance is
        // awaited for up to about 5 s.
        service.stop_server();
        for (int i = 0; i < 500 && fs::is_socket(socket_path()); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // The service's stream, stored as the user interface would.
    std::int64_t subscribe() {
        const std::int64_t port = recorder.new_port();
        // The start takes its stream from here, so this must come first. The port stays the same
        // over restarts, and so the items of old and new loops arrive on it in turn.
        service.client_tx.emplace(UiStreamSink(port));
        return port;
    }

    void start() { ASSERT_TRUE(service.start_server()); }

    // Waits until the service serves at the socket path.
    void await_listening() {
        for (int i = 0; i < 500; ++i) {
            if (fs::is_socket(socket_path())) {
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "no socket at " << socket_path();
    }

    // Waits until the service accepts, not only has bound its socket: a
    // workspace connects and closes.
    void await_accepting(std::int64_t stream) {
        { Workspace probe = connected(stream); }
        // Both items of the probe are read here, which leaves the stream as it was for the test.
        ASSERT_EQ(recorder.next(stream), kDisconnected);
    }

    // A connected workspace whose Connected item has been seen, so events
    // queued from now on reach it.
    Workspace connected(std::int64_t stream) {
        // Reading the item here also fixes the order: workspaces connected one after another join
        // the list in that order.
        Workspace workspace = Workspace::connect();
        EXPECT_EQ(recorder.next(stream), kConnected);
        return workspace;
    }

    // Runs the service's coroutine on the call runtime and blocks until it is done. The service
    // and the event are parameters, not captures: the closure is a temporary and would be gone
    // when the coroutine resumes, while parameters live in its frame. The reference to the service
    // holds because this function waits.
    tl::expected<void, CallError> send_event(ipc_messages::ServerMessage event) {
        auto sent = asio::co_spawn(
            CallHandler::instance().async_call_runtime(),
            [](SocketService& s, ipc_messages::ServerMessage e)
                -> asio::awaitable<std::optional<tl::expected<void, CallError>>> {
                co_return co_await s.send_event(std::move(e));
            }(service, std::move(event)),
            asio::use_future);
        return *sent.get();
    }

    // Waits until the logs hold `count` records that `match`, or 5 s.
    template <typename Match>
    std::vector<CapturedLog> logs_until(std::size_t count, Match match) {
        std::vector<CapturedLog> found;
        for (int i = 0; i < 500; ++i) {
            // Each pass starts afresh, or records found earlier would be counted twice.
            found.clear();
            for (const CapturedLog& record : logs.records()) {
                if (match(record)) {
                    found.push_back(record);
                }
            }
            if (found.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return found;
    }
    // The texts of the records that begin with `prefix`, in log order, waiting as logs_until does;
    // it also checks that the socket service logged them.
    std::vector<std::string> messages_starting(const std::string& prefix, std::size_t count) {
        std::vector<std::string> texts;
        for (const CapturedLog& record : logs_until(count, [&](const CapturedLog& r) {
                 return r.message.starts_with(prefix);
             })) {
            EXPECT_EQ(record.target, kSocketServiceTarget);
            texts.push_back(record.message);
        }
        return texts;
    }

    std::size_t fill_until_a_write_times_out();

    PostRecorder& recorder = PostRecorder::instance();
    common_skf::CapturedLogs logs;
    // Declared last, so it is destroyed first, while the logs are still captured.
    SocketService service;
};

TEST_F(SocketServiceTest, TwoWorkspacesGetEveryEventInOrderWithTheSameBytes) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    Workspace first = connected(stream);
    Workspace second = connected(stream);
    ASSERT_TRUE(send_event(server::ShowPopup{"E1"}));
    ASSERT_TRUE(send_event(server::Ping{}));
    // Each workspace must have both events, in the order they were sent, as the same text.
    for (Workspace* w : {&first, &second}) {
        EXPECT_EQ(w->next(), R"({"ShowPopup":"E1"})");
        EXPECT_EQ(w->next(), R"("Ping")");
    }
    EXPECT_EQ(recorder.pending(stream), 0U) << "one Connected per workspace";
}

TEST_F(SocketServiceTest, ClosedWorkspacesAreRemovedInOneBroadcastInAscendingOrder) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    std::vector<Workspace> workspaces;
    for (int i = 0; i < 4; ++i) {
        workspaces.push_back(connected(stream));
    }
    { MessageSocket gone = std::move(workspaces[0].socket); }
    { MessageSocket gone = std::move(workspaces[2].socket); }
    // Both readers have seen the close before the event is sent, so the broadcast meets two dead
    // connections. Until then they are still in the list.
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    ASSERT_TRUE(send_event(server::Exit{}));
    // The numbers count from 0 in the order of connecting. If removing the first had shifted the
    // rest, the second would read 1 and not 2.
    EXPECT_EQ(messages_starting("Removing sender: ", 2),
              (std::vector<std::string>{"Removing sender: 0", "Removing sender: 2"}));
    EXPECT_EQ(messages_starting("Failed to send to client: ", 2),
              (std::vector<std::string>{"Failed to send to client: Broken pipe",
                                        "Failed to send to client: Broken pipe"}));
    // A second event shows that the two left, 1 and 3, are still served after the removals.
    ASSERT_TRUE(send_event(server::Pong{}));
    for (std::size_t i : {1U, 3U}) {
        EXPECT_EQ(workspaces[i].next(), R"("Exit")");
        EXPECT_EQ(workspaces[i].next(), R"("Pong")");
    }
    std::size_t failed_sends = 0;
    for (const CapturedLog& record : logs.records()) {
        failed_sends += record.message.starts_with("Failed to send to client: ") ? 1U : 0U;
    }
    // Had a closed workspace stayed in the list, the second broadcast would have failed on it and
    // raised the count.
    EXPECT_EQ(failed_sends, 2U) << "the second broadcast wrote to the two that are left only";
}

TEST_F(SocketServiceTest, AnEventWithoutWorkspacesIsDroppedAndNeverDeliveredLater) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    ASSERT_TRUE(send_event(server::ShowPopup{"nobody"}));
    // Waiting for this record makes sure the event was handled before the late workspace connects.
    const auto dropped = logs_until(1, [](const CapturedLog& r) {
        return r.message == "Failed to send to client: No clients connected";
    });
    ASSERT_EQ(dropped.size(), 1U);
    EXPECT_EQ(dropped[0].level, LogLevel::Info);
    Workspace late = connected(stream);
    // A short wait is enough: the dropped event, if kept, would have been first in line.
    EXPECT_EQ(late.next(100ms), "");
}

TEST_F(SocketServiceTest, AnEventUpToTheMessageLimitArrivesWholeAndALongerOneIsNotWritten) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    Workspace workspace = connected(stream);
    // {"ShowPopup":"..."} is 16 bytes around the text.
    const std::string fits(platform::kMaxMessageBytes - 16, 'a');
    // The longer event goes first, at 65537 bytes. If it had been written, whole or cut, the
    // workspace would read it ahead of the one that fits.
    ASSERT_TRUE(send_event(server::ShowPopup{fits + "b"}));
    ASSERT_TRUE(send_event(server::ShowPopup{fits}));
    const std::string whole = workspace.next();
    EXPECT_EQ(whole.size(), platform::kMaxMessageBytes);
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 64 KiB.
    EXPECT_TRUE(whole == R"({"ShowPopup":")" + fits + R"("})");
    const auto refused = logs_until(1, [](const CapturedLog& r) {
        return r.message.starts_with("Failed to serialize server message: ");
    });
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0].message,
              "Failed to serialize server message: message longer than 65536 bytes");
    EXPECT_EQ(refused[0].level, LogLevel::Error);
}

// Events until the logs say a write has waited its kSendWait for room; how
// many were sent.
std::size_t SocketServiceTest::fill_until_a_write_times_out() {
    // Each event is exactly as long as the limit allows, so a connection's buffer fills after few
    // of them.
    const std::string popup(platform::kMaxMessageBytes - 16, 'p');
    std::size_t sent = 0;
    // The count of 0 makes this a look at the logs without a wait. The 64 keeps the loop from
    // running on if no write times out.
    while (sent < 64 && messages_starting("Failed to send to client: Timed out", 0).empty()) {
        if (!send_event(server::ShowPopup{popup})) {
            ADD_FAILURE() << "event " << sent << " not sent";
            break;
        }
        ++sent;
    }
    // Includes events accepted into the queue behind the write that timed out, so the reading
    // workspace has this many to come.
    return sent;
}

TEST_F(SocketServiceTest, AWorkspaceThatStopsReadingIsRemovedAtItsFirstTimedOutWrite) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // Connected first, so it is number 0 in the list and in the removal's log.
    Workspace slow = connected(stream);
    // Takes over the socket and empties it on its own thread, so the time-out can come only from
    // the slow one.
    test_support::ReadingWorkspace reading(std::move(connected(stream).socket));
    const std::size_t popups = fill_until_a_write_times_out();
    // Exactly one failed write: later events no longer try this workspace.
    EXPECT_EQ(messages_starting("Failed to send to client: ", 1),
              std::vector<std::string>{"Failed to send to client: Timed out writing a message"});
    EXPECT_EQ(messages_starting("Removing sender: ", 1),
              std::vector<std::string>{"Removing sender: 0"});
    // Its link is shut down: it reads what is in its buffer, then the close.
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    std::string got = slow.next();
    // Full-size messages are the popups buffered before the time-out; the first text of another
    // length must be the close.
    while (got.size() == platform::kMaxMessageBytes) {
        got = slow.next();
    }
    EXPECT_EQ(got, "closed");
    ASSERT_TRUE(send_event(server::Pong{}));
    // All popups and the Pong after them: removing the slow workspace lost nothing for this one.
    const auto read = reading.messages(popups + 1, 10s);
    ASSERT_EQ(read.size(), popups + 1) << "the other one still gets every event";
    EXPECT_EQ(read.back(), R"("Pong")");
}

// Each of these workspaces would hold the broadcast a second; a stop ends
// it, so the next start's listener comes in time.
TEST_F(SocketServiceTest, AStopEndsABroadcastWaitingForWorkspacesAndTheNextStartServes) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // None of these reads, so once their buffers are full each write would have to wait.
    std::vector<Workspace> frozen;
    for (int i = 0; i < 8; ++i) {
        frozen.push_back(connected(stream));
    }
    const std::string popup(platform::kMaxMessageBytes - 16, 'p');
    // Twelve events of 64 KiB for each of eight workspaces, queued without waiting for their
    // delivery.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(send_event(server::ShowPopup{popup}));
    }
    const auto stopping = std::chrono::steady_clock::now();
    service.stop_server();
    // Started at once, while the old loop may still be in its broadcast; the new listener can come
    // only after the old loop has let go of the path.
    start();
    EXPECT_EQ(recorder.next(stream), error_item("Server shutdown"));
    // Had the writes waited for room, each would have held the loop kSendWait.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, platform::kSendWait);
    await_listening();
    Workspace workspace = connected(stream);
    ASSERT_TRUE(send_event(server::Pong{}));
    EXPECT_EQ(workspace.next(), R"("Pong")");
    // Checks the other direction too: the new loop also reads from its workspaces.
    workspace.send(R"("Ping")");
    EXPECT_EQ(recorder.next(stream), item(client::Ping{}));
    frozen.clear();
    // The readers of the frozen workspaces outlived the stop, so each still reports its end on the
    // stream.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(recorder.next(stream), kDisconnected);
    }
}

// Closing with an event unread resets the connection rather than ending it.
TEST_F(SocketServiceTest, AWorkspaceThatClosesWithAnEventUnreadIsDisconnected) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // Must connect before the other one, since the check below relies on the order of writing.
    Workspace closing = connected(stream);
    Workspace later = connected(stream);
    ASSERT_TRUE(send_event(server::Ping{}));
    // Written in list order: once the later one has it, so has the first.
    EXPECT_EQ(later.next(), R"("Ping")");
    { MessageSocket gone = std::move(closing.socket); }
    // The stream shows an ordinary Disconnected, and the logs below show a close and no read
    // failure, although the read ended in a reset.
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    EXPECT_EQ(messages_starting("Connection closed by client.", 1).size(), 1U);
    EXPECT_EQ(messages_starting("Client disconnected", 1).size(), 1U);
    EXPECT_EQ(messages_starting("Failed to read from client: ", 0).size(), 0U);
}

// Opening the folder for the count takes a descriptor itself. Each count includes it, so it
// cancels out when two are compared.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                                  fs::directory_iterator()));
}

// The open descriptors once at most `most`, or after 5 s: a reader lets go
// of its share of a socket a moment after its last item.
std::size_t descriptors_down_to(std::size_t most) {
    // Returns the last count even if it is still too high; the caller's EXPECT_LE then fails with
    // that number.
    std::size_t open = open_descriptors();
    for (int i = 0; i < 500 && open > most; ++i) {
        std::this_thread::sleep_for(10ms);
        open = open_descriptors();
    }
    return open;
}

TEST_F(SocketServiceTest, AClosedWorkspaceHoldsOneDescriptorUntilTheNextBroadcast) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // One round first: the runtime opens a descriptor of its own for good
    // in the first.
    { Workspace once = connected(stream); }
    ASSERT_EQ(recorder.next(stream), kDisconnected);
    ASSERT_TRUE(send_event(server::Ping{}));
    // The removal and the reader's end are both awaited before the count, so the first round
    // leaves nothing behind that would raise it.
    ASSERT_EQ(messages_starting("Removing sender: ", 1).size(), 1U);
    ASSERT_EQ(messages_starting("Client disconnected", 1).size(), 1U);
    const std::size_t before = open_descriptors();
    // Enough rounds that a second descriptor kept for each would show clearly: about 1000 more
    // instead of 500.
    constexpr std::size_t kRounds = 500;
    for (std::size_t i = 0; i < kRounds; ++i) {
        { Workspace gone = connected(stream); }
        ASSERT_EQ(recorder.next(stream), kDisconnected) << "round " << i;
    }
    // The list still holds each closed workspace's socket, while the reader's share must be gone:
    // at most one for each round.
    EXPECT_LE(descriptors_down_to(before + kRounds), before + kRounds);
    ASSERT_TRUE(send_event(server::Ping{}));
    // One event removes all 500; the one more is the removal from the first round.
    EXPECT_EQ(messages_starting("Removing sender: ", kRounds + 1).size(), kRounds + 1);
    // With the list cleared, the count must be back to where it was.
    EXPECT_LE(descriptors_down_to(before), before);
}

// A write of no bytes is a message, an invalid one; the workspace stays.
TEST_F(SocketServiceTest, AnEmptyRecordIsDroppedAndTheWorkspaceStaysConnected) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // The raw peer below connects a single time from here, without the retries of
    // Workspace::connect, so the server must already be accepting.
    await_accepting(stream);
    auto raw = platform::fake::RawMessagePeer::connect(socket_path());
    ASSERT_TRUE(raw);
    EXPECT_EQ(recorder.next(stream), kConnected);
    ASSERT_TRUE(raw->send(""));
    ASSERT_TRUE(raw->send(R"("Pong")"));
    // The Pong is the next item after Connected: the empty record put nothing on the stream and
    // did not end the connection.
    EXPECT_EQ(recorder.next(stream), item(client::Pong{}));
    // The expected warning is built from the parser's own error for an empty text, so it follows
    // that wording.
    const auto parse = common_skf::from_json<ipc_messages::ClientMessage>("");
    ASSERT_FALSE(parse);
    EXPECT_EQ(messages_starting("Invalid message from client: ", 1),
              std::vector<std::string>{"Invalid message from client: " + parse.error().to_string()});
    { auto gone = std::move(*raw); }
    EXPECT_EQ(recorder.next(stream), kDisconnected);
}

TEST_F(SocketServiceTest, EachWriteOfAWorkspaceIsReadAsExactlyOneMessage) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    Workspace workspace = connected(stream);
    common_skf::RenderingWindow window;
    window.id = 1;
    // An otherwise valid message whose id is then made fractional: the six characters "id":1
    // become "id":1.5. This leaves the id's type as the one thing wrong with it.
    std::string fractional_id = common_skf::to_json(ipc_messages::ClientMessage{client::RemoveDisplay{window}});
    fractional_id.replace(fractional_id.find(R"("id":1)"), 6, R"("id":1.5)");
    // What a workspace writes and the item it should give. In the first case the bytes are spelt
    // out: 00 for the kind, variant 4, then 1920 and 1080 as little-endian 32-bit floats,
    // 0x44F00000 and 0x44870000. The case over the limit must stay last, since its peer's
    // Disconnected would otherwise fall among the items of the next case.
    const struct {
        std::string write;
        std::optional<Bytes> item;  // none: dropped with the warning
    } cases[] = {
        {R"({"AddDisplay":[1920,1080]})", wire("00 04000000 0000F044 00008744")},
        {R"("Ping")", item(client::Ping{})},
        {R"({"Ping":null})", item(client::Ping{})},
        {" \"Pong\"\r\n", item(client::Pong{})},
        {R"({"Connected":null})", kConnected},
        {R"({"AddDisplay":[null,1080]})", std::nullopt},
        {R"("Ping""Pong")", std::nullopt},
        {R"("ping")", std::nullopt},
        {R"({"AddDisplay":[1,2,3]})", std::nullopt},
        {fractional_id, std::nullopt},
        {std::string(70000, ' '), std::nullopt},
    };
    std::size_t dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write.substr(0, 40));
        // Written through a raw peer, which closes at the end of this block; its Disconnected is
        // read after the loop.
        if (c.write.size() > platform::kMaxMessageBytes) {
            // Only a peer that ignores the limit writes this.
            auto raw = platform::fake::RawMessagePeer::connect(socket_path());
            ASSERT_TRUE(raw);
            EXPECT_EQ(recorder.next(stream), kConnected);
            ASSERT_TRUE(raw->send(c.write));
            ASSERT_TRUE(raw->send(R"("Pong")"));
            ++dropped;
            EXPECT_EQ(recorder.next(stream), item(client::Pong{})) << "the next write arrives";
            continue;
        }
        workspace.send(c.write);
        // A marker after each write. If the write gave no item, the Pong comes next; if it gave
        // two, or swallowed the following write, the Pong check fails.
        workspace.send(R"("Pong")");
        if (c.item) {
            EXPECT_EQ(recorder.next(stream), *c.item);
        } else {
            ++dropped;
        }
        EXPECT_EQ(recorder.next(stream), item(client::Pong{})) << "the next write arrives";
    }
    const auto warnings = messages_starting("Invalid message from client: ", dropped);
    // One warning for each dropped write and none for the accepted ones; the cases here make it
    // six.
    ASSERT_EQ(warnings.size(), dropped);
    { MessageSocket gone = std::move(workspace.socket); }
    // This one's and the raw peer's.
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    // Which of the two closes is reported first does not matter, as both items are the same.
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    EXPECT_EQ(messages_starting("Connection closed by client.", 2).size(), 2U);
    EXPECT_EQ(messages_starting("Client disconnected", 2).size(), 2U);
    // The 70000 spaces are refused for their length, with a text that differs from a parse error.
    EXPECT_THAT(messages_starting("Invalid message from client: message longer", 1),
                ::testing::ElementsAre("Invalid message from client: message longer than 65536 bytes"));
}

TEST_F(SocketServiceTest, AStopLeavesConnectedWorkspacesToTheirReaders) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    Workspace workspace = connected(stream);
    service.stop_server();
    // The loop's last item comes after its listener is gone, so the socket file can be checked
    // without polling.
    EXPECT_EQ(recorder.next(stream), error_item("Server shutdown"));
    EXPECT_FALSE(service.is_running());
    EXPECT_FALSE(fs::exists(socket_path()));
    workspace.send(R"({"AddDisplay":[800,600]})");
    // Sent after the stop and still delivered: the reader holds the connection and the stream, not
    // the server loop.
    EXPECT_EQ(recorder.next(stream), item(client::AddDisplay{800, 600}));
    { MessageSocket gone = std::move(workspace.socket); }
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    const auto sent = send_event(server::Ping{});
    ASSERT_FALSE(sent);
    // A stop takes the sender away. A service whose loop failed still has one and answers "Error
    // sending event" instead.
    EXPECT_EQ(sent.error().message(), "Sender is not available");
}

TEST_F(SocketServiceTest, EachRestartEndsTheOldLoopAndTheNewOneServes) {
    const std::int64_t stream = subscribe();
    start();
    await_listening();
    // With false, a start is called on a running service, which must itself end the old loop; with
    // true, a stop comes first. Both must look the same from outside.
    for (const bool stop_first : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(::testing::Message() << (stop_first ? "stop, start" : "start") << " round "
                                              << round);
            if (stop_first) {
                service.stop_server();
            }
            start();
            // Exactly one such item for each restart; another would be met by the Connected check
            // that follows.
            ASSERT_EQ(recorder.next(stream), error_item("Server shutdown"));
            await_listening();
            Workspace workspace = connected(stream);
            ASSERT_TRUE(send_event(server::Pong{}));
            EXPECT_EQ(workspace.next(), R"("Pong")");
            { MessageSocket gone = std::move(workspace.socket); }
            // Reading this item leaves the stream empty, so the next round begins with the
            // shutdown item.
            ASSERT_EQ(recorder.next(stream), kDisconnected);
        }
    }
}

TEST_F(SocketServiceTest, SomethingElseAtThePathOrAServerThereStopsOnlyTheNewLoop) {
    const std::int64_t stream = subscribe();
    { std::ofstream(socket_path()) << "keep"; }
    start();
    // The start itself succeeds; the failure is found by the loop and comes over the stream. The
    // file must be left as it is.
    EXPECT_EQ(recorder.next(stream),
              error_item("Failed to reset socket: " + socket_path() + " exists and is not a socket"));
    EXPECT_TRUE(fs::is_regular_file(socket_path()));
    EXPECT_TRUE(service.is_running());
    const auto sent = send_event(server::Ping{});
    ASSERT_FALSE(sent);
    // The service still counts as running, but its loop is gone and nothing takes the event.
    EXPECT_EQ(sent.error().message(), "Error sending event");

    fs::remove(socket_path());
    // The failed loop still counts as running; the stop clears it before the path is tried again.
    service.stop_server();
    start();
    await_listening();
    // A refused test connect would unlink it.
    await_accepting(stream);
    // Has a stream of its own, so its error cannot be mixed up with the items of the first
    // service.
    SocketService second;
    const std::int64_t second_stream = recorder.new_port();
    second.client_tx.emplace(UiStreamSink(second_stream));
    ASSERT_TRUE(second.start_server());
    EXPECT_EQ(recorder.next(second_stream),
              error_item("Failed to reset socket: A server is already listening at " +
                         socket_path()));
    // The second one's test connect reached the first.
    EXPECT_EQ(recorder.next(stream), kConnected);
    EXPECT_EQ(recorder.next(stream), kDisconnected);
    // The first server still accepts and delivers: the second one's failure took neither its
    // socket file nor its loop.
    Workspace workspace = connected(stream);
    ASSERT_TRUE(send_event(server::Exit{}));
    EXPECT_EQ(workspace.next(), R"("Exit")");
}

// The suite runs as root, so a child process can take another user's uid.
TEST_F(SocketServiceTest, AWorkspaceOfAnotherUserIsRefusedAndTheNextServed) {
    const std::int64_t stream = subscribe();
    const fs::path folder = fs::path(socket_path()).parent_path();
    const auto kept = fs::status(folder).permissions();
    // The other user must be able to pass through the folder to reach the socket.
    fs::permissions(folder, fs::perms::all);
    start();
    await_listening();
    await_accepting(stream);
    // Connecting to a Unix socket on Linux needs write permission on its file. With both opened,
    // the refusal comes from the service's own check of the peer and not from the file system.
    fs::permissions(socket_path(), fs::perms::all);
    // Connecting itself succeeds; the peer is turned away after the accept, which is why the error
    // appears on the stream.
    const auto other = platform::fake::connect_as_user(socket_path(), 65534);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(recorder.next(stream),
              error_item("There was an error with an incoming connection: Refused a peer of "
                         "another user (uid 65534)"));
    Workspace workspace = connected(stream);
    // The refused peer produced its error item and nothing more, neither Connected nor
    // Disconnected.
    EXPECT_EQ(recorder.pending(stream), 0U);
    // Puts back the permissions the folder had, as the tests share it.
    fs::permissions(folder, kept);
}

}  // namespace
}  // namespace luskoxr_native

int main(int argc, char** argv) {
    // The runtime folder before any thread reads the environment.
    static const test_support::TempFolder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    // Removed by hand because the folder object is static and its destructor does not run before
    // _Exit. An error here must not change the result.
    std::filesystem::remove_all(folder.path(), ignored);
    // _Exit need not write out buffered output, so the test report is flushed first.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check normally runs at a regular exit, which _Exit passes over, so it is called
    // here.
    __lsan_do_leak_check();
#endif
    // The runtime's threads still run: no static destructors.
    std::_Exit(status);
}
