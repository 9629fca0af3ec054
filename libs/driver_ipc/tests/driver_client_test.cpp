/*
 * Runs the driver client against a scripted fake driver on a local socket in a temporary folder. A
 * test usually sets up the fake first, because a connect fails at once when nobody listens, and
 * then drives the client's coroutines on the fixture's io_context. It compares results, printed
 * lines and the frames the fake recorded. The cases range from State replies that arrive in odd
 * pieces, through failed connects and oversized messages, to writes on a pipe whose other end is
 * gone.
 */
#include "driver_ipc/driver_client.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "common_skf/captured_lines.hpp"
#include "driver_ipc/fake/fake_driver.hpp"
#include "driver_ipc/fake/io_runner.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace driver_ipc {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using fake::DriverScript;
using fake::DriverStep;
using fake::FakeDriver;

// Compared with recorded frames, which come without the terminator that the client writes.
const std::string kStateRequest = R"("State")";
// The fake sends these bytes as they stand, so the terminator is part of the string.
const std::string kState =
    "{\"State\":[{\"id\":2,\"name\":\"Display\",\"enabled\":true,\"modes\":[{\"width\":1920,"
    "\"height\":1080,\"refresh_rates\":[60]}]}]}\x04"s;
// Not a State reply, so a state request has to pass over it and go on waiting.
const std::string kChanged = "{\"Changed\":[[7,null,true,[]]]}\x04"s;
// Has to match kState field by field, since the decoded list is compared with it.
const std::vector<Monitor> kStateMonitors = {{2, "Display", true, {{1920, 1080, {60}}}}};

const std::string kConnecting = "No driver connected, trying to load";
const std::string kConnected = "Successfully connected to driver";

// Brings client and fake to the same socket: the endpoint finds it through XDG_RUNTIME_DIR, while
// the fake is given path(). The file name in path() must be the one the client looks for in that
// folder, or each connect fails for want of a socket file.
class DriverClientTest : public ::testing::Test {
  protected:
    DriverEndpoint endpoint(std::chrono::milliseconds deadline = 5s) const {
        return {platform::AppDataFolders(platform::fake::fake_environment(
                    {{"XDG_RUNTIME_DIR", runtime_.path().string()}})),
                deadline, platform::same_user_or_root()};
    }

    std::unique_ptr<FakeDriver> driver(std::vector<DriverScript> scripts) const {
        return std::make_unique<FakeDriver>(path(), std::move(scripts));
    }

    std::filesystem::path path() const { return runtime_.path() / "virtualdisplaydriver"; }

    // Opens a bare pipe, without the state request that DriverClient::connect makes. A failed
    // connect throws, because gtest's ASSERT macros work only in functions that return void.
    PipeClient pipe() {
        auto connected = fake::run(io_, PipeClient::connect(path().string()));
        if (!connected) {
            throw std::runtime_error(connected.error().text());
        }
        return std::move(*connected);
    }

    // Sends a request, then gives the text of the read failure the reader
    // broadcasts next ("" when the next item is something else).
    std::string read_failure_after_a_request(PipeClient& client) {
        auto broadcast = client.subscribe();
        // A request that could not be written gives "" too, so the caller's comparison fails
        // instead of waiting for a break that was never triggered.
        if (!fake::run(io_, client.send(driver_request::RemoveAll{}))) {
            return "";
        }
        auto last = fake::run(io_, broadcast.receive_until());
        const auto* item = last ? std::get_if<BroadcastItem>(&*last) : nullptr;
        const auto* error = item ? std::get_if<SharedPipeIoError>(item) : nullptr;
        return error ? (*error)->text : "";
    }

    test_support::TempFolder runtime_;
    // The client's reader is spawned on this context, so it moves on only while fake::run or
    // fake::run_until drives it.
    asio::io_context io_;
    common_skf::CapturedLines lines_;
};

TEST_F(DriverClientTest, TheStateReplyFillsTheListHoweverItArrives) {
    // Fifty frames of 31 bytes are 1550 bytes, which together with the State fit into one
    // 4096-byte read. The reader may then broadcast them in one go; should the queue overflow, the
    // oldest items are dropped and the State, sent last, stays.
    const std::string fifty_changes = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) {
            s += kChanged;
        }
        return s;
    }();
    // The cuts after bytes 10 and 50 leave the first two writes without a terminator, so the
    // splitter has to hold them until the third. The rejected frame is followed by a second
    // terminator, which adds an empty frame to pass over.
    const struct {
        const char* name;
        DriverScript script;
    } cases[] = {
        {"changed, then state",
         {DriverStep::await_frame(), DriverStep::send(kChanged), DriverStep::send(kState)}},
        {"state over three writes",
         {DriverStep::await_frame(), DriverStep::send(kState.substr(0, 10)),
          DriverStep::sleep(10ms), DriverStep::send(kState.substr(10, 40)), DriverStep::sleep(10ms),
          DriverStep::send(kState.substr(50))}},
        {"state and changed in one write",
         {DriverStep::await_frame(), DriverStep::send(kState + kChanged)}},
        {"fifty changes, then state",
         {DriverStep::await_frame(), DriverStep::send(fifty_changes + kState)}},
        {"state sent before the request is read",
         {DriverStep::send(kState), DriverStep::await_frame()}},
        {"a rejected frame first",
         {DriverStep::await_frame(), DriverStep::send("{\"State\":5}\x04\x04"s + kState)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A variable named fake does not hide the namespace in fake::run, since name lookup before
        // :: passes over variables.
        auto fake = driver({c.script});
        auto client = fake::run(io_, DriverClient::connect(endpoint()));
        ASSERT_TRUE(client.has_value()) << error_text(client.error());
        EXPECT_EQ(client->monitors, kStateMonitors);
        // The reply may come before the driver has read the request.
        EXPECT_TRUE(fake::run_until(io_, [&] { return !fake->frames(0).empty(); }));
        EXPECT_EQ(fake->frames(0), std::vector{kStateRequest});
    }
    // Frames that do not read as messages are passed over without a word, and the "connecting"
    // lines come from connect_and_request_state, not from DriverClient::connect.
    EXPECT_TRUE(lines_.out().empty());
}

TEST_F(DriverClientTest, AFailedConnectionLeavesTheSlotEmptyWithOneLine) {
    // The error's own text follows this prefix, so the printed line names the failed connect twice
    // when the pipe cannot be opened.
    const std::string prefix = "Failed to connect to driver ";
    // The refusing policy turns down any peer, so the connect fails with code 13 although the fake
    // is listening. An empty script never answers; its short deadline of 200ms keeps the case
    // quick and shows up in the expected text.
    const struct {
        const char* name;
        std::optional<DriverScript> script;  // none: no driver at all
        std::chrono::milliseconds deadline;
        platform::PeerPolicy policy;
        std::string line;
    } cases[] = {
        {"no socket file", std::nullopt, 5s, platform::same_user_or_root(),
         "Failed to connect to driver: Failed to open pipe: No such file or directory (os error "
         "2)"},
        {"refused peer", DriverScript{}, 5s, [](std::uint32_t) { return false; },
         "Failed to connect to driver: Failed to open pipe: Permission denied (os error 13)"},
        {"no answer", DriverScript{}, 200ms, platform::same_user_or_root(),
         "Failed to request state: Did not get a response in time (200ms)"},
        {"closed while asked", DriverScript{DriverStep::await_frame(), DriverStep::close()}, 5s,
         platform::same_user_or_root(),
         "Failed to request state: Failed to receive message (pipe broken): Broken pipe (os error "
         "32)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so that the comparison sees only the two lines of this one.
        common_skf::CapturedLines lines;
        std::unique_ptr<FakeDriver> fake;
        if (c.script) {
            fake = driver({*c.script});
        }
        auto end = endpoint(c.deadline);
        end.peer_policy = c.policy;
        DriverSlot slot;
        fake::run(io_, connect_and_request_state(slot, end));
        EXPECT_EQ(lines.out(), (std::vector{kConnecting, prefix + c.line}));
        // Taking the lock also shows that the failed attempt has released it.
        EXPECT_FALSE(fake::run(io_, slot.lock())->has_value());
        // In the excluded case the fake has closed the connection itself, so there is no end of
        // data left for it to read.
        if (fake && c.name != std::string_view("closed while asked")) {
            // Nothing stays open: the driver reads end of data.
            EXPECT_TRUE(fake::run_until(io_, [&] { return fake->client_closed(0); }));
        }
    }
}

TEST_F(DriverClientTest, EachCallTriesAgainWhileNoDriverListens) {
    {
        asio::io_context io;
        // Closed without unlinking: a socket file nobody listens on.
        asio::local::stream_protocol::acceptor(
            io, asio::local::stream_protocol::endpoint(path().string()))
            .close();
    }
    DriverSlot slot;
    // Code 111 is a refused connection on Linux: the file is there but nobody accepts, unlike code
    // 2 for a missing file.
    const std::string refused =
        "Failed to connect to driver Failed to connect to driver: Failed to open pipe: "
        "Connection refused (os error 111)";
    fake::run(io_, connect_and_request_state(slot, endpoint()));
    // The same slot again: a failure is not remembered, so the second call makes a full attempt
    // and prints both lines once more.
    fake::run(io_, connect_and_request_state(slot, endpoint()));
    EXPECT_EQ(lines_.out(), (std::vector{kConnecting, refused, kConnecting, refused}));
}

TEST_F(DriverClientTest, ADriverThatNeverAnswersIsGivenFiveSeconds) {
    auto fake = driver({});
    DriverSlot slot;
    // No deadline is given, so the fixture's default of 5s is the one that runs out and appears in
    // the text.
    fake::run(io_, connect_and_request_state(slot, endpoint()));
    EXPECT_EQ(lines_.out(),
              (std::vector<std::string>{kConnecting,
                                        "Failed to connect to driver Failed to request state: Did "
                                        "not get a response in time (5s)"}));
    EXPECT_TRUE(fake::run_until(io_, [&] { return fake->client_closed(0); }));
    EXPECT_FALSE(fake::run(io_, slot.lock())->has_value());
}

TEST_F(DriverClientTest, AFilledSlotIsKeptAndTheDriverAskedNothing) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(kState)}});
    DriverSlot slot;
    fake::run(io_, connect_and_request_state(slot, endpoint()));
    // Finds the slot filled and opens no second pipe, which is why the counts below stay at one
    // connection and one frame.
    fake::run(io_, connect_and_request_state(slot, endpoint()));
    EXPECT_EQ(lines_.out(),
              (std::vector<std::string>{kConnecting, kConnected, "Driver already installed"}));
    EXPECT_EQ(fake::run(io_, slot.lock())->value().monitors, kStateMonitors);
    EXPECT_EQ(fake->connections(), 1U);
    EXPECT_EQ(fake->frames(0), std::vector{kStateRequest});
}

TEST_F(DriverClientTest, ABrokenPipeIsStoredAndEndsLaterRequests) {
    // After a full close the next write itself fails. When the driver has only stopped sending,
    // the write still succeeds and the request fails on the receiving side, so the two texts
    // differ.
    const struct {
        const char* name;
        DriverStep step;
        std::string request_error;
    } cases[] = {
        {"driver closed", DriverStep::close(),
         "Failed to send message (pipe broken): Broken pipe (os error 32)"},
        {"driver stopped sending", DriverStep::shutdown_send(),
         "Failed to receive message (pipe broken): Broken pipe (os error 32)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver breaks the pipe once it has read a request, so the
        // subscription below is sure to see it.
        auto fake = driver({{DriverStep::await_frame(), c.step}});
        PipeClient client = pipe();
        EXPECT_EQ(read_failure_after_a_request(client), "Broken pipe (os error 32)");

        // The failure item went out before this request subscribes, so in the second case it finds
        // only a closed broadcast and takes the reason from the connection's error slot.
        auto state = fake::run(io_, client.request_state(5s));
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(error_text(state.error()), c.request_error);
    }
}

// This process's resident size in KiB: the peak since the last reset, or
// now.
std::size_t resident_kib(std::string_view field) {
    // A line such as "VmRSS:   1234 kB" gives 1234: stoul skips the blanks and stops before the
    // unit. The field must be passed with its colon, or stoul meets the colon first and throws. A
    // field that is not found gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) {
            return std::stoul(line.substr(field.size()));
        }
    }
    return 0;
}
// Makes Linux set the peak, VmHWM, back to the current resident size, so that memory used by
// earlier tests does not count.
void reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(DriverClientTest, AMessagePastTheBoundIsSkippedAndTheNextOneRead) {
    // A State of 16 MiB, then the one that counts.
    const std::string monitor = R"({"id":9,"name":"Big","enabled":true,"modes":[]},)";
    std::string chunk;
    while (chunk.size() < 64 * 1024) {
        chunk += monitor;
    }
    // The chunk is 1366 monitors of 48 bytes, 65568 bytes in all. 16777216 / 65568 is 255, and one
    // more makes 256 sends, just over 16 MiB and so about sixteen times the bound.
    const std::size_t times = (16 << 20) / chunk.size() + 1;
    // No terminator comes before the last step, so the reader sees one huge message, whose end
    // arrives in the same write as the State that follows.
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(R"({"State":[)"),
                         DriverStep::send_repeated(chunk, times),
                         DriverStep::send(monitor + R"(]})" + "\x04"s + kState)}});
    reset_peak_resident();
    // Measured after the script is built, so the chunk it holds belongs to the baseline and not to
    // the growth. Unused where the comparison below is compiled out.
    [[maybe_unused]] const std::size_t before_kib = resident_kib("VmRSS:");
    auto client = fake::run(io_, DriverClient::connect(endpoint()));
    ASSERT_TRUE(client.has_value()) << error_text(client.error());
    EXPECT_EQ(client->monitors, kStateMonitors);
    // One line for the whole message: once the splitter has reported the overflow, it discards
    // bytes up to the terminator without reporting again.
    EXPECT_EQ(lines_.out(),
              std::vector<std::string>{"Driver message exceeds 1048576 bytes, skipped"});
    // The reader holds at most the bound and one read of it. Not in the
    // ThreadSanitizer tree, whose shadow of every byte read takes more.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(resident_kib("VmHWM:") - before_kib, 8 * 1024U);
#endif
    // The connection goes on.
    auto sent = fake::run(io_, client->pipe.send(driver_request::RemoveAll{}));
    EXPECT_TRUE(sent.has_value());
    EXPECT_FALSE(fake->client_closed(0));
}

TEST_F(DriverClientTest, DroppingALiveClientClosesItsSocket) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(kState)}});
    {
        auto client = fake::run(io_, DriverClient::connect(endpoint()));
        ASSERT_TRUE(client.has_value());
        EXPECT_TRUE(fake::run_until(io_, [&] { return !fake->frames(0).empty(); }));
        // Still open while the client lives, so the close seen below comes from dropping it.
        EXPECT_FALSE(fake->client_closed(0));
    }
    // The destructor only marks the connection as closing and cancels the reader's wait. The
    // socket closes when the reader has woken and let go of its share, which needs the context to
    // run again.
    EXPECT_TRUE(fake::run_until(io_, [&] { return fake->client_closed(0); }));
}

TEST_F(DriverClientTest, ARequestIsWrittenAsOneFrame) {
    // Without a script the fake still accepts the connection and records frames; it just sends
    // nothing back.
    auto fake = driver({});
    // The bare pipe, so that no state request comes before the frame under test.
    PipeClient client = pipe();
    auto sent = fake::run(io_, client.send(driver_request::Remove{{3, 4}}));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    EXPECT_TRUE(fake::run_until(io_, [&] { return !fake->frames(0).empty(); }));
    EXPECT_EQ(fake->frames(0), std::vector<std::string>{R"({"Remove":[3,4]})"});
}

TEST_F(DriverClientTest, ANotifyCarriesTheWholeListAsItStands) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(kState)}});
    auto client = fake::run(io_, DriverClient::connect(endpoint()));
    ASSERT_TRUE(client.has_value());
    // Changes only the client's own list; the driver hears of it through the notify, which repeats
    // the monitor it already knows.
    client->monitors.push_back({3, "", true, {{800, 600, {30}}}});
    ASSERT_TRUE(fake::run(io_, send_notify(*client)).has_value());
    client->monitors.clear();
    // An empty list is sent as well, not skipped, since it is how the driver learns that no
    // monitors remain.
    ASSERT_TRUE(fake::run(io_, send_notify(*client)).has_value());
    // The state request of the connect, then the two notifies.
    EXPECT_TRUE(fake::run_until(io_, [&] { return fake->frames(0).size() == 3; }));
    EXPECT_EQ(fake->frames(0),
              (std::vector<std::string>{
                  kStateRequest,
                  R"({"Notify":[{"id":2,"name":"Display","enabled":true,"modes":[{"width":1920,)"
                  R"("height":1080,"refresh_rates":[60]}]},{"id":3,"name":"","enabled":true,)"
                  R"("modes":[{"width":800,"height":600,"refresh_rates":[30]}]}]})",
                  R"({"Notify":[]})"}));
}

TEST_F(DriverClientTest, EveryNotifyToADriverGoneFailsAtOnceWithTheSystemsText) {
    // Repeated notifies show that a later write fails just like the first, whether or not the
    // reader has already met the end of data.
    const struct {
        int notifies;
        bool reader_saw_the_close;
    } cases[] = {{1, true}, {3, true}, {10, true}, {3, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notifies << " after the reader saw the close: "
                                        << c.reader_saw_the_close);
        auto fake =
            driver({{DriverStep::await_frame(), DriverStep::send(kState), DriverStep::close()}});
        auto client = fake::run(io_, DriverClient::connect(endpoint()));
        ASSERT_TRUE(client.has_value());
        // If the reader has already ended, this receiver gets the closed broadcast instead of the
        // failure item; either one shows that the close was seen.
        auto closed = client->pipe.subscribe();
        if (c.reader_saw_the_close) {
            (void)fake::run(io_, closed.receive_until());
        } else {
            // Shows only that the driver has finished its script and closed; the client's reader
            // may not have noticed yet.
            ASSERT_TRUE(fake::run_until(io_, [&] { return fake->script_done(0); }));
        }
        for (int i = 1; i <= c.notifies; ++i) {
            // A write that waited for a writable socket that never comes
            // would hold the driver slot, and every later call, for ever.
            tl::expected<void, PipeSendError> sent;
            // Caught here so that the message names the notify that got stuck.
            try {
                sent = fake::run(io_, send_notify(*client), 2s);
            } catch (const std::runtime_error& e) {
                FAIL() << "Notify " << i << ": " << e.what();
            }
            ASSERT_FALSE(sent.has_value());
            // This text has no "(pipe broken)" part, which belongs to a state request that could
            // not be sent.
            EXPECT_EQ(sent.error().text(), "Failed to send message: Broken pipe (os error 32)");
        }
    }
}

}  // namespace
}  // namespace driver_ipc
