// The clipboard read from a real X server, served by another client that
// owns it: short and long texts, refusals, and owners that stop answering.

#include "platform/x11/clipboard_reader.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/fake/x11_clipboard_owner.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Checks the clipboard reader's results and its timing against an owner the test controls. The
// fixture opens a new reader for each test, and its read() times the call, so a test can judge
// both what came back and how long it took. The first test walks a table of offers and byte
// limits. The other two pause the owner until a read gives up, then resume it and read again
// through the same reader, which must keep the leftover answer apart from the new one.
constexpr auto kTimeout = 250ms;
// What a caller may wait at most: the timeout and a margin for waking.
constexpr auto kBound = 300ms;
// 1048576 bytes, well above the 300000 of the long texts, so only a case that passes a smaller
// limit of its own can exceed it.
constexpr std::size_t kMaxBytes = 1 << 20;

/// A text of `bytes` bytes whose parts differ, so a lost or repeated part
/// shows.
std::string long_text(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        // Each step adds a number and a space, so the text counts up and no two stretches of it
        // line up by chance.
        text += std::to_string(i) + ' ';
    }
    // The last number may overshoot the size: for 5 bytes the loop ends at "0 1 2 ", which is 6,
    // and the cut leaves "0 1 2".
    text.resize(bytes);
    return text;
}

class X11ClipboardReader : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        auto opened = x11::open_clipboard_reader();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        // A failed assertion above leaves SetUp early and gtest then skips the test's body, so
        // tests may use reader_ without a null check.
        reader_ = std::move(*opened);
    }

    struct Timed {
        tl::expected<std::optional<std::string>, PlatformError> result;
        std::chrono::steady_clock::duration took;
    };

    // Every read gets the same timeout; only the byte limit varies between callers.
    Timed read(std::size_t max_bytes = kMaxBytes) {
        const auto start = std::chrono::steady_clock::now();
        auto result = reader_->read_text(kTimeout, max_bytes);
        return {std::move(result), std::chrono::steady_clock::now() - start};
    }

    std::unique_ptr<ClipboardReader> reader_;
};

TEST_F(X11ClipboardReader, TakesTheOwnersTextWholeOrNothingWithinTheBound) {
    const std::string long_one = long_text(300'000);
    const struct {
        const char* name;
        std::optional<fake::ClipboardOffer> offer;  ///< none: nobody owns it
        std::size_t max_bytes;
        std::optional<std::string> text;  ///< read when no failure is expected
        const char* failure;              ///< part of the failure's text
        // Whether the owner must have sent more than one part, checked for failed reads as well.
        bool in_parts;
    } cases[] = {
        {"a short text", fake::ClipboardOffer{"3840x2160"}, kMaxBytes, "3840x2160", nullptr, false},
        {"an empty text", fake::ClipboardOffer{""}, kMaxBytes, "", nullptr, false},
        {"no text offered", fake::ClipboardOffer{std::nullopt}, kMaxBytes, std::nullopt, nullptr,
         false},
        {"nobody owns the clipboard", std::nullopt, kMaxBytes, std::nullopt, nullptr, false},
        {"300 kB through INCR", fake::ClipboardOffer{long_one, 64 * 1024}, kMaxBytes, long_one,
         nullptr, true},
        {"300 kB at once over the bound", fake::ClipboardOffer{long_one}, 200'000, std::nullopt,
         "longer than 200000 bytes", false},
        {"300 kB through INCR over the bound", fake::ClipboardOffer{long_one, 64 * 1024}, 200'000,
         std::nullopt, "longer than 200000 bytes", true},
        {"an INCR transfer that stops after two parts",
         fake::ClipboardOffer{long_one, 64 * 1024, 2}, kMaxBytes, std::nullopt,
         "did not hand its text over within 250 ms", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so one case's owner is gone before the next case sets up
        // its own.
        std::optional<fake::X11ClipboardOwner> owner;
        if (c.offer) {
            owner.emplace(*c.offer);
            ASSERT_TRUE(owner->owns());
        } else {
            fake::X11ClipboardOwner::clear_clipboard();
        }
        const Timed got = read(c.max_bytes);
        // Holds for refusals and the stalled transfer too: no outcome may keep the caller longer.
        EXPECT_LT(got.took, kBound);
        if (c.failure != nullptr) {
            ASSERT_FALSE(got.result.has_value());
            EXPECT_NE(got.result.error().message.find(c.failure), std::string::npos)
                << got.result.error().message;
        } else {
            ASSERT_TRUE(got.result.has_value()) << got.result.error().message;
            // Both sides are optionals, so a clipboard without text (nullopt) and an empty text
            // ("") are told apart.
            EXPECT_EQ(*got.result, c.text);
        }
        if (owner) {
            // The transfer that stops after two parts still counts as one in parts, since 2 > 1.
            EXPECT_EQ(owner->parts_sent() > 1, c.in_parts) << owner->parts_sent();
        }
    }
}

TEST_F(X11ClipboardReader, GivesUpOnAStoppedOwnerAndTakesItsTextOnceItAnswers) {
    fake::X11ClipboardOwner owner(fake::ClipboardOffer{"2560x1440"});
    ASSERT_TRUE(owner.owns());
    owner.pause();
    const Timed stalled = read();
    // The lower limit shows that the read used its whole timeout and did not fail early for some
    // other reason.
    EXPECT_GE(stalled.took, kTimeout);
    EXPECT_LT(stalled.took, kBound);
    ASSERT_FALSE(stalled.result.has_value());
    EXPECT_EQ(stalled.result.error().message,
              "the clipboard's owner did not hand its text over within 250 ms");
    // Nothing was answered yet, so the pause is what made the read time out.
    EXPECT_EQ(owner.answered(), 0U);

    // It answers the request that gave up first; that late answer is not
    // taken for the next one's.
    owner.resume();
    const Timed resumed = read();
    ASSERT_TRUE(resumed.result.has_value()) << resumed.result.error().message;
    EXPECT_EQ(*resumed.result, "2560x1440");
    // Counts both requests: the one given up and the one that returned the text.
    EXPECT_EQ(owner.answered(), 2U);
}

TEST_F(X11ClipboardReader, ALateAnswerInPartsDoesNotSpoilTheNextRead) {
    const std::string text = long_text(300'000);
    fake::X11ClipboardOwner owner(fake::ClipboardOffer{text, 64 * 1024});
    ASSERT_TRUE(owner.owns());
    owner.pause();
    // Leaves an unanswered request behind, which the resumed owner still serves.
    ASSERT_FALSE(read().result.has_value());
    owner.resume();
    const Timed next = read();
    ASSERT_TRUE(next.result.has_value()) << next.result.error().message;
    // A part of the late transfer mixed into this one would break the count in the text or change
    // its length.
    EXPECT_EQ(*next.result, text);
}

}  // namespace
}  // namespace platform
