/*
 * Checks the way of a captured frame from its buffer to the one who shows it. Pixels are converted
 * for a texture, a FrameSlot holds the newest frame until it is taken, and pool buffers go back
 * once their frame is dropped. The pacing tests cover when to read next, and the last ones which
 * target to capture and at what height. Times are mostly passed in as arguments, so few results
 * hang on the real clock.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_pacing.hpp"
#include "capture/capture_target.hpp"
#include "capture/frame_slot.hpp"
#include "capture/texture_pixels.hpp"
#include "platform/frame_buffer_pool.hpp"

namespace skyloom {
namespace {

using platform::CapturedFrame;
using platform::PixelKind;

// Copies the bytes into a vector, so that they can be compared with the expected vector and
// printed on a failure.
std::vector<std::uint8_t> bytes_of(const CapturedFrame& frame) {
    return {frame.bytes().begin(), frame.bytes().end()};
}

TEST(TexturePixels, ConvertsWholePixelsIntoBlueGreenRedAlpha) {
    // An empty out marks a kind that is refused. The number of pixels follows from the bytes, not
    // from the 1 x 1 size: 7 Bgr bytes give two pixels with alpha 255 filled in, and the seventh
    // byte is dropped. Likewise 6 Rgba bytes give one pixel.
    const struct {
        PixelKind kind;
        std::vector<std::uint8_t> in;
        std::optional<std::vector<std::uint8_t>> out;
    } cases[] = {
        {PixelKind::Rgba, {10, 20, 30, 40}, {{30, 20, 10, 40}}},
        {PixelKind::Rgba, {10, 20, 30, 40, 50, 60}, {{30, 20, 10, 40}}},
        {PixelKind::Bgr, {1, 2, 3, 4, 5, 6, 7}, {{1, 2, 3, 255, 4, 5, 6, 255}}},
        {PixelKind::Bgrx, {1, 2, 3, 9}, {{1, 2, 3, 9}}},  // the texture ignores the 9
        {PixelKind::Bgra, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {PixelKind::Yuv, {1, 2, 3, 4}, std::nullopt},
        {PixelKind::Rgb, {1, 2, 3}, std::nullopt},
        {PixelKind::Rgbx, {1, 2, 3, 4}, std::nullopt},
        {PixelKind::Xbgr, {1, 2, 3, 4}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::pixel_kind_name(c.kind));
        // The quick check and the conversion must agree on each kind, or a caller that asks first
        // would get no pixels afterwards.
        EXPECT_EQ(shows_in_texture(c.kind), c.out.has_value());
        const auto out = to_texture_pixels(CapturedFrame(c.kind, 1, 1, c.in));
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (out) {
            EXPECT_EQ(bytes_of(*out), *c.out);
        }
    }
}

TEST(TexturePixels, HandsABgrxPoolBufferOverWithoutACopy) {
    std::vector<std::unique_ptr<platform::BufferMemory>> buffers;
    buffers.push_back(std::make_unique<platform::HeapBufferMemory>(8));
    auto pool = platform::FrameBufferPool::create(std::move(buffers));
    auto lease = std::move(*pool->try_lend());
    // Noted before the lease moves into the frame, since the lease can't be asked afterwards.
    // Finding the same address in the output shows that the pixels stayed in the pool's buffer.
    const auto* memory = lease.bytes().data();
    const auto out = to_texture_pixels(CapturedFrame(PixelKind::Bgrx, 2, 1, std::move(lease), 8));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bytes().data(), memory);
    // A converted frame keeps the rows that changed.
    CapturedFrame rgba(PixelKind::Rgba, 1, 2, std::vector<std::uint8_t>(8));
    rgba.set_changed_area(platform::FrameArea{0, 1, 1, 1});
    EXPECT_EQ(to_texture_pixels(std::move(rgba))->changed_area(), (platform::FrameArea{0, 1, 1, 1}));
    // The converted frame still owns the lease, so the only buffer stays lent while out lives. The
    // Rgba frame above has its own vector and doesn't count here.
    EXPECT_EQ(pool->lent(), 1u);
}

TEST(FrameSlot, TheNewestFrameWinsAndAReplacedFrameGoesBackToItsPool) {
    std::vector<std::unique_ptr<platform::BufferMemory>> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(std::make_unique<platform::HeapBufferMemory>(4));
    }
    auto pool = platform::FrameBufferPool::create(std::move(buffers));
    // Each frame borrows a buffer from the pool and carries its value in the first byte, which
    // tells the frames apart later.
    auto frame = [&](std::uint8_t value) {
        auto lease = std::move(*pool->try_lend());
        lease.bytes()[0] = value;
        return CapturedFrame(PixelKind::Bgrx, 1, 1, std::move(lease), 4);
    };

    FrameSlot slot;
    EXPECT_FALSE(slot.take().has_value());
    slot.put(frame(1));
    slot.put(frame(2));
    // Putting frame 2 destroyed frame 1 and so returned its buffer. A slot that kept replaced
    // frames would show 2 here and in time drain the pool.
    EXPECT_EQ(pool->lent(), 1u);
    auto taken = slot.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->bytes()[0], 2);
    EXPECT_FALSE(slot.take().has_value());
    // Replaced frames count too: two were put, though only one was taken.
    EXPECT_EQ(slot.frames_put(), 2u);
    // The take moved the frame out of the slot, so dropping it here releases the last lease.
    taken.reset();
    EXPECT_EQ(pool->lent(), 0u);
}

TEST(FrameSlot, AFrameComingAboutWhenATakeIsDueWaitsForItAndOneComingEarlierReplaces) {
    using namespace std::chrono_literals;
    using Clock = FrameSlot::Clock;
    const auto frame = [](std::uint8_t value) {
        return CapturedFrame(PixelKind::Bgrx, 1, 1, std::vector<std::uint8_t>{value, 0, 0, 0});
    };
    // Takes every 2 s, the next one due now: an eighth of a tick is 250 ms.
    const auto ticking_slot = [](Clock::time_point due) {
        // The two takes find nothing, but their times teach the slot a 2 s interval, which makes
        // the next take due at the given moment without any real waiting.
        auto slot = std::make_unique<FrameSlot>();
        slot->take(due - 4s);
        slot->take(due - 2s);
        return slot;
    };
    {
        SCOPED_TRACE("near the take: both frames are taken");
        const auto now = Clock::now();
        // 100 ms ahead is within the 250 ms margin, so hand_over should hold frame 2 back until
        // frame 1 is taken.
        auto slot = ticking_slot(now + 100ms);
        slot->put(frame(1));
        // The take has to come from another thread, because hand_over blocks this one. Should the
        // thread run first, the slot is already empty and frame 2 goes in directly, so both orders
        // pass. Reading 2 here would mean that frame 1 was replaced.
        std::thread frame_loop([&] {
            std::this_thread::sleep_for(10ms);
            const auto first = slot->take();
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(first->bytes()[0], 1);
        });
        slot->hand_over(frame(2), now);
        frame_loop.join();
        const auto second = slot->take();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->bytes()[0], 2);
    }
    // Both lie outside the 250 ms margin, 1 s before the due time and 300 ms after it. Nobody else
    // takes here, so hand_over must replace frame 1.
    const struct {
        const char* name;
        Clock::duration before_due;
    } replacing[] = {
        {"a clear while before the take", 1s},
        {"an eighth of a tick after it was due", -300ms},
    };
    for (const auto& c : replacing) {
        SCOPED_TRACE(c.name);
        const auto now = Clock::now();
        auto slot = ticking_slot(now + c.before_due);
        slot->put(frame(1));
        slot->hand_over(frame(2), now);
        EXPECT_EQ(slot->take()->bytes()[0], 2);
    }
    SCOPED_TRACE("a slot never taken from");
    // With no takes there is no interval to predict from, so hand_over acts like put.
    FrameSlot untaken;
    untaken.put(frame(1));
    untaken.hand_over(frame(2));
    EXPECT_EQ(untaken.take()->bytes()[0], 2);
}

TEST(FrameSlot, ATakeSaysHowLongItsFrameWaited) {
    using namespace std::chrono_literals;
    const auto frame = [] { return CapturedFrame(PixelKind::Bgrx, 1, 1, {0, 0, 0, 0}); };
    const auto t0 = FrameSlot::Clock::now();
    FrameSlot slot;
    slot.put(frame(), t0);
    slot.put(frame(), t0 + 3ms);
    ASSERT_TRUE(slot.take(t0 + 5ms).has_value());
    // 5 - 3 = 2 ms; the replaced frame's 5 ms must not be reported.
    EXPECT_EQ(slot.last_wait(), 2ms);  // the newest frame's wait
    EXPECT_FALSE(slot.take(t0 + 20ms).has_value());
    // An empty take clears the wait, so an old value isn't mistaken for a new frame's.
    EXPECT_EQ(slot.last_wait(), std::nullopt);
}

TEST(FrameSlot, AReplacedFramesChangedAreaJoinsTheNewestOne) {
    using platform::FrameArea;
    using Area = std::optional<FrameArea>;
    // No area means the whole frame changed, and joining keeps it whole. Otherwise the result is
    // the box around both: {1, 1, 2, 2} and {5, 5, 1, 1} reach from 1 to 6, giving {1, 1, 5, 5}.
    // The empty area must be skipped, or its origin would stretch the box to 0, 0. After a size
    // change the old area no longer fits the new frame, so the whole counts as changed.
    const struct {
        const char* name;
        std::uint32_t first_height;
        Area first, second, taken;
    } cases[] = {
        {"apart", 8, FrameArea{1, 1, 2, 2}, FrameArea{5, 5, 1, 1}, FrameArea{1, 1, 5, 5}},
        {"inside", 8, FrameArea{0, 0, 8, 8}, FrameArea{3, 3, 1, 1}, FrameArea{0, 0, 8, 8}},
        {"an empty one adds nothing", 8, FrameArea{}, FrameArea{2, 3, 1, 1}, FrameArea{2, 3, 1, 1}},
        {"the first whole", 8, std::nullopt, FrameArea{3, 3, 1, 1}, std::nullopt},
        {"the second whole", 8, FrameArea{3, 3, 1, 1}, std::nullopt, std::nullopt},
        {"after a size change", 4, FrameArea{1, 1, 1, 1}, FrameArea{3, 3, 1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSlot slot;
        CapturedFrame first(PixelKind::Bgrx, 8, c.first_height,
                            std::vector<std::uint8_t>(32 * c.first_height));
        first.set_changed_area(c.first);
        CapturedFrame second(PixelKind::Bgrx, 8, 8, std::vector<std::uint8_t>(256));
        second.set_changed_area(c.second);
        slot.put(std::move(first));
        slot.put(std::move(second));
        EXPECT_EQ(slot.take()->changed_area(), c.taken);
    }
    // A frame taken before the next is put keeps its own area.
    FrameSlot slot;
    CapturedFrame alone(PixelKind::Bgrx, 8, 8, std::vector<std::uint8_t>(256));
    alone.set_changed_area(FrameArea{2, 2, 3, 2});
    slot.put(std::move(alone));
    EXPECT_EQ(slot.take()->changed_area(), (FrameArea{2, 2, 3, 2}));
}

TEST(CapturePacing, SlotsStayOnOneGridAndThoseThatPassedAreSkipped) {
    using std::chrono::milliseconds;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::time_point{} + milliseconds(1000);
    const struct {
        milliseconds now;
        milliseconds expected;
    } cases[] = {
        {milliseconds(-5), milliseconds(0)},   // before the first slot
        {milliseconds(0), milliseconds(16)},   // on a slot: the one after
        {milliseconds(10), milliseconds(16)},
        {milliseconds(16), milliseconds(32)},
        {milliseconds(17), milliseconds(32)},  // a late wake keeps the grid
        {milliseconds(100), milliseconds(112)},  // five periods late: the next slot, no burst
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.count());
        // The result is the first grid point strictly after now: at 100 ms that is 7 x 16 = 112.
        // Counting from start rather than from now keeps late wakes from shifting the grid.
        EXPECT_EQ(next_capture_slot(start, start + c.now, milliseconds(16)), start + c.expected);
    }
}

// A period of 64 ms, whose 64th, forgiven each picture, is 1 ms.
TEST(CapturePacing, ReadsComeAsChangesDoAtOneAPeriodWithRoomForOneMore) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::time_point{} + milliseconds(1000);
    const auto at = [&](int ms) { return start + milliseconds(ms); };
    CaptureSchedule schedule(start, milliseconds(64));
    EXPECT_EQ(schedule.next_read(at(0)), at(0));
    EXPECT_EQ(schedule.period_end(at(5)), at(64));
    // A read's wait ends with its period, or a quarter of a period on.
    EXPECT_EQ(schedule.read_deadline(at(5)), at(64));
    // The later of the two ends holds: 60 + 16 = 76 is past 64, while at 5 the quarter would end
    // at 21, so 64 stands.
    EXPECT_EQ(schedule.read_deadline(at(60)), at(76));
    schedule.picture_handed_over(at(12));
    EXPECT_EQ(schedule.next_read(at(13)), at(13));  // room for one more
    schedule.picture_handed_over(at(13));
    // The pace counts 64 - 1 = 63 ms per picture from the first one: 12 + 63 = 75. The picture at
    // 13 used up the spare room.
    EXPECT_EQ(schedule.next_read(at(14)), at(75));  // a third waits
    // A still spell: the periods it passed bring no burst.
    EXPECT_EQ(schedule.next_read(at(1000)), at(1000));
    schedule.picture_handed_over(at(1000));
    schedule.picture_handed_over(at(1001));
    // The spell left only the usual room for one extra, so the third again waits for 1000 + 63.
    EXPECT_EQ(schedule.next_read(at(1002)), at(1063));
}

TEST(CapturePacing, ReadsHeldBehindChangesOnceAPeriodCatchUpWithThem) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::time_point{} + milliseconds(1000);
    const auto at = [&](int ms) { return start + milliseconds(ms); };
    CaptureSchedule schedule(start, milliseconds(64));
    // Three changes at once: the third is read when the pace lets it, at 63.
    for (const int change : {0, 1, 2}) {
        const auto read = schedule.next_read(at(change));
        schedule.picture_handed_over(read);
    }
    // Then a change a period, 10 ms before that phase: each waits 1 ms less
    // than the one before, until they are read as they come.
    auto waited = milliseconds(10);
    for (int k = 1; k < 30; ++k) {
        SCOPED_TRACE(k);
        const auto change = at(64 * k + 53);
        const auto read = schedule.next_read(change);
        // Openings advance by 63 ms and changes by 64. For k = 1 the change at 117 waits for 126,
        // which is 9 ms; the next, at 181, waits for 189, 8 ms. From k = 10 on the wait is 0, and
        // max keeps the expectation from going negative.
        EXPECT_EQ(read - change, std::max(waited - milliseconds(1), milliseconds(0)));
        waited = std::chrono::duration_cast<milliseconds>(read - change);
        schedule.picture_handed_over(read);
    }
}

TEST(CaptureTarget, TheFirstTargetMatchingByIdOrNameWins) {
    common_skf::RenderingWindow monitor;
    monitor.id = 7;
    monitor.name = "RIGHT";
    const std::vector<platform::CaptureTarget> by_name_first{
        {1, "LEFT"}, {2, "RIGHT"}, {7, "OTHER"}};
    // List order decides, not the kind of match: RIGHT matches by name before the entry with id 7
    // is reached.
    EXPECT_EQ(find_capture_target(by_name_first, monitor)->id, 2u);
    const std::vector<platform::CaptureTarget> by_id_only{{1, "LEFT"}, {7, "OTHER"}};
    EXPECT_EQ(find_capture_target(by_id_only, monitor)->id, 7u);
    // Names match by exact case, so "right" is not RIGHT.
    const std::vector<platform::CaptureTarget> neither{{1, "LEFT"}, {2, "right"}};
    EXPECT_FALSE(find_capture_target(neither, monitor).has_value());
}

TEST(CaptureTarget, EachResolutionLimitsTheHeightExceptCaptured) {
    using common_skf::Resolution;
    EXPECT_EQ(capture_height_limit(Resolution::R480p), 480u);
    EXPECT_EQ(capture_height_limit(Resolution::R1080p), 1080u);
    EXPECT_EQ(capture_height_limit(Resolution::R4320p), 4320u);
    // Captured keeps the source height, so it yields no value instead of a number that callers
    // would have to treat specially.
    EXPECT_EQ(capture_height_limit(Resolution::Captured), std::nullopt);
}

}  // namespace
}  // namespace skyloom
