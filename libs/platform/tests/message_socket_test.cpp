/*
 * Checks message sockets on a local path: a listener accepts, and both ends send and receive whole
 * messages up to a size limit. Most tests use a connected pair from the fixture, while some use a
 * raw peer that can break the limits the socket class keeps. The last group forks a child under
 * another uid, because each end checks who its peer is. Waits have time limits, so a lost message
 * fails a test instead of hanging it.
 */
#include "platform/message_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/message_listener.hpp"
#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves as both uid and gid of the child, and appears in the refusal messages the tests compare.
constexpr uid_t kOtherUser = 65534;

// Gives each test a temporary folder of its own, so no socket file is left over from another test.
class LocalMessages : public ::testing::Test {
  protected:
    std::string path() const { return (folder_ / "test.sock").string(); }

    // A listener and one client connected to it, both ends checked.
    struct Pair {
        // Members are destroyed in reverse order, so both ends close before the listener goes and
        // removes its file.
        MessageListener listener;
        MessageSocket client;
        MessageSocket server;
    };
    Pair connected_pair() {
        auto listener = MessageListener::listen(path());
        EXPECT_TRUE(listener) << listener.error().message;
        // Connecting before accepting works on one thread because the kernel queues the
        // connection.
        auto client = MessageSocket::connect(path());
        EXPECT_TRUE(client) << client.error().message;
        auto server = listener->accept(5s);
        // The outer level carries an error and the inner one may be empty, so both are checked.
        EXPECT_TRUE(server && *server);
        return Pair{std::move(*listener), std::move(*client), std::move(**server)};
    }

    // A peer of plain system calls, which keeps none of the rules; -1 when
    // it cannot connect.
    int raw_peer() const {
        // SOCK_SEQPACKET keeps record boundaries: one send is one message at the other end.
        const int raw = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path().c_str(), sizeof(address.sun_path) - 1);
        if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(raw);
            return -1;
        }
        return raw;
    }

    // Must stay declared before folder_, whose initialiser reads it.
    test_support::TempFolder temp_;
    fs::path folder_ = temp_.path();
};

// Receives with a time limit. An error is recorded as a test failure and a default Received
// returned, so the caller can go on comparing.
Received receive(MessageSocket& socket) {
    auto received = socket.receive(5s);
    EXPECT_TRUE(received) << received.error().message;
    return received ? *received : Received{};
}

TEST_F(LocalMessages, QuickMessagesArriveOneByOneAndWhole) {
    auto pair = connected_pair();
    const std::string big(1500, 'x');
    // Exactly at the limit, so it must still pass.
    const std::string biggest(kMaxMessageBytes, 'y');
    for (const std::string& m : {std::string("\"Ping\""), std::string("\"Ping\""), big, biggest}) {
        // All four are sent before the first is read, so the two equal messages would show up as
        // one if boundaries were lost.
        ASSERT_TRUE(pair.client.send(m));
    }
    for (const std::string& m : {std::string("\"Ping\""), std::string("\"Ping\""), big, biggest}) {
        const Received r = receive(pair.server);
        EXPECT_EQ(r.status, ReceiveStatus::Message);
        EXPECT_EQ(r.message, m);
    }
    // With no time given and nothing queued, the answer is Empty and not an error.
    auto none = pair.server.receive();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, ReceiveStatus::Empty);
}

TEST_F(LocalMessages, OversizedAndEmptySendsAreRefused) {
    auto pair = connected_pair();
    auto over = pair.client.send(std::string(kMaxMessageBytes + 1, 'x'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Message of 65537 bytes is over the 65536-byte limit");
    EXPECT_FALSE(pair.client.send(""));
    // Neither refused send may have put anything on the connection.
    auto none = pair.server.receive(10ms);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, ReceiveStatus::Empty);
}

TEST_F(LocalMessages, TruncatedMessageIsDroppedAndTheNextArrives) {
    auto listener = MessageListener::listen(path());
    ASSERT_TRUE(listener);
    // A peer that does not keep to the limit.
    const int raw = raw_peer();
    ASSERT_GE(raw, 0);
    auto server = listener->accept(5s);
    ASSERT_TRUE(server && *server);
    // Ten bytes over the limit. It has to come from the raw peer, since MessageSocket refuses to
    // send it.
    const std::string huge(kMaxMessageBytes + 10, 'z');
    ASSERT_EQ(::send(raw, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
    ASSERT_EQ(::send(raw, "\"Pong\"", 6, 0), 6);

    const Received dropped = receive(**server);
    EXPECT_EQ(dropped.status, ReceiveStatus::Truncated);
    // The size is the full length sent, although the message itself was dropped.
    EXPECT_EQ(dropped.size, huge.size());
    // The rest of the long record must not spill into the next read.
    const Received next = receive(**server);
    EXPECT_EQ(next.status, ReceiveStatus::Message);
    EXPECT_EQ(next.message, "\"Pong\"");
    ::close(raw);
}

TEST_F(LocalMessages, PeerGoneReadsClosedAndWritesFailWithoutSignal) {
    auto pair = connected_pair();
    { MessageSocket gone = std::move(pair.client); }
    EXPECT_EQ(receive(pair.server).status, ReceiveStatus::Closed);
    // Writing to a closed peer would normally raise SIGPIPE and end the process; here it must come
    // back as an error.
    auto sent = pair.server.send("\"Exit\"");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "Broken pipe");
}

// Closing with a message unread resets the connection: the read that
// fails with ECONNRESET is the peer closing all the same.
TEST_F(LocalMessages, APeerThatClosesWithAMessageUnreadReadsClosed) {
    auto pair = connected_pair();
    ASSERT_TRUE(pair.server.send("\"Exit\""));
    { MessageSocket gone = std::move(pair.client); }
    EXPECT_EQ(receive(pair.server).status, ReceiveStatus::Closed);
    // The kernel reports the reset once and a plain end of stream afterwards, so the second read
    // takes another route to the same answer.
    EXPECT_EQ(receive(pair.server).status, ReceiveStatus::Closed);
}

// A read of no bytes is an empty record while the peer stays, and the
// peer closing once it hangs up.
TEST_F(LocalMessages, AnEmptyRecordIsAnEmptyMessageAndAHangUpIsClosed) {
    auto listener = MessageListener::listen(path());
    ASSERT_TRUE(listener);
    const int raw = raw_peer();
    ASSERT_GE(raw, 0);
    auto server = listener->accept(5s);
    ASSERT_TRUE(server && *server);
    // Puts a record of zero bytes on the connection, which the reader must not mistake for the end
    // of the stream.
    ASSERT_EQ(::send(raw, "", 0, 0), 0);
    ASSERT_EQ(::send(raw, "\"Pong\"", 6, 0), 6);

    const Received empty = receive(**server);
    EXPECT_EQ(empty.status, ReceiveStatus::Message);
    EXPECT_EQ(empty.message, "");
    const Received next = receive(**server);
    EXPECT_EQ(next.status, ReceiveStatus::Message);
    EXPECT_EQ(next.message, "\"Pong\"");
    ::close(raw);
    // Now the read of no bytes does mean that the peer hung up.
    EXPECT_EQ(receive(**server).status, ReceiveStatus::Closed);
}

TEST_F(LocalMessages, ShutdownWakesAWaitingReceive) {
    auto pair = connected_pair();
    // Written by the reader thread and looked at only after the join, so it needs no lock.
    std::optional<Received> woken;
    std::thread reader([&] {
        auto r = pair.client.receive(10s);
        if (r) {
            woken = *r;
        }
    });
    // Gives the reader time to enter its wait. Its limit of 10 s is far longer, so the wake-up
    // comes from the shutdown.
    std::this_thread::sleep_for(20ms);
    pair.client.shutdown();
    reader.join();
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->status, ReceiveStatus::Closed);
    // The shutdown ends the connection for the other side too, though the client object still
    // exists.
    EXPECT_EQ(receive(pair.server).status, ReceiveStatus::Closed);
}

TEST_F(LocalMessages, WriteToAPeerThatNeverReadsTimesOut) {
    auto pair = connected_pair();
    const std::string chunk(kMaxMessageBytes, 'q');
    // Starts out as a success, which lets the loop make its first send.
    tl::expected<void, PlatformError> sent;
    // Nobody reads, so the buffers fill up and a send has to wait until its time limit. The count
    // only keeps the loop finite.
    for (int i = 0; i < 1000 && sent; ++i) {
        sent = pair.client.send(chunk);
    }
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "Timed out writing a message");
}

TEST_F(LocalMessages, ListenerRemovesItsSocketFileAndNoOther) {
    {
        auto listener = MessageListener::listen(path());
        ASSERT_TRUE(listener);
        EXPECT_TRUE(fs::is_socket(path()));
        // A second listener on the path is refused, and its failure must leave the first one's
        // file in place.
        auto taken = MessageListener::listen(path());
        ASSERT_FALSE(taken);
        EXPECT_NE(taken.error().message.find("Address already in use"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(path()));

    auto listener = MessageListener::listen(path());
    ASSERT_TRUE(listener);
    // The socket file is replaced by an ordinary file of the same name. The listener must see that
    // it is no longer its own and leave it there when dropped.
    fs::remove(path());
    {
        std::FILE* f = std::fopen(path().c_str(), "w");
        std::fclose(f);
    }
    { MessageListener dropped = std::move(*listener); }
    EXPECT_TRUE(fs::is_regular_file(path()));
}

TEST_F(LocalMessages, ConnectWithoutListenerFails) {
    auto client = MessageSocket::connect(path());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "No such file or directory");
}

// The suite runs as root, so a forked child can take another user's uid.
class LocalMessagesOtherUser : public LocalMessages {
  protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running. Without root the child
        // could not change its uid.
        ASSERT_EQ(::geteuid(), 0u) << "needs root to run a peer as another user";
        LocalMessages::SetUp();
        // The other user must be able to reach the socket in this folder and, in one test, to
        // create it there.
        fs::permissions(folder_, fs::perms::all);
    }
};

// Runs `body` in a child process as kOtherUser; the child's exit code is
// body's result.
pid_t as_other_user(int (*body)(const std::string&, int), const std::string& path, int fd) {
    const pid_t child = ::fork();
    // The child leaves through _exit, because returning would run the remaining tests and the
    // fixture's clean-up a second time. Code 90 tells a failed change of user apart from the
    // results of the body.
    if (child == 0) {
        // The group goes first: once the uid is given up, the process may no longer change its
        // gid.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(90);
        }
        ::_exit(body(path, fd));
    }
    return child;
}

// Waits for the child, which also reaps it. A child ended by a signal gives -1, so it cannot pass
// for the expected 0.
int exit_code(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LocalMessagesOtherUser, ListenerRefusesAClientOfAnotherUser) {
    auto listener = MessageListener::listen(path());
    ASSERT_TRUE(listener);
    // Connecting needs write permission on the socket file. Opening it to all makes sure the
    // refusal comes from the uid check and not from the file mode.
    fs::permissions(path(), fs::perms::all);
    const pid_t child = as_other_user(
        [](const std::string& p, int) {
            // A root listener is acceptable to any client.
            auto client = MessageSocket::connect(p);
            // Code 1 means the connection failed, and code 2 that the listener did not close it.
            if (!client) {
                return 1;
            }
            auto r = client->receive(std::chrono::seconds(5));
            return r && r->status == ReceiveStatus::Closed ? 0 : 2;
        },
        path(), -1);
    auto accepted = listener->accept(5s);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().message, "Refused a peer of another user (uid 65534)");
    EXPECT_EQ(exit_code(child), 0);
}

TEST_F(LocalMessagesOtherUser, ClientRefusesAListenerOfAnotherUser) {
    // Tells the parent when the child is listening; without it the connect could come before the
    // socket file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = as_other_user(
        [](const std::string& p, int ready_fd) {
            auto listener = MessageListener::listen(p);
            if (!listener) {
                return 1;
            }
            (void)::write(ready_fd, "r", 1);
            // Serve until the refused client has gone.
            auto accepted = listener->accept(std::chrono::seconds(5));
            // The listener accepts the root client; it is the client that turns the connection
            // down.
            if (!accepted || !*accepted) {
                return 2;
            }
            // The client's refusal shows up here as the connection closing.
            auto r = (*accepted)->receive(std::chrono::seconds(5));
            return r && r->status == ReceiveStatus::Closed ? 0 : 3;
        },
        path(), ready[1]);
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its own write end above, so if the child ends without writing, this read
    // returns 0 instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Root may connect whatever the file's mode, so only the check of the listener's uid can
    // refuse here.
    auto client = MessageSocket::connect(path());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "Refused a peer of another user (uid 65534)");
    EXPECT_EQ(exit_code(child), 0);
}

}  // namespace
}  // namespace platform
