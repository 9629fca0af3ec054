/*
 * Drives a Dispatcher through a small function table built in the fixture and checks the exact
 * bytes posted back. A test encodes arguments into a malloc'd buffer and dispatches it under a
 * function id. The matching table entry decodes the arguments and binds a body, and the body's
 * outcome reaches the recorder as a reply on the test's port. Handles are counted: a call on a
 * receiver uses up one reference, so tests retain first when the handle has to outlive the call.
 * The probes, the counters and the recorder are shared between the test thread and the handler's
 * threads, hence the atomics, the semaphores and the joins before final checks.
 */
#include "api/runtime/dispatcher.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/runtime/backtrace.hpp"
#include "api/runtime/call_function.hpp"
#include "api/runtime/handle_table.hpp"
#include "api/runtime/internal_failure.hpp"
#include "api/runtime/port_post.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "meeting.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using fake::PostRecorder;
using test_support::bytes_of;
using test_support::Meeting;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A native object whose calls and destruction the tests count.
struct Probe {
    // Points at a counter that must outlive the probe, since the destructor writes through it. The
    // fixture declares its counter before the handle table for that reason.
    std::atomic<int>* destroyed;
    explicit Probe(std::atomic<int>* counter) : destroyed(counter) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() { ++*destroyed; }
};
using Probes = HandleTable<LockedObject<Probe>>;

// What `probe_act` does, by its u8 argument.
enum Act : std::uint8_t { Nothing, Fail, ThrowInternal, ThrowBadAlloc, ThrowInt, FailWithCause };

// Bodies inside one object's lock at this moment, and how often an
// exclusive body was not alone.
struct Occupancy {
    std::atomic<int> readers = 0;
    std::atomic<int> writers = 0;
    std::atomic<int> overlaps = 0;

    // Each side counts itself in before it looks at the other, so of two bodies that overlap
    // wrongly at least one notices. A writer entering beside one reader moves writers from 0 to 1,
    // sees readers at 1 and adds one overlap. Two readers add none.
    void enter(LockKind lock) {
        if (lock == LockKind::Exclusive) {
            overlaps += static_cast<int>(writers++ != 0 || readers != 0);
        } else {
            ++readers;
            overlaps += static_cast<int>(writers != 0);
        }
    }
    void leave(LockKind lock) { lock == LockKind::Exclusive ? --writers : --readers; }
};

// Each test gets its own table, handler, probes and port, while the recorder is one instance
// shared by the whole process. The table's lambdas capture this fixture, so no call may still be
// running when its members go.
class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override { recorder.install(); }
    // Waits for running calls before the members they use are destroyed. Some tests have already
    // joined by then, so this can be the second join on the same handler.
    void TearDown() override { handler.join(); }

    // A decoder reads its arguments and binds a body but does not run it. Bytes left over are not
    // its concern: for a normal call they are found after decoding and before the body runs, as
    // the five-byte case of function 32 shows.
    std::vector<CallFunction> table() {
        return {
            {31, "no_arguments", CallMode::Normal, LockKind::None,
             [this](WireReader&, PreparedCall& call) -> WireStatus {
                 call.set_body(PreparedCall::Body([this] {
                     ++bodies;
                     return nothing();
                 }));
                 return {};
             }},
            {32, "takes_u32", CallMode::Normal, LockKind::None,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 // The value itself is dropped. The read is there to use up exactly 4 bytes, so
                 // that buffers of 3 and 5 bytes fail in different ways.
                 const auto value = reader.read<std::uint32_t>();
                 if (!value) {
                     return tl::make_unexpected(value.error());
                 }
                 call.set_body(PreparedCall::Body([this] {
                     ++bodies;
                     return nothing();
                 }));
                 return {};
             }},
            {40, "probe_act", CallMode::Normal, LockKind::Exclusive,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 // Takes over the reference the caller retained for this call. From here on a
                 // decoding failure has to give it back, which the call does without help from the
                 // decoder.
                 const auto probe = call.take_receiver(reader, probes);
                 if (!probe) {
                     return tl::make_unexpected(probe.error());
                 }
                 const auto act = reader.read<std::uint8_t>();
                 if (!act) {
                     return tl::make_unexpected(act.error());
                 }
                 // The act is copied into the closure because the decoded value is a local of the
                 // decoder and is gone by the time the body runs.
                 call.set_body(PreparedCall::Body([act = *act]() -> Outcome {
                     switch (act) {
                         case Fail:
                             return error_reply("no driver");
                         case ThrowInternal:
                             throw InternalFailure("settings could not be loaded");
                         case ThrowBadAlloc:
                             throw std::bad_alloc();
                         case ThrowInt:
                             // An int is not a std::exception, so it carries no text to report,
                             // and the expected reply is the fixed "unknown internal failure".
                             throw 7;
                         case FailWithCause:
                             // The second part is the cause. It shows up in the reply while
                             // backtraces are on and is left out while they are off.
                             return error_reply(
                                 CallError("Failed to start server", {"Address in use"}));
                         default:
                             return nothing();
                     }
                 }));
                 return {};
             }},
            {41, "probe_async", CallMode::Asynchronous, LockKind::Shared,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 const auto probe = call.take_receiver(reader, probes);
                 if (!probe) {
                     return tl::make_unexpected(probe.error());
                 }
                 call.set_body(PreparedCall::AsyncBody(
                     []() -> asio::awaitable<Outcome> { co_return nothing(); }));
                 return {};
             }},
            {42, "probe_new", CallMode::Normal, LockKind::None,
             [this](WireReader&, PreparedCall& call) -> WireStatus {
                 call.set_body(PreparedCall::Body([this] {
                     // Stores a new probe in the table and answers with its id. If that reply
                     // cannot be delivered nobody learns the id, so the handle has to be released
                     // again.
                     return new_handle_reply(probes, HandleKind::SocketService,
                                             std::make_shared<LockedObject<Probe>>(&destroyed));
                 }));
                 return {};
             }},
            {43, "probe_listen", CallMode::Normal, LockKind::Exclusive,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 const auto probe = call.take_receiver(reader, probes);
                 if (!probe) {
                     return tl::make_unexpected(probe.error());
                 }
                 // The sink is taken before the flag is read. Arguments that stop right after the
                 // sink therefore fail at a point where both the receiver and an open stream have
                 // to be given up.
                 auto sink = PreparedCall::take_sink(reader);
                 if (!sink) {
                     return tl::make_unexpected(sink.error());
                 }
                 const auto flag = reader.read<std::uint8_t>();
                 if (!flag) {
                     return tl::make_unexpected(flag.error());
                 }
                 // The closure owns the sink, so the stream stays open for as long as the body
                 // exists.
                 call.set_body(PreparedCall::Body([sink = std::move(*sink)] { return nothing(); }));
                 return {};
             }},
            {44, "probe_hold", CallMode::Normal, LockKind::Exclusive,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 return with_receiver(reader, call, [this] {
                     // Tells the test that the body is running with the lock held, then waits to
                     // be let go. The 5 second limit turns a lost signal into an error reply
                     // instead of a hang.
                     held.release();
                     return let_go.try_acquire_for(5s) ? nothing() : error_reply("not let go");
                 });
             }},
            {45, "probe_meet", CallMode::Normal, LockKind::Shared,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 return with_receiver(reader, call, [this] {
                     // Succeeds when two of these calls are inside their bodies at once, which
                     // takes both a shared lock and two workers.
                     return meeting.arrive_and_wait() ? nothing() : error_reply("met nobody");
                 });
             }},
            {46, "probe_read", CallMode::Normal, LockKind::Shared,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 return with_receiver(reader, call, [this] { return occupy(LockKind::Shared); });
             }},
            {47, "probe_write", CallMode::Normal, LockKind::Exclusive,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 return with_receiver(reader, call, [this] { return occupy(LockKind::Exclusive); });
             }},
            {48, "probe_write_async", CallMode::Asynchronous, LockKind::Exclusive,
             [this](WireReader& reader, PreparedCall& call) -> WireStatus {
                 const auto probe = call.take_receiver(reader, probes);
                 if (!probe) {
                     return tl::make_unexpected(probe.error());
                 }
                 // A coroutine lambda reads its captures through the closure object, not through
                 // its own frame, so the closure must stay alive across the suspension below.
                 call.set_body(PreparedCall::AsyncBody([this]() -> asio::awaitable<Outcome> {
                     // Enter and leave sit on either side of the suspension. If the lock were
                     // dropped while the task waits, another body could get in and be counted as
                     // an overlap.
                     occupancy.enter(LockKind::Exclusive);
                     // Resumes wherever the runtime likes, still holding the lock.
                     co_await asio::post(handler.async_call_runtime(), asio::use_awaitable);
                     occupancy.leave(LockKind::Exclusive);
                     co_return nothing();
                 }));
                 return {};
             }},
            {49,
             "echo_sync",
             CallMode::Synchronous,
             LockKind::None,
             {},
             [](WireReader& reader,
                std::int32_t data_length) -> tl::expected<WireWriter, std::string> {
                 const auto value = reader.read<std::uint8_t>();
                 if (!value) {
                     return tl::make_unexpected(value.error().message);
                 }
                 // A synchronous function checks for leftover bytes itself, before acting on the
                 // value. The arguments 2A 00 are refused here with 1 byte taken of 2.
                 if (auto taken = check_arguments_taken(reader, data_length); !taken) {
                     return tl::make_unexpected(taken.error());
                 }
                 // One chosen value throws, so a test can see that an exception leaving a
                 // synchronous function becomes a failure reply.
                 if (*value == 0xEE) {
                     throw InternalFailure("the echo gave up");
                 }
                 // The writer begins with the success kind byte 00, so echoing 2A gives 00 2A.
                 WireWriter message;
                 message.write(*value);
                 return message;
             }},
        };
    }

    // Decodes the receiver, then binds `body`.
    template <typename Body>
    WireStatus with_receiver(WireReader& reader, PreparedCall& call, Body body) {
        const auto probe = call.take_receiver(reader, probes);
        if (!probe) {
            return tl::make_unexpected(probe.error());
        }
        call.set_body(PreparedCall::Body(std::move(body)));
        return {};
    }
    Outcome occupy(LockKind lock) {
        occupancy.enter(lock);
        // Stretches the time spent inside the lock, so that a body wrongly let in at the same
        // moment is likely to be seen.
        std::this_thread::sleep_for(20us);
        occupancy.leave(lock);
        return nothing();
    }
    // The new id comes with one reference. A single call on it uses that up and destroys the probe
    // unless the test retains the id first.
    std::uint64_t new_probe() {
        return probes.insert(std::make_shared<LockedObject<Probe>>(&destroyed));
    }

    // A buffer the dispatcher takes over: std::malloc'd, as the entries hand it.
    static std::uint8_t* buffer_of(const Bytes& bytes) {
        // The extra byte keeps the request above zero, because malloc(0) may return null and an
        // empty argument list would then look like a null buffer.
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
        // An empty vector may have a null data pointer, which must not be passed to memcpy even
        // for zero bytes.
        if (!bytes.empty()) {
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        return buffer;
    }
    // Dispatches `arguments` whole and waits for the reply.
    Bytes call(std::int32_t id, const Bytes& arguments) {
        send(id, arguments);
        // When no reply comes the result is the single byte FF, which matches none of the expected
        // replies, so the comparison fails instead of an empty optional being read.
        return recorder.next(port).value_or(wire("FF"));
    }
    // Dispatches `arguments` whole, replying to `port`.
    void send(std::int32_t id, const Bytes& arguments) {
        // The same number serves as buffer length and data length, meaning the buffer is filled to
        // its end. Tests of mismatched lengths call dispatch directly.
        const auto size = static_cast<std::int32_t>(arguments.size());
        dispatcher.dispatch(id, port, buffer_of(arguments), size, size);
    }
    // Copies the id in the machine's own byte order. On a little-endian machine 7 becomes 07000000
    // 00000000, the form the hand-written arguments use.
    static Bytes id_bytes(std::uint64_t id) {
        Bytes bytes(8);
        std::memcpy(bytes.data(), &id, 8);
        return bytes;
    }
    static Bytes failure(std::string_view text) { return text_reply(ReplyKind::Failure, text); }
    // Builds the layout of a text reply: a kind byte, a 4-byte length, then the text. The error
    // "no driver" becomes 01, 09000000 and nine letters.
    static Bytes text_reply(ReplyKind kind, std::string_view text) {
        WireWriter message(kind);
        message.write_text(text);
        return bytes_of(message.bytes());
    }
    // The text of an error or failure reply.
    static std::string text_of(const Bytes& reply) {
        std::int32_t length = -1;
        if (reply.size() >= 5) {
            std::memcpy(&length, reply.data() + 1, 4);
        }
        if (length < 0 || static_cast<std::size_t>(length) != reply.size() - 5) {
            return "<not a text reply>";
        }
        return {reply.begin() + 5, reply.end()};
    }

    PostRecorder& recorder = PostRecorder::instance();
    // A fresh port for each fixture keeps replies of one test out of the next, as they share the
    // recorder.
    const std::int64_t port = recorder.new_port();
    // Two workers are the least that lets two blocking bodies run side by side, which the meeting
    // test depends on.
    CallHandler handler{{.workers = 2, .runtime = 2}};
    std::atomic<int> bodies = 0;
    // Declared before the probes, so it still exists when the table destroys those left over at
    // the end of a test.
    std::atomic<int> destroyed = 0;
    std::binary_semaphore held{0};
    std::binary_semaphore let_go{0};
    Meeting meeting{2};
    Occupancy occupancy;
    Probes probes{"Probe"};
    // The dispatcher is built from this list and the handler, so both have to be declared ahead of
    // it.
    const std::vector<CallFunction> functions = table();
    Dispatcher dispatcher{handler, functions};
};

// Goes through eleven rejected calls: five with an id this entry does not serve and six with
// function 32 and wrong lengths. Id 49 is in the table but is synchronous, so it counts as unknown
// here.
TEST_F(Dispatch, UnknownIdsAndBadLengthsFailWithoutRunningTheBody) {
    struct Case {
        std::int32_t id;
        bool null_buffer;
        std::int32_t buffer_length;
        std::int32_t data_length;
        std::string reply;
    };
    const std::string short_by_one =
        "argument buffer ended early: 4 bytes needed at offset 0, buffer length 3";
    const std::vector<Case> cases = {
        {24, false, 4, 4, "no function with id 24 on this entry"},
        {0, false, 4, 4, "no function with id 0 on this entry"},
        {-1, true, 0, 0, "no function with id -1 on this entry"},
        {49, false, 1, 1, "no function with id 49 on this entry"},
        {64, false, 4, 4, "no function with id 64 on this entry"},
        {32, false, 3, 3, short_by_one},
        {32, false, 5, 5, "arguments took 4 bytes of a data length of 5"},
        {32, false, 4, 9, "invalid argument buffer: buffer length 4, data length 9"},
        {32, true, 4, 4, "invalid argument buffer: buffer length 4, data length 4"},
        {32, false, -1, 0, "invalid argument buffer: buffer length -1, data length 0"},
        {32, false, 4, -4, "invalid argument buffer: buffer length 4, data length -4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The real allocation is larger than the lengths passed with it, so the outcome depends on
        // the declared numbers alone.
        std::uint8_t* buffer = c.null_buffer ? nullptr : buffer_of(Bytes(8, 0));
        dispatcher.dispatch(c.id, port, buffer, c.buffer_length, c.data_length);
        EXPECT_EQ(recorder.next(port), failure(c.reply));
    }
    EXPECT_EQ(bodies, 0);
    // (null, 0, 0) is the buffer of a function without arguments.
    dispatcher.dispatch(31, port, nullptr, 0, 0);
    EXPECT_EQ(recorder.next(port), wire("00"));
    EXPECT_EQ(bodies, 1);
}

TEST_F(Dispatch, RepliesOfEachOutcomeGiveTheLockAndReferenceBack) {
    struct Case {
        Act act;
        Bytes reply;
    };
    const std::vector<Case> cases = {
        {Nothing, wire("00")},
        {Fail, wire("01 09000000 \"no driver\"")},
        {ThrowInternal, failure("settings could not be loaded")},
        {ThrowBadAlloc, failure("std::bad_alloc")},
        {ThrowInt, failure("unknown internal failure")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.act));
        const std::uint64_t id = probes.insert(std::make_shared<LockedObject<Probe>>(&destroyed));
        // Together with the insert this makes two references: one goes with the call, the other
        // remains for the release at the end of the loop.
        ASSERT_TRUE(probes.retain(id));
        Bytes arguments = id_bytes(id);
        arguments.push_back(c.act);
        EXPECT_EQ(call(40, arguments), c.reply);
        // The exclusive lock is free again, and the call's reference is back:
        // the user interface's release retires the object.
        probes.lookup(id).value()->lock.lock(ObjectLock::Mode::Exclusive).release();
        // The counter keeps growing from case to case, so each one is measured against its own
        // starting value.
        const int before = destroyed;
        ASSERT_TRUE(probes.release(id));
        EXPECT_EQ(destroyed, before + 1);
    }
}

TEST_F(Dispatch, AnUnknownReceiverFailsNamingItsId) {
    EXPECT_EQ(call(40, wire("07000000 00000000 00")), failure("no Probe with handle id 7"));
    EXPECT_EQ(call(41, wire("07000000 00000000")), failure("no Probe with handle id 7"));
}

// Nothing is retained here, so the call carries the sole reference. The probe is already gone when
// the reply is read, which means the reference is given back before the reply is posted.
TEST_F(Dispatch, AnAsynchronousCallRunsAsATaskAndGivesItsReferenceBack) {
    const std::uint64_t id = probes.insert(std::make_shared<LockedObject<Probe>>(&destroyed));
    EXPECT_EQ(call(41, id_bytes(id)), wire("00"));
    EXPECT_FALSE(probes.lookup(id));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, ADecodingFailureAfterTheReceiverGivesItBackAndEndsTheSink) {
    const std::uint64_t id = probes.insert(std::make_shared<LockedObject<Probe>>(&destroyed));
    ASSERT_TRUE(probes.retain(id));
    const std::int64_t stream = recorder.new_port();
    WireWriter arguments;
    arguments.write(id);
    // A sink travels as the decimal text of its port number.
    arguments.write_text(std::to_string(stream));
    Bytes bytes(arguments.bytes().begin() + 1, arguments.bytes().end());  // no kind byte
    // The flag byte is missing, so decoding fails with the receiver and the sink already taken.
    // The reply is a failure of kind 3, and the stream gets its end item 02.
    const auto reply = call(43, bytes);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(recorder.next(stream), wire("02"));
    ASSERT_TRUE(probes.release(id));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, ARefusedNewHandleReplyReleasesTheHandle) {
    const std::uint64_t before = probes.insert(std::make_shared<LockedObject<Probe>>(&destroyed));
    Bytes expected = wire("00");
    // Ids go up by one within a table, so the first new handle is before + 1 and the refused one
    // will be before + 2.
    const Bytes handle = id_bytes(before + 1);
    expected.insert(expected.end(), handle.begin(), handle.end());
    expected.insert(expected.end(), {0x58, 0, 0, 0});  // SocketService's size hint
    EXPECT_EQ(call(42, {}), expected);
    recorder.refuse(port);
    dispatcher.dispatch(42, port, nullptr, 0, 0);
    // A refused reply never arrives, so waiting for one is no use. After the join the attempt to
    // post has been made.
    handler.join();
    // Counts attempts to post, the refused one included. Of the three probes made in this test,
    // just the one with the lost reply is destroyed.
    EXPECT_EQ(recorder.calls(port), 2U);
    EXPECT_FALSE(probes.lookup(before + 2));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, AHandleReleasedWhileACallHoldsItLivesUntilTheCallEnds) {
    const std::uint64_t id = new_probe();
    ASSERT_TRUE(probes.retain(id));  // the call's reference
    // Sent without waiting for the reply, because the body blocks until the test lets it go.
    send(44, id_bytes(id));
    ASSERT_TRUE(held.try_acquire_for(5s));
    ASSERT_TRUE(probes.release(id));  // the user interface's, while the body runs
    EXPECT_EQ(destroyed, 0);
    let_go.release();
    EXPECT_EQ(recorder.next(port), wire("00"));
    EXPECT_EQ(destroyed, 1);
    Bytes arguments = id_bytes(id);
    arguments.push_back(Nothing);
    EXPECT_EQ(call(40, arguments), failure(fmt::format("no Probe with handle id {}", id)));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, SharedCallsMeetInTheirBodies) {
    const std::uint64_t id = new_probe();
    // One reference for each of the two calls below.
    ASSERT_TRUE(probes.retain(id));
    send(45, id_bytes(id));
    send(45, id_bytes(id));
    EXPECT_EQ(recorder.next(port), wire("00"));
    EXPECT_EQ(recorder.next(port), wire("00"));
}

TEST_F(Dispatch, ExclusiveCallsNeverOverlapOtherCallsOnTheirObject) {
    constexpr int kCalls = 200;
    const std::uint64_t id = new_probe();
    // Starts at 1 because the insert already gave one reference. The 200 calls then use up exactly
    // 200, and the last one to finish destroys the probe.
    for (int i = 1; i < kCalls; ++i) {
        ASSERT_TRUE(probes.retain(id));
    }
    // Shared and exclusive jobs, and exclusive tasks, on one object.
    constexpr std::array<std::int32_t, 3> kMix = {46, 47, 48};
    for (int i = 0; i < kCalls; ++i) {
        // Cycles through the three functions: i = 0 reads, 1 writes and 2 writes as a task, which
        // makes 67, 67 and 66 calls.
        send(kMix[static_cast<std::size_t>(i) % kMix.size()], id_bytes(id));
    }
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(recorder.next(port), wire("00"));
    }
    EXPECT_EQ(occupancy.overlaps, 0);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, CallsCompleteWithoutAPostFunction) {
    // With no post function there is no reply to wait for, so the checks below have to come after
    // the join.
    install_post_function(nullptr);
    const std::uint64_t id = new_probe();
    // Two references, one for the asynchronous call and one for the throwing call.
    ASSERT_TRUE(probes.retain(id));
    dispatcher.dispatch(31, port, nullptr, 0, 0);
    send(41, id_bytes(id));
    Bytes throwing = id_bytes(id);
    throwing.push_back(ThrowInternal);
    send(40, throwing);
    dispatcher.dispatch(24, port, nullptr, 0, 0);
    dispatcher.dispatch(42, port, nullptr, 0, 0);  // its new handle is lost with the reply
    handler.join();
    recorder.install();
    EXPECT_EQ(bodies, 1);
    // One is the probe whose two calls have ended. The other was made by function 42 and had the
    // id after it.
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(probes.lookup(id + 1));
    EXPECT_EQ(recorder.calls(port), 0U);
}

TEST_F(Dispatch, CallsFromEightThreadsGetOneReplyEach) {
    constexpr int kCallsEach = 200;
    // Sized up front and never resized, so each thread can keep a pointer to its own list and
    // append to it without a lock.
    std::vector<std::vector<std::int64_t>> ports(8);
    {
        // Leaving the block joins the callers, so no call is dispatched once the handler is being
        // joined.
        std::vector<std::jthread> callers;
        for (auto& mine : ports) {
            callers.emplace_back([this, mine = &mine] {
                for (int i = 0; i < kCallsEach; ++i) {
                    mine->push_back(recorder.new_port());
                    dispatcher.dispatch(31, mine->back(), nullptr, 0, 0);
                }
            });
        }
    }
    handler.join();
    int wrong = 0;
    for (const auto& mine : ports) {
        for (const std::int64_t reply_port : mine) {
            // The calls have ended, so a reply must be there already and no waiting time is
            // needed. A port is wrong if it was posted to more or less than once, or got other
            // bytes.
            wrong += static_cast<int>(recorder.calls(reply_port) != 1 ||
                                      recorder.next(reply_port, 0ms) != wire("00"));
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(bodies, 8 * kCallsEach);
}

// Turns the library's backtraces on for one test.
struct BacktracesOn {
    // The setting outlives a single test, so the destructor resets it even when a failed ASSERT
    // leaves the test early.
    BacktracesOn() { set_backtraces(true); }
    ~BacktracesOn() { set_backtraces(false); }
    BacktracesOn(const BacktracesOn&) = delete;
    BacktracesOn& operator=(const BacktracesOn&) = delete;
};

TEST_F(Dispatch, ErrorAndFailureTextsCarryBacktracesOnlyWhileOn) {
    // A new probe for each call, whose one reference the call uses up.
    const auto reply_of = [this](Act act) {
        Bytes arguments = id_bytes(new_probe());
        arguments.push_back(act);
        return call(40, arguments);
    };
    EXPECT_EQ(reply_of(FailWithCause), text_reply(ReplyKind::Error, "Failed to start server"));
    EXPECT_EQ(reply_of(ThrowInternal), failure("settings could not be loaded"));

    // Stays on until the end of the test. The two checks above ran with backtraces off and expect
    // the bare message without its cause.
    const BacktracesOn on;
    struct Case {
        Act act;
        std::uint8_t kind;
        std::string head;
    };
    const std::vector<Case> cases = {
        {FailWithCause, 1,
         "Failed to start server\nCaused by:\n    Address in use\nBacktrace:\n"},
        {Fail, 1, "no driver\nBacktrace:\n"},
        {ThrowInternal, 3, "settings could not be loaded\nBacktrace:\n"},
        {ThrowBadAlloc, 3, "std::bad_alloc\nBacktrace:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const Bytes reply = reply_of(c.act);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], c.kind);
        const std::string text = text_of(reply);
        ASSERT_TRUE(text.starts_with(c.head)) << text;
        // A frame per line, as the C library names it; ours among them.
        const std::string frames = text.substr(c.head.size());
        EXPECT_NE(frames.find("luskoxr_api_runtime_tests"), std::string::npos) << text;
        std::istringstream lines(frames);
        for (std::string frame; std::getline(lines, frame);) {
            EXPECT_TRUE(frame.starts_with("    ") && frame.ends_with("]")) << frame;
        }
    }
    // This failure comes from the dispatcher itself, with no body involved, and still carries
    // frames.
    dispatcher.dispatch(24, port, nullptr, 0, 0);
    EXPECT_TRUE(text_of(recorder.next(port).value_or(Bytes{}))
                    .starts_with("no function with id 24 on this entry\nBacktrace:\n    "));

    // Stream error items are texts other parts of the system compare.
    const std::int64_t stream = recorder.new_port();
    // The sink is a temporary and is gone after this statement, so the end item 02 follows the
    // error. The text has no backtrace although they are on.
    ASSERT_TRUE(UiStreamSink(stream).post_error("Server shutdown"));
    EXPECT_EQ(recorder.next(stream), text_reply(ReplyKind::Error, "Server shutdown"));
    EXPECT_EQ(recorder.next(stream), wire("02"));
}

TEST_F(Dispatch, TheSynchronousEntryServesOnlyItsFunctionsAndAnswersTheirFailures) {
    // The reply is the return value here, so neither the recorder nor a port takes part.
    const auto sync = [&](std::int32_t id, const Bytes& arguments) {
        const auto size = static_cast<std::int32_t>(arguments.size());
        return bytes_of(dispatcher.dispatch_sync(id, buffer_of(arguments), size, size).bytes());
    };
    EXPECT_EQ(sync(49, wire("2A")), wire("00 2A"));
    // Function 31 exists but is a normal one, so the synchronous entry treats its id as unknown.
    EXPECT_EQ(bytes_of(dispatcher.dispatch_sync(31, nullptr, 0, 0).bytes()),
              failure("no function with id 31 on this entry"));
    EXPECT_EQ(sync(49, wire("2A 00")), failure("arguments took 1 bytes of a data length of 2"));
    EXPECT_EQ(sync(49, wire("EE")), failure("the echo gave up"));
}

}  // namespace
}  // namespace luskoxr_native
