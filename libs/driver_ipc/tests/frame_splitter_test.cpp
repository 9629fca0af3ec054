/*
 * Feeds byte chunks to a `FrameSplitter` and checks which frames come out, after which read, and
 * how many bytes stay behind. The usage pattern is to append one read and then call `next()` until
 * it yields nothing; the `split` helper does this and copies the pieces out. Frames end at the
 * byte 0x04, and a message longer than the bound comes out as a `FrameOverflow` instead of its
 * text. The tests cover frames cut across reads, empty frames, and recovery after an overflow.
 */
#include "driver_ipc/frame_splitter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_ipc/frame_reader.hpp"

namespace driver_ipc {
namespace {

using namespace std::string_literals;

// What the splitter hands out after each read; an overflow shows as "<overflow>".
std::vector<std::vector<std::string>> split(FrameSplitter& splitter,
                                            const std::vector<std::string>& reads) {
    std::vector<std::vector<std::string>> out;
    for (const auto& read : reads) {
        splitter.append(read);
        // Added before draining, so a read that completes no frame still leaves an empty list and
        // the outer index stays equal to the read's index.
        auto& pieces = out.emplace_back();
        while (auto piece = splitter.next()) {
            if (const auto* frame = std::get_if<std::string_view>(&*piece)) {
                // A frame arrives as a `std::string_view`, so its bytes are copied into an owned
                // string before the splitter is touched again.
                pieces.emplace_back(*frame);
            } else {
                pieces.emplace_back("<overflow>");
            }
        }
    }
    return out;
}

TEST(FrameSplitter, HandsOutEachTerminatedFrameAfterTheReadThatEndsIt) {
    using Pieces = std::vector<std::vector<std::string>>;
    // Literals are broken after `\x04` where a hex digit follows, because `"\x042"` would be read
    // as a single escape. `held_after` counts the unterminated rest: after `3`, the terminator and
    // `45`, the frame `23` is out and 2 bytes remain.
    const struct {
        const char* name;
        std::vector<std::string> reads;
        Pieces pieces;
        std::size_t held_after;
    } cases[] = {
        {"two in one read", {"\"a\"\x04\"b\"\x04"s}, {{"\"a\"", "\"b\""}}, 0},
        {"one over three reads", {"{\"St", "ate\":", "[]}\x04"s}, {{}, {}, {"{\"State\":[]}"}}, 0},
        {"empty frame between",
         {"1\x04\x04"
          "2\x04"s},
         {{"1", "", "2"}},
         0},
        {"partial rest kept",
         {"1\x04"
          "2"s,
          "3\x04"
          "45"s},
         {{"1"}, {"23"}},
         2},
        {"terminator alone", {"abc", "\x04"s, "\x04"s}, {{}, {"abc"}, {""}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSplitter splitter;
        EXPECT_EQ(split(splitter, c.reads), c.pieces);
        EXPECT_EQ(splitter.held_bytes(), c.held_after);
    }
}

TEST(FrameSplitter, AnEmptyFrameIsRejectedAndTheNextMessageStillRead) {
    FrameSplitter splitter;
    splitter.append("\x04\x04{\"State\":[]}\x04"s);
    // Two leading terminators give two empty frames, which `read_frame` refuses; the third piece
    // is the State reply. `std::get` would throw if a piece were an overflow.
    std::vector<bool> read;
    while (auto piece = splitter.next()) {
        read.push_back(read_frame(std::get<std::string_view>(*piece)).has_value());
    }
    EXPECT_EQ(read, (std::vector{false, false, true}));
}

TEST(FrameSplitter, AMessagePastTheBoundIsReportedOnceAndSkippedToItsTerminator) {
    constexpr std::size_t kRead = 4096;
    const std::string chunk(kRead, ' ');
    FrameSplitter splitter;
    std::size_t overflow_at = 0;
    std::size_t most_held = 0;
    // Runs to twice the bound without a terminator, so there are many reads after the overflow in
    // which a second report would show up.
    for (std::size_t fed = kRead; fed <= 2 * FrameSplitter::kMaxFrameBytes; fed += kRead) {
        splitter.append(chunk);
        most_held = std::max(most_held, splitter.held_bytes());
        while (auto piece = splitter.next()) {
            ASSERT_TRUE(std::holds_alternative<FrameOverflow>(*piece));
            // Zero can stand for "not reported yet" because `fed` starts at `kRead`.
            EXPECT_EQ(overflow_at, 0U) << "reported twice";
            overflow_at = fed;
        }
    }
    // Holding exactly `kMaxFrameBytes` is still allowed, so the report comes with the read after
    // that. The equality relies on the bound being a multiple of `kRead`; another chunk size could
    // break it.
    EXPECT_EQ(overflow_at, FrameSplitter::kMaxFrameBytes + kRead);
    EXPECT_LE(most_held, FrameSplitter::kMaxFrameBytes + kRead);
    EXPECT_EQ(splitter.held_bytes(), 0U);

    // The splitter is still skipping here: ` tail` belongs to the oversized message and vanishes
    // with its terminator, and `1` is the first frame delivered again.
    EXPECT_EQ(split(splitter, {" tail\x04"
                               "1\x04"s}),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST(FrameSplitter, ALongFrameIsAnOverflowHoweverTheReadsFall) {
    const std::string stream =
        "1234\x04"
        "12345\x04"
        "123\x04"s;
    const std::vector<std::string> expected = {"1234", "<overflow>", "123"};
    // Cuts the 15-byte stream into reads of 1 up to 15 bytes, the last being the whole stream at
    // once. With a bound of 4, `1234` just fits and `12345` does not, even when its terminator
    // arrives in the same read.
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::string> reads;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            reads.push_back(stream.substr(at, cut));
        }
        FrameSplitter splitter(4);
        std::vector<std::string> pieces;
        for (auto& after_read : split(splitter, reads)) {
            pieces.insert(pieces.end(), after_read.begin(), after_read.end());
        }
        EXPECT_EQ(pieces, expected);
    }
}

}  // namespace
}  // namespace driver_ipc
