// The library's C entries driven from outside, as the user interface drives
// them: loaded by name, every call through the exported symbols.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "luskoxr_native/fake/post_recorder.hpp"
#include "golden_monitor.hpp"
#include "native_library.hpp"
#include "ui_caller.hpp"
#include "ui_wire.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native::test_support {
namespace {

using fake::PostRecorder;

constexpr std::int32_t kArBridgeServiceFusionEvents = 1;
constexpr std::int32_t kArBridgeServiceNew = 2;
constexpr std::int32_t kGlassesServiceNew = 16;
constexpr std::int32_t kClientMessages = 18;
constexpr std::int32_t kIsRunning = 19;
constexpr std::int32_t kSocketServiceNew = 20;
constexpr std::int32_t kVirtualDisplayNew = 28;
// This function and the next are served by the synchronous entry; the other entry answers their
// ids as unknown.
constexpr std::int32_t kDecodeFromJson = 49;
constexpr std::int32_t kEncodeToJson = 50;

NativeLibrary& library() {
    return NativeLibrary::instance();
}

// Reads one name per line and skips blank lines and lines starting with #. The check for an empty
// line comes first because it guards the look at the first character.
std::vector<std::string> listed_entries() {
    std::ifstream list(LUSKOXR_ENTRIES_FILE);
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') {
            names.push_back(line);
        }
    }
    return names;
}

// Kind 3 marks a failure, as opposed to an error a function returns by design.
Bytes failure(std::string_view text) {
    return reply_with_text(3, text);
}

// --- entries ---------------------------------------------------------------

TEST(Entries, EveryListedEntryResolvesByName) {
    const auto names = listed_entries();
    // Pins the number of names, so an unreadable or shortened list cannot pass by leaving the loop
    // with nothing to check.
    ASSERT_EQ(names.size(), 37U);
    for (const auto& name : names) {
        EXPECT_NE(library().symbol(name.c_str()), nullptr) << name;
    }
}

TEST(Entries, TheHidLibraryIsReachedThroughTheLibrarysHandle) {
    EXPECT_NE(library().symbol("hid_init"), nullptr);
}

TEST(Entries, InterfaceHashIsFixed) {
    for (int i = 0; i < 3; ++i) {
        // Asked several times, so a value that changed between calls would show up as well as a
        // wrong one.
        EXPECT_EQ(library().interface_hash(), 1428980986);
    }
}

TEST(Entries, DartApiTableNeedsMajorVersionTwo) {
    // A table holding nothing but its end marker, so the version number is what decides the
    // result.
    const DartApiEntry only_end[] = {{nullptr, nullptr}};
    DartApi two{2, 0, only_end};
    DartApi three{3, 0, only_end};
    EXPECT_EQ(library().init_dart_api(&two), 0);
    EXPECT_EQ(library().init_dart_api(&three), -1);
    EXPECT_EQ(library().init_dart_api(nullptr), -1);
    // The recording post function stays installed through the hook.
    EXPECT_EQ(call(kSocketServiceNew)[0], 0);
}

TEST(Entries, BuffersGrowZeroedKeepTheirPrefixAndIgnoreBadLengths) {
    EXPECT_EQ(library().bytes_new(0), nullptr);
    EXPECT_EQ(library().bytes_new(-1), nullptr);

    std::uint8_t* buffer = library().bytes_new(4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(std::all_of(buffer, buffer + 4, [](std::uint8_t b) { return b == 0; }));
    std::memcpy(buffer, "\x01\x02\x03\x04", 4);

    // The buffer may move when it grows, so the returned pointer replaces the old one.
    buffer = library().bytes_resize(buffer, 4, 64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + 4), wire("01020304"));
    EXPECT_TRUE(std::all_of(buffer + 4, buffer + 64, [](std::uint8_t b) { return b == 0; }));

    // A negative length leaves the buffer as it was.
    EXPECT_EQ(library().bytes_resize(buffer, 64, -5), nullptr);
    // The old length is still 64, because the refused resize before it changed nothing.
    buffer = library().bytes_resize(buffer, 64, 2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + 2), wire("0102"));

    EXPECT_EQ(library().bytes_resize(buffer, 2, 0), nullptr);  // freed
    // Freeing null with length zero is accepted and does nothing.
    library().bytes_free(nullptr, 0);
    library().bytes_free(library().bytes_new(8), 8);
}

// --- the wrong entry -------------------------------------------------------

TEST(WrongEntry, UnknownIdsFailOnEitherEntryAndLaterCallsWork) {
    // Ids 49 and 50 exist but belong to the synchronous entry, so they fail here just like ids
    // that nobody serves. The second loop checks the reverse with ids such as 1 and 48.
    for (const std::int32_t id : {0, 24, 49, 50, 64, -1, INT32_MIN}) {
        EXPECT_EQ(call(id, wire("00")),
                  failure("no function with id " + std::to_string(id) + " on this entry"))
            << id;
    }
    for (const std::int32_t id : {1, 24, 48, 51}) {
        EXPECT_EQ(call_sync(id, wire("00")),
                  failure("no function with id " + std::to_string(id) + " on this entry"))
            << id;
    }
    EXPECT_EQ(call(kSocketServiceNew)[0], 0);
}

// --- lengths and receivers -------------------------------------------------

TEST(Lengths, StrayByteRunsNothingAndTakesNoId) {
    const std::uint64_t first = make(kSocketServiceNew);
    // The ids show whether the body ran. Had the refused call made a service, the next id would be
    // first + 2.
    EXPECT_EQ(call(kSocketServiceNew, wire("00")),
              failure("arguments took 0 bytes of a data length of 1"));
    EXPECT_EQ(make(kSocketServiceNew), first + 1);
}

TEST(Lengths, UnknownOrRetiredReceiverIsNamed) {
    EXPECT_EQ(call(kIsRunning, on(987654321)),
              failure("no SocketService with handle id 987654321"));
    const std::uint64_t service = make(kSocketServiceNew);
    // Drops the one reference the new service came with, which retires its id.
    release(UiHandle::SocketService, service);
    EXPECT_EQ(call(kIsRunning, on(service)),
              failure("no SocketService with handle id " + std::to_string(service)));
}

// --- handles ---------------------------------------------------------------

TEST(Handles, EachTypeCountsItsOwnIds) {
    const std::uint64_t first = make(kSocketServiceNew);
    (void)make(kGlassesServiceNew);
    EXPECT_EQ(make(kSocketServiceNew), first + 1);
}

TEST(Handles, RetainUseReleaseAndASecondReleaseIsIgnored) {
    const std::uint64_t service = make(kSocketServiceNew);
    const std::int64_t stream = new_port();
    retain(UiHandle::SocketService, service);
    EXPECT_EQ(call(kClientMessages, on(service).sink(stream)), wire("00"));
    // The call gave its reference back; the user interface's one is left.
    retain(UiHandle::SocketService, service);
    EXPECT_EQ(call(kClientMessages, on(service).sink(new_port())), wire("00"));
    // The second sink took the place of the first, whose stream ended with 02.
    EXPECT_EQ(next_item(stream), wire("02"));
    release(UiHandle::SocketService, service);
    // The first release retired the id, so this one and the retain after it have no effect, and
    // the call fails by naming the id.
    release(UiHandle::SocketService, service);
    retain(UiHandle::SocketService, service);
    EXPECT_EQ(call(kIsRunning, on(service)),
              failure("no SocketService with handle id " + std::to_string(service)));
}

// --- streams ---------------------------------------------------------------

struct StreamCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::int32_t constructor;
    std::int32_t listen;
    UiHandle type;
};

// Runs the same checks on two services that each hold one listener at a time.
class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, ASecondSinkEndsTheFirstAndReleaseEndsTheSecond) {
    const auto& c = GetParam();
    const std::uint64_t service = make(c.constructor);
    const std::int64_t first = new_port();
    const std::int64_t second = new_port();
    retain(c.type, service);
    EXPECT_EQ(call(c.listen, on(service).sink(first)), wire("00"));
    // Registering a sink sends nothing by itself; the first item arrives when the sink is
    // replaced.
    EXPECT_FALSE(has_item(first));
    retain(c.type, service);
    EXPECT_EQ(call(c.listen, on(service).sink(second)), wire("00"));
    EXPECT_EQ(next_item(first), wire("02"));
    EXPECT_FALSE(has_item(second));
    // Gives up the last reference, so the service is destroyed, and its current stream ends with
    // it.
    release(c.type, service);
    EXPECT_EQ(next_item(second), wire("02"));
}

TEST_P(Streams, ASinkCallWithAStrayByteFailsAndEndsItsStream) {
    const auto& c = GetParam();
    const std::uint64_t service = make(c.constructor);
    const std::int64_t stream = new_port();
    retain(c.type, service);
    // The receiver and the sink decode properly and one byte is left over. The call must then give
    // the reference back and end a stream that never came into use.
    const Bytes reply = call(c.listen, on(service).sink(stream).put(std::uint8_t{7}));
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(next_item(stream), wire("02"));
    release(c.type, service);
    release(c.type, service);  // the call gave its reference back: ignored
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Streams,
    ::testing::Values(StreamCase{"ClientMessages", kSocketServiceNew, kClientMessages,
                                 UiHandle::SocketService},
                      StreamCase{"FusionEvents", kArBridgeServiceNew,
                                 kArBridgeServiceFusionEvents, UiHandle::ArBridgeService}),
    [](const auto& test) { return std::string(test.param.name); });

// --- posting ---------------------------------------------------------------

TEST(Posting, ARefusedReplyStillCompletesTheCall) {
    auto& recorder = PostRecorder::instance();
    const std::int64_t refused = new_port();
    recorder.refuse(refused);
    dispatch(kVirtualDisplayNew, refused, {});
    // The next call on the same worker pool is served, so the refused one
    // has been posted by now, or is about to be: wait for its one attempt.
    EXPECT_EQ(call(kVirtualDisplayNew)[0], 0);
    // Looks every 10 ms up to 500 times, about 5 seconds at most, and stops at the first attempt.
    for (int i = 0; i < 500 && recorder.calls(refused) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One attempt means a refused reply is not sent again, and nothing is left waiting on the
    // port.
    EXPECT_EQ(recorder.calls(refused), 1U);
    EXPECT_EQ(recorder.pending(refused), 0U);
}

TEST(Posting, ConcurrentCallersEachGetOneReplyAndDistinctIds) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 50;
    // Each thread appends to its own list, so no lock is needed. The lists are read after the
    // threads have been joined.
    std::vector<std::vector<std::int64_t>> ports(kThreads);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&ports, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::int64_t port = new_port();
                dispatch(kSocketServiceNew, port, {});
                ports[static_cast<std::size_t>(t)].push_back(port);
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    std::set<std::uint64_t> ids;
    for (const auto& list : ports) {
        for (const std::int64_t port : list) {
            const auto reply = next_item(port);
            ASSERT_TRUE(reply.has_value());
            ids.insert(handle_of(*reply));
        }
    }
    // 8 threads with 50 calls each must give 400 different ids; a repeated id would make the set
    // smaller.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kCalls));
    for (const auto& list : ports) {
        for (const std::int64_t port : list) {
            // Checked after the replies were taken, so a second reply to the same port would show
            // here.
            EXPECT_EQ(PostRecorder::instance().calls(port), 1U);
        }
    }
}

// --- synchronous functions -------------------------------------------------

const std::string kExampleJson(kExampleWindowJson);

TEST(Synchronous, DecodesOneRecordAndNothingElse) {
    ArgumentWriter record;
    // The leading true says that a record is present.
    record.put(true).rendering_window(example_window());
    EXPECT_EQ(call_sync(kDecodeFromJson, ArgumentWriter().text(kExampleJson)),
              success_with(record));
    // A single stray letter after the JSON makes the text unreadable as a record. The answer is
    // still a success, with the presence byte at 00 and no record after it.
    EXPECT_EQ(call_sync(kDecodeFromJson, ArgumentWriter().text(kExampleJson + "x")),
              wire("00 00"));
}

TEST(Synchronous, EncodesTheCompactText) {
    EXPECT_EQ(call_sync(kEncodeToJson, ArgumentWriter().rendering_window(example_window())),
              success_with(ArgumentWriter().text(kExampleJson)));
}

TEST(Synchronous, RoundTripKeepsEscapesAndLettersAndTheLengthIsTheSize) {
    auto window = example_window();
    // Mixes characters that JSON has to escape with letters that take several bytes in UTF-8.
    window.friendly_name = "a \"quoted\" \\ back\tslash, Größe 画面";
    const Bytes encoded = call_sync(kEncodeToJson, ArgumentWriter().rendering_window(window));
    ReplyReader reader(encoded);
    ASSERT_EQ(reader.kind(), 0);
    const std::string json = reader.text();
    // Reaching the end shows that the length counts bytes. A count of characters would leave some
    // of the text unread.
    EXPECT_TRUE(reader.at_end());
    // Quotes, the backslash and the tab come out escaped, while the other letters stay as they
    // are.
    EXPECT_NE(json.find(R"(\"quoted\" \\ back\tslash, Größe 画面)"), std::string::npos) << json;

    const Bytes decoded = call_sync(kDecodeFromJson, ArgumentWriter().text(json));
    ReplyReader back(decoded);
    ASSERT_EQ(back.kind(), 0);
    ASSERT_TRUE(back.present());
    EXPECT_EQ(back.rendering_window(), window);
    EXPECT_TRUE(back.at_end());
}

TEST(Synchronous, BadArgumentsAnswerAFailure) {
    // The text claims 5 bytes but 2 follow its 4-byte length, so the read fails at offset 4 of a
    // 6-byte buffer.
    EXPECT_EQ(call_sync(kDecodeFromJson, wire("05000000 \"ab\"")),
              failure("argument buffer ended early: 5 bytes needed at offset 4, buffer length 6"));
}

// --- a fresh process -------------------------------------------------------

TEST(FreshProcess, FirstIdsOfEachTypeAreOne) {
    // The test body has two roles: the child process makes the handles, and the parent starts that
    // child and judges its result.
    if (in_child()) {
        EXPECT_EQ(make(kSocketServiceNew), 1U);
        EXPECT_EQ(make(kSocketServiceNew), 2U);
        EXPECT_EQ(make(kVirtualDisplayNew), 1U);
        return;
    }
    // Other tests in this process may have used up the first ids, so counting from 1 can be
    // checked only in a new one.
    const ChildRun child = run_child("FreshProcess.FirstIdsOfEachTypeAreOne");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    // Exit code 0 alone would also come from a run whose filter matched no test, so the output
    // must show that one test passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace
}  // namespace luskoxr_native::test_support
