#include "api/dispatcher.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/call_function.hpp"
#include "api/handle_table.hpp"
#include "api/internal_failure.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using fake::PostRecorder;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;

// A native object whose calls and destruction the tests count.
struct Probe {
    std::atomic<int>* destroyed;
    explicit Probe(std::atomic<int>* counter) : destroyed(counter) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() { ++*destroyed; }
};
using Probes = HandleTable<LockedObject<Probe>>;

// What `probe_act` does, by its u8 argument.
enum Act : std::uint8_t { Nothing, Fail, ThrowInternal, ThrowBadAlloc, ThrowInt };

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override { recorder.install(); }
    void TearDown() override { handler.join(); }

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
                 const auto probe = call.take_receiver(reader, probes);
                 if (!probe) {
                     return tl::make_unexpected(probe.error());
                 }
                 const auto act = reader.read<std::uint8_t>();
                 if (!act) {
                     return tl::make_unexpected(act.error());
                 }
                 call.set_body(PreparedCall::Body([act = *act]() -> Outcome {
                     switch (act) {
                         case Fail:
                             return error_reply("no driver");
                         case ThrowInternal:
                             throw InternalFailure("settings could not be loaded");
                         case ThrowBadAlloc:
                             throw std::bad_alloc();
                         case ThrowInt:
                             throw 7;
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
                 auto sink = PreparedCall::take_sink(reader);
                 if (!sink) {
                     return tl::make_unexpected(sink.error());
                 }
                 const auto flag = reader.read<std::uint8_t>();
                 if (!flag) {
                     return tl::make_unexpected(flag.error());
                 }
                 call.set_body(PreparedCall::Body([sink = std::move(*sink)] { return nothing(); }));
                 return {};
             }},
            {49, "echo_sync", CallMode::Synchronous, LockKind::None,
             [](WireReader& reader, PreparedCall& call) -> WireStatus {
                 const auto value = reader.read<std::uint8_t>();
                 if (!value) {
                     return tl::make_unexpected(value.error());
                 }
                 call.set_body(PreparedCall::Body([value = *value]() -> Outcome {
                     return [value] {
                         WireWriter message;
                         message.write(value);
                         return Reply{std::move(message), {}};
                     };
                 }));
                 return {};
             }},
        };
    }

    // A buffer the dispatcher takes over: std::malloc'd, as the entries hand it.
    static std::uint8_t* buffer_of(const Bytes& bytes) {
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
        if (!bytes.empty()) {
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        return buffer;
    }
    // Dispatches `arguments` whole and waits for the reply.
    Bytes call(std::int32_t id, const Bytes& arguments) {
        const auto size = static_cast<std::int32_t>(arguments.size());
        dispatcher.dispatch(id, port, buffer_of(arguments), size, size);
        return recorder.next(port).value_or(wire("FF"));
    }
    static Bytes id_bytes(std::uint64_t id) {
        Bytes bytes(8);
        std::memcpy(bytes.data(), &id, 8);
        return bytes;
    }
    static Bytes failure(std::string_view text) {
        WireWriter message(ReplyKind::Failure);
        message.write_text(text);
        return std::move(message).take();
    }

    PostRecorder& recorder = PostRecorder::instance();
    const std::int64_t port = recorder.new_port();
    CallHandler handler{{.workers = 2, .runtime = 2}};
    std::atomic<int> bodies = 0;
    std::atomic<int> destroyed = 0;
    Probes probes{"Probe"};
    const std::vector<CallFunction> functions = table();
    Dispatcher dispatcher{handler, functions};
};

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
        ASSERT_TRUE(probes.retain(id));
        Bytes arguments = id_bytes(id);
        arguments.push_back(c.act);
        EXPECT_EQ(call(40, arguments), c.reply);
        // The exclusive lock is free again, and the call's reference is back:
        // the user interface's release retires the object.
        probes.lookup(id).value()->lock.lock(ObjectLock::Mode::Exclusive).release();
        const int before = destroyed;
        ASSERT_TRUE(probes.release(id));
        EXPECT_EQ(destroyed, before + 1);
    }
}

TEST_F(Dispatch, AnUnknownReceiverFailsNamingItsId) {
    EXPECT_EQ(call(40, wire("07000000 00000000 00")), failure("no Probe with handle id 7"));
    EXPECT_EQ(call(41, wire("07000000 00000000")), failure("no Probe with handle id 7"));
}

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
    arguments.write_text(std::to_string(stream));
    Bytes bytes(arguments.bytes().begin() + 1, arguments.bytes().end());  // no kind byte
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
    const Bytes handle = id_bytes(before + 1);
    expected.insert(expected.end(), handle.begin(), handle.end());
    expected.insert(expected.end(), {0x58, 0, 0, 0});  // SocketService's size hint
    EXPECT_EQ(call(42, {}), expected);
    recorder.refuse(port);
    dispatcher.dispatch(42, port, nullptr, 0, 0);
    handler.join();
    EXPECT_EQ(recorder.calls(port), 2U);
    EXPECT_FALSE(probes.lookup(before + 2));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Dispatch, TheSynchronousEntryServesOnlyItsFunctions) {
    EXPECT_EQ(dispatcher.dispatch_sync(49, buffer_of(wire("2A")), 1, 1), wire("00 2A"));
    EXPECT_EQ(dispatcher.dispatch_sync(31, nullptr, 0, 0),
              failure("no function with id 31 on this entry"));
    EXPECT_EQ(dispatcher.dispatch_sync(49, buffer_of(wire("2A 00")), 2, 2),
              failure("arguments took 1 bytes of a data length of 2"));
}

}  // namespace
}  // namespace luskoxr_native
