/*
 * Runs the awaitable message sockets against real peers over a Unix socket in a temporary folder.
 * Coroutines run on the fixture's single io_context thread, while the test's thread acts as the
 * blocking peer and waits on futures that run() returns. The coroutines hold sockets and listeners
 * by reference, so a test has to collect their results before those objects go away.
 */
#include "platform/async_message_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds the wait so that a stuck coroutine cannot hang the suite. get() rethrows an exception the
// coroutine ended with and uses up the future, so each future can be waited for here once.
template <typename T>
T wait_for(std::future<T>& result, std::chrono::seconds within = 10s) {
    if (result.wait_for(within) != std::future_status::ready) {
        ADD_FAILURE() << "no result within " << within.count() << " s";
        std::abort();  // the coroutine still refers to the test's objects
    }
    return result.get();
}

using Accepted = std::optional<tl::expected<AsyncMessageSocket, PlatformError>>;

// In an optional, which a future can hold.
asio::awaitable<Accepted> accept_one(AsyncMessageListener& listener) {
    co_return co_await listener.accept();
}

// One runtime thread: a wait that held it would stop every other coroutine.
class AsyncMessages : public ::testing::Test {
  protected:
    ~AsyncMessages() override {
        // Giving up the work guard lets io_.run() return when no work is left; a coroutine still
        // waiting would keep the join below from ending. The join has to happen here, before the
        // members the thread uses are destroyed.
        keep_running_.reset();
        thread_.join();
    }

    std::string path() const { return (folder_ / "async.sock").string(); }

    // The result is handed over on the runtime's thread, so what is left of
    // it goes there too, before the runtime stops (use_future would drop it
    // on a thread of its own, perhaps after the runtime is gone).
    template <typename T>
    std::future<T> run(asio::awaitable<T> task) {
        auto promise = std::make_shared<std::promise<T>>();
        auto result = promise->get_future();
        asio::co_spawn(io_, std::move(task), [promise](const std::exception_ptr& failure, T value) {
            // On an exception the value is mere filler, so only the exception is passed on;
            // wait_for() rethrows it on the test's thread.
            if (failure) {
                promise->set_exception(failure);
            } else {
                promise->set_value(std::move(value));
            }
        });
        return result;
    }

    AsyncMessageListener listen() {
        auto listener = AsyncMessageListener::listen(io_.get_executor(), path());
        EXPECT_TRUE(listener) << listener.error().message;
        return std::move(*listener);
    }

    // A server end accepted by the awaitable listener and a blocking client.
    struct Pair {
        AsyncMessageListener listener;
        AsyncMessageSocket server;
        MessageSocket client;
    };
    Pair connected_pair() {
        // The accept coroutine refers to this local listener, so the listener may be moved into
        // the pair only after wait_for() has seen the accept finish.
        AsyncMessageListener listener = listen();
        auto accepted = run(accept_one(listener));
        auto client = MessageSocket::connect(path());
        EXPECT_TRUE(client);
        auto server = *wait_for(accepted);
        EXPECT_TRUE(server) << server.error().message;
        return Pair{std::move(listener), std::move(*server), std::move(*client)};
    }

    test_support::TempFolder temp_;
    fs::path folder_ = temp_.path();
    asio::io_context io_;

  private:
    // Declared after io_ and before thread_: the thread enters io_.run() as soon as it is
    // constructed, and without the guard run() could return at once for lack of work.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_{
        asio::make_work_guard(io_)};
    std::thread thread_{[this] { io_.run(); }};
};

// Turns each outcome of one receive into a string, so a test compares a single value. For a
// truncated message the number is the full length the peer sent, not the part that fitted.
asio::awaitable<std::string> next_message(AsyncMessageSocket& socket) {
    auto received = co_await socket.receive();
    if (!received) {
        co_return "error: " + received.error().message;
    }
    switch (received->status) {
        case ReceiveStatus::Message:
            co_return std::string(received->message);
        case ReceiveStatus::Closed:
            co_return "closed";
        case ReceiveStatus::Truncated:
            co_return "truncated " + std::to_string(received->size);
        case ReceiveStatus::Empty:
            break;
    }
    co_return "empty";
}

// Takes the message by value so that the coroutine's frame owns the text; the caller's temporary
// may be gone by the time the runtime thread sends it.
asio::awaitable<tl::expected<void, PlatformError>> send(AsyncMessageSocket& socket,
                                                       std::string message) {
    co_return co_await socket.send(message);
}

TEST_F(AsyncMessages, AWaitingReceiveHoldsNoThreadAndASendGoesOutMeanwhile) {
    auto pair = connected_pair();
    auto received = run(next_message(pair.server));
    // Still pending after 20 ms, so the receive is waiting. The send below then has to finish on
    // the same socket and the same single thread, which it could not if the receive blocked.
    EXPECT_EQ(received.wait_for(20ms), std::future_status::timeout);
    auto sent = run(send(pair.server, R"({"ShowPopup":"hi"})"));
    EXPECT_TRUE(wait_for(sent));
    auto got = pair.client.receive(5s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->message, R"({"ShowPopup":"hi"})");
    // A message of exactly the limit still passes, and it ends the receive that was started before
    // the send.
    const std::string biggest(kMaxMessageBytes, 'y');
    ASSERT_TRUE(pair.client.send(biggest));
    EXPECT_EQ(wait_for(received), biggest);
    { MessageSocket gone = std::move(pair.client); }
    // The client's end was destroyed just above, which the server sees as a status of Closed and
    // not as an error.
    auto closed = run(next_message(pair.server));
    EXPECT_EQ(wait_for(closed), "closed");
}

TEST_F(AsyncMessages, ALongerMessageIsReportedTruncatedAndTheNextArrives) {
    AsyncMessageListener listener = listen();
    auto accepted = run(accept_one(listener));
    // A peer that does not keep to the limit.
    const int raw = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zeroed address keeps its
    // terminating null.
    std::strncpy(address.sun_path, path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    auto server = *wait_for(accepted);
    ASSERT_TRUE(server);
    // 70000 bytes is over the 65536-byte limit. SOCK_SEQPACKET keeps message boundaries, so the
    // unread rest is dropped with its message and the next receive starts at "Pong".
    const std::string huge(70000, 'z');
    ASSERT_EQ(::send(raw, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
    ASSERT_EQ(::send(raw, "\"Pong\"", 6, 0), 6);
    auto dropped = run(next_message(*server));
    EXPECT_EQ(wait_for(dropped), "truncated 70000");
    auto next = run(next_message(*server));
    EXPECT_EQ(wait_for(next), "\"Pong\"");
    ::close(raw);
}

// Separates messages refused for their size from a write that fails because the peer is gone. The
// refusals leave the connection usable, as both cases and the final send share one pair.
TEST_F(AsyncMessages, SendsAreRefusedOrFailByKind) {
    auto pair = connected_pair();
    const struct {
        const char* what;
        std::string message;
        std::string error;
    } refused[] = {
        {"empty", "", "Empty message"},
        {"oversized", std::string(kMaxMessageBytes + 1, 'x'),
         "Message of 65537 bytes is over the 65536-byte limit"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto sent = run(send(pair.server, c.message));
        auto result = wait_for(sent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        // A bad message says nothing about the peer, so it must not be classed as a lost
        // connection.
        EXPECT_FALSE(is_broken_pipe_write(result.error()));
    }
    { MessageSocket gone = std::move(pair.client); }
    auto sent = run(send(pair.server, "\"Exit\""));
    auto broken = wait_for(sent);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "Broken pipe");
    EXPECT_EQ(broken.error().code, std::error_code(EPIPE, std::system_category()));
    EXPECT_TRUE(is_broken_pipe_write(broken.error()));
}

TEST_F(AsyncMessages, AWriteToAPeerThatNeverReadsTimesOutAndIsNotBroken) {
    auto pair = connected_pair();
    // Sends up to 1000 chunks of 65536 bytes, about 62 MiB, which is meant to be far more than the
    // socket buffers hold, so that some send has to wait for room. It returns the first failure;
    // reaching the end means the peer's silence was never noticed.
    auto flood = [](AsyncMessageSocket& socket) -> asio::awaitable<tl::expected<void, PlatformError>> {
        const std::string chunk(kMaxMessageBytes, 'q');
        for (int i = 0; i < 1000; ++i) {
            auto sent = co_await socket.send(chunk);
            if (!sent) {
                co_return sent;
            }
        }
        co_return tl::expected<void, PlatformError>{};
    };
    auto flooded = run(flood(pair.server));
    // The runtime's one thread is free while the write waits for room.
    auto other = run([]() -> asio::awaitable<int> { co_return 3; }());
    EXPECT_EQ(wait_for(other), 3);
    // The socket's own write timeout has to run out within the 10 s that wait_for() allows.
    auto result = wait_for(flooded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Timed out writing a message");
    EXPECT_FALSE(is_broken_pipe_write(result.error()));
    EXPECT_TRUE(is_timed_out_write(result.error()));
    EXPECT_FALSE(is_cancelled_write(result.error()));
}

TEST_F(AsyncMessages, AWriteWaitingForRoomEndsOnItsCancellation) {
    auto pair = connected_pair();
    asio::cancellation_signal cancellation;
    auto flood = [](AsyncMessageSocket& socket, asio::cancellation_signal& signal)
        -> asio::awaitable<tl::expected<void, PlatformError>> {
        const std::string chunk(kMaxMessageBytes, 'q');
        for (int i = 0; i < 1000; ++i) {
            // Each send is given the slot anew, so the signal reaches whichever send is waiting
            // when it is emitted.
            auto sent = co_await socket.send(chunk, signal.slot());
            if (!sent) {
                co_return sent;
            }
        }
        co_return tl::expected<void, PlatformError>{};
    };
    auto flooded = run(flood(pair.server, cancellation));
    EXPECT_EQ(flooded.wait_for(100ms), std::future_status::timeout) << "it waits for room";
    // The signal is emitted on the runtime's thread, where the flood uses its slot, because a
    // cancellation signal is not synchronized between threads. It comes in as a parameter and not
    // as a capture: captures would live in the temporary lambda, which is gone before the
    // coroutine has to finish.
    auto cancelled = run([](asio::cancellation_signal& signal) -> asio::awaitable<int> {
        signal.emit(asio::cancellation_type::terminal);
        co_return 0;
    }(cancellation));
    wait_for(cancelled);
    auto result = wait_for(flooded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Operation canceled");
    EXPECT_TRUE(is_cancelled_write(result.error()));
    EXPECT_FALSE(is_timed_out_write(result.error()));
}

TEST_F(AsyncMessages, CloseEndsAWaitingAcceptAndRemovesTheSocketFile) {
    AsyncMessageListener listener = listen();
    auto waiting = run(accept_one(listener));
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    // Closes on the runtime's thread too, so that it cannot run at the same time as the accept's
    // own steps.
    auto closed = run([](AsyncMessageListener& l) -> asio::awaitable<int> {
        l.close();
        co_return 0;
    }(listener));
    wait_for(closed);
    auto ended = *wait_for(waiting);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code, std::error_code(ECANCELED, std::system_category()));
    EXPECT_FALSE(fs::exists(path()));
    // An accept that starts after the close has to fail at once; if it waited, no client could
    // ever end it.
    auto later = run(accept_one(listener));
    EXPECT_FALSE(*wait_for(later));
}

// Sorts error codes into three groups: the peer is gone, the listener is unusable, or neither. The
// last group holds conditions such as EMFILE, where descriptors may become free again, so a caller
// must not give up the listener or the connection over them.
TEST(AsyncMessageErrors, BrokenKindsByCode) {
    const auto error = [](int code) {
        return PlatformError{"x", std::error_code(code, std::system_category())};
    };
    for (const int code : {EPIPE, ECONNRESET, ENOTCONN}) {
        EXPECT_TRUE(is_broken_pipe_write(error(code))) << code;
        EXPECT_FALSE(is_broken_listener(error(code))) << code;
    }
    for (const int code : {EBADF, EINVAL, ENOTSOCK}) {
        EXPECT_TRUE(is_broken_listener(error(code))) << code;
        EXPECT_FALSE(is_broken_pipe_write(error(code))) << code;
    }
    for (const int code : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, ETIMEDOUT, EAGAIN}) {
        EXPECT_FALSE(is_broken_listener(error(code))) << code;
        EXPECT_FALSE(is_broken_pipe_write(error(code))) << code;
    }
    // A refused peer carries no error code, and the listener has to go on serving after it.
    EXPECT_FALSE(is_broken_listener(PlatformError{"Refused a peer of another user (uid 1)"}));
}

// The suite runs as root, so a forked child can take another user's uid.
TEST_F(AsyncMessages, APeerOfAnotherUserIsRefusedAndTheNextClientServed) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root to run a peer as another user";
    // The other user needs to get through the folder and, below, write access to the socket file.
    // Otherwise its connect would fail and the listener's own check would never be reached.
    fs::permissions(folder_, fs::perms::all);
    AsyncMessageListener listener = listen();
    fs::permissions(path(), fs::perms::all);
    constexpr uid_t kOtherUser = 65534;
    // The child has only this thread and no running io_context, so it uses the blocking client. It
    // leaves through _exit, which skips the fixture's destructor and the test framework's own
    // ending.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user id is given up, the process may no longer
        // change its group.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(90);
        }
        auto client = MessageSocket::connect(path());
        // The child exits with 0 if it connected and then saw the connection closed, with 1 for
        // any other outcome, and with 90 if it could not change its ids.
        auto r = client ? client->receive(5s) : tl::expected<Received, PlatformError>{};
        ::_exit(client && r && r->status == ReceiveStatus::Closed ? 0 : 1);
    }
    auto refused = run(accept_one(listener));
    auto first = *wait_for(refused);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "Refused a peer of another user (uid 65534)");
    EXPECT_FALSE(is_broken_listener(first.error()));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The refusal used up one accept, so a second one has to be started for the client that is
    // allowed.
    auto accepted = run(accept_one(listener));
    auto client = MessageSocket::connect(path());
    ASSERT_TRUE(client);
    auto served = *wait_for(accepted);
    EXPECT_TRUE(served);
}

}  // namespace
}  // namespace platform
