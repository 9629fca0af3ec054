/*
 * Runs the capture worker on real threads against a scripted capture source and checks three
 * things: the frames put in the slot, the calls the source saw, and the lines printed. A test
 * queues frames and errors in script_, starts a thread, waits on the source's counters, and then
 * stops or joins the thread before it reads final results. The worker ends when its stop flag is
 * set or when an error leaves nothing to capture. With a KeptCaptures, a stopped thread holds its
 * capture for a while, so that a second thread for the same monitor can take it over.
 */
#include "capture/screen_capture_worker.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common_skf/line_printer.hpp"
#include "platform/fake/fake_screen_capture.hpp"

namespace skyloom {
namespace {

using platform::CaptureError;
using platform::fake::FakeFrame;
using platform::fake::FakeScreenCapture;
using platform::fake::FakeUnchanged;
using testing::ElementsAre;

// Runs one capture thread against a scripted facility and keeps its lines.
class CaptureThread : public testing::Test {
  public:
    // The target carries the id and name of monitor_, so the worker finds it; tests that need a
    // failed lookup replace the list.
    CaptureThread() {
        monitor_.id = 7;
        monitor_.name = "LEFT";
        monitor_.friendly_name = "Left Display";
        monitor_.properties.capture_fps = common_skf::Fps::F120;
        script_.set_targets({{7, "LEFT", 0, 0, 2, 1}});
    }

    // Both threads must be joined before the members go, since they use script_, the slots and the
    // line sink, and destroying a joinable std::thread ends the process. This also covers a test
    // that returned early from a failed ASSERT.
    ~CaptureThread() override {
        // Nothing kept, every thread ends as it stops.
        script_.set_starts_over(false);
        // Turning off starting over comes first: a thread that could still offer its capture would
        // wait for a taker, up to 30 seconds in the takeover test, and the join would wait with
        // it.
        stop_next();
        stop();
    }

    // The earlier thread must be joined before this is called again, because assigning to a
    // joinable std::thread terminates the program.
    void start(std::shared_ptr<KeptCaptures> kept = nullptr) {
        thread_ = start_thread(monitor_, stop_flag_, slot_, std::move(kept));
    }

    /// A second capture thread, for the next screen of a monitor.
    void start_next(const common_skf::RenderingWindow& monitor, std::shared_ptr<FrameSlot> slot,
                    std::shared_ptr<KeptCaptures> kept) {
        // A stop flag of its own lets the first thread be stopped while this one goes on.
        next_stop_ = std::make_shared<std::atomic<bool>>(false);
        next_thread_ = start_thread(monitor, next_stop_, std::move(slot), std::move(kept));
    }

    void stop_next() {
        next_stop_->store(true);
        if (next_thread_.joinable()) {
            next_thread_.join();
        }
    }

    std::thread start_thread(const common_skf::RenderingWindow& monitor,
                             std::shared_ptr<std::atomic<bool>> stop,
                             std::shared_ptr<FrameSlot> slot, std::shared_ptr<KeptCaptures> kept) {
        // The opener captures this and reads open_failure_ without a lock, so a test must set that
        // before it starts the thread. An open failure here stands for the whole facility being
        // absent, while script_ can also fail later, when the capturer is built.
        ScreenCaptureJob job{
            monitor,
            monitor.friendly_name,
            std::move(stop),
            std::move(slot),
            [this]()
                -> tl::expected<std::unique_ptr<platform::ScreenCapture>, platform::PlatformError> {
                if (open_failure_) {
                    return tl::make_unexpected(*open_failure_);
                }
                return script_.open();
            },
            std::move(kept)};
        return std::thread(screen_capture_worker, std::move(job));
    }

    // Can be called again after the thread was joined, as the destructor does after a test's own
    // stop().
    void stop() {
        stop_flag_->store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Returns a copy made under the lock, since capture threads may still be adding lines.
    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

    bool wait_for_reads(std::size_t n) {
        return script_.wait_until([n](const FakeScreenCapture& s) { return s.reads() >= n; });
    }

    // These are public because the last test's arrange functions reach them through a
    // CaptureThread&, which protected access from the derived test class would not allow.
    common_skf::RenderingWindow monitor_;
    FakeScreenCapture script_;
    std::optional<platform::PlatformError> open_failure_;
    std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FrameSlot> slot_ = std::make_shared<FrameSlot>();
    std::mutex mutex_;
    std::vector<std::string> lines_;
    // Declared after mutex_ and lines_, which its callback uses, so it is destroyed before them.
    common_skf::ScopedLineSinks sinks_{[this](std::string_view line) {
                                           const std::lock_guard lock(mutex_);
                                           lines_.emplace_back(line);
                                       },
                                       {}};
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> next_stop_ = std::make_shared<std::atomic<bool>>(false);
    std::thread next_thread_;
};

// The RGBA bytes 10, 20, 30, 40 come out as 30, 20, 10, 40: red and blue change places and alpha
// stays. The 720p setting reaches the capturer as a height limit of 720.
TEST_F(CaptureThread, HandsTheNewestFrameOverUntilStopped) {
    monitor_.properties.capture_resolution = common_skf::Resolution::R720p;
    script_.push(FakeFrame{platform::PixelKind::Rgba, 1, 1, {10, 20, 30, 40}});
    start();
    // The thread handles one read after another, so by the third read the first frame has been
    // handed over and at least one unchanged read has passed.
    ASSERT_TRUE(wait_for_reads(3));
    const auto frame = slot_->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(frame->bytes().begin(), frame->bytes().end()),
              (std::vector<std::uint8_t>{30, 20, 10, 40}));
    // Reads that find nothing changed hand over nothing.
    EXPECT_EQ(slot_->frames_put(), 1u);

    stop();
    EXPECT_EQ(script_.opened(), (std::vector<platform::CaptureOptions>{{7, true, 720u}}));
    EXPECT_EQ(script_.closed(), 1u);
    EXPECT_THAT(lines(), ElementsAre("Started screen capture for monitor: Left Display",
                                     "Stopping screen capture for monitor: Left Display"));
}

TEST_F(CaptureThread, TheNextScreenOfTheMonitorTakesTheStoppedCaptureOver) {
    script_.set_starts_over(true);
    // Far longer than the test takes, so the capture cannot run out of time before the second
    // thread asks for it.
    const auto kept = std::make_shared<KeptCaptures>(std::chrono::seconds(30));
    start(kept);
    ASSERT_TRUE(wait_for_reads(2));
    // The next screen starts as the first is told to stop, as a monitor
    // shown again while shown does.
    stop_flag_->store(true);
    // Only the flag was set above, without a join: the first thread stays alive holding its
    // capture until the second takes it, so joining before start_next() would wait out the 30
    // seconds.
    const auto next_slot = std::make_shared<FrameSlot>();
    start_next(monitor_, next_slot, kept);
    // Taken, the first thread's capture is kept no longer and it ends.
    thread_.join();
    script_.push(FakeFrame{platform::PixelKind::Bgrx, 1, 1, {5, 0, 0, 0}});
    ASSERT_TRUE(
        script_.wait_until([&](const FakeScreenCapture&) { return next_slot->frames_put() == 1; }));
    // One facility opened, one start over and nothing closed together show that the same capture
    // changed hands. The frame pushed afterwards reached only the second slot.
    EXPECT_EQ(script_.facilities_opened(), 1u);
    EXPECT_EQ(script_.started_over(), 1u);
    EXPECT_EQ(script_.closed(), 0u);
    EXPECT_EQ(slot_->frames_put(), 0u);

    // Not kept again, the second thread ends as it stops.
    script_.set_starts_over(false);
    stop_next();
    EXPECT_THAT(lines(), ElementsAre("Started screen capture for monitor: Left Display",
                                     "Stopping screen capture for monitor: Left Display",
                                     "Started screen capture for monitor: Left Display",
                                     "Stopping screen capture for monitor: Left Display"));
}

// In each case the second thread must open a facility of its own, and the first capture is closed
// unused after 50 milliseconds or, if it cannot start over, as its thread ends. "Another monitor"
// changes just the name and leaves the id at 7, so the name alone is enough to refuse the kept
// capture.
TEST_F(CaptureThread, AStoppedCaptureIsKeptOnlyForTheSameMonitorAndLimitAndAWhile) {
    const struct {
        const char* name;
        bool starts_over;
        std::function<void(common_skf::RenderingWindow&)> next_monitor;
    } cases[] = {
        {"another limit", true,
         [](auto& m) { m.properties.capture_resolution = common_skf::Resolution::R480p; }},
        {"another monitor", true, [](auto& m) { m.name = "MID"; }},
        {"a capturer that cannot start over", false, [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the script is possible only because both threads of the previous case have
        // been joined. It also sets the counters back to zero, which the checks on closed() rely
        // on.
        script_ = FakeScreenCapture();
        script_.set_targets({{7, "LEFT", 0, 0, 2, 1}, {8, "MID", 2, 0, 2, 1}});
        script_.set_starts_over(c.starts_over);
        // The previous case left this shared flag set, and a new thread would see it and stop at
        // once.
        stop_flag_->store(false);
        const auto kept = std::make_shared<KeptCaptures>(std::chrono::milliseconds(50));
        start(kept);
        ASSERT_TRUE(wait_for_reads(2));
        stop_flag_->store(true);
        auto monitor = monitor_;
        c.next_monitor(monitor);
        start_next(monitor, std::make_shared<FrameSlot>(), kept);
        ASSERT_TRUE(script_.wait_until(
            [](const FakeScreenCapture& s) { return s.facilities_opened() == 2; }));
        // Not taken, the first capture is closed once its time is up.
        thread_.join();
        // The join above has waited for the first thread to give its capture up, so this count is
        // settled; the second capture is closed in the same way during stop_next().
        EXPECT_EQ(script_.closed(), 1u);
        stop_next();
        EXPECT_EQ(script_.closed(), 2u);
    }
}

// Nobody takes the first frame, so the second overwrites it in the slot. frames_put() counts what
// was handed over, not what was taken, and so reaches 2 while take() yields just the frame that
// begins with 2.
TEST_F(CaptureThread, AFrameNobodyTakesIsReplacedByTheNewest) {
    script_.push(FakeFrame{platform::PixelKind::Bgrx, 1, 1, {1, 0, 0, 0}});
    script_.push(FakeFrame{platform::PixelKind::Bgrx, 1, 1, {2, 0, 0, 0}});
    start();
    ASSERT_TRUE(wait_for_reads(4));
    // Gives the thread up to 5 seconds, 500 waits of 10 milliseconds, to hand over the second
    // frame.
    for (int i = 0; i < 500 && slot_->frames_put() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto frame = slot_->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->bytes()[0], 2);
    EXPECT_EQ(slot_->frames_put(), 2u);
}

// The worker ends by itself here, without the stop flag, which is why no "Stopping" line is
// expected. The Captured setting asks for no height limit, so max_height is empty.
TEST_F(CaptureThread, RetriesAFailedReadAndEndsWhenTheMonitorIsGone) {
    monitor_.properties.capture_resolution = common_skf::Resolution::Captured;
    script_.push(CaptureError{CaptureError::Kind::ReadFailed, "busy"});
    script_.push(FakeFrame{platform::PixelKind::Bgrx, 1, 1, {1, 2, 3, 0}});
    script_.push(CaptureError{CaptureError::Kind::TargetGone, "monitor 7 is gone"});
    start();
    ASSERT_TRUE(script_.wait_until([](const FakeScreenCapture& s) { return s.closed() == 1; }));
    thread_.join();
    EXPECT_EQ(script_.reads(), 3u);
    EXPECT_EQ(script_.opened().front().max_height, std::nullopt);
    EXPECT_EQ(slot_->frames_put(), 1u);
    EXPECT_THAT(lines(), ElementsAre("Started screen capture for monitor: Left Display",
                                     "Failed to get next frame: busy",
                                     "Reading frames again after 1 failed reads",
                                     "Failed to get next frame: monitor 7 is gone"));
}

// The third field of the error names the fallback. Such an error prints its reason and the
// fallback, and the frame after it brings no "Reading frames again" line, as it would after an
// ordinary failed read.
TEST_F(CaptureThread, AFallbackIsSaidOnceWithItsReasonAndTheReadsGoOn) {
    script_.push(CaptureError{CaptureError::Kind::ReadFailed,
                              "the X server cannot attach shared memory", "plain reads"});
    script_.push(FakeFrame{platform::PixelKind::Bgrx, 1, 1, {1, 2, 3, 0}});
    script_.push(CaptureError{CaptureError::Kind::TargetGone, "monitor 7 is gone"});
    start();
    thread_.join();
    EXPECT_EQ(slot_->frames_put(), 1u);
    EXPECT_THAT(lines(), ElementsAre("Started screen capture for monitor: Left Display",
                                     "Failed to get next frame: the X server cannot attach "
                                     "shared memory",
                                     "Screen capture falls back to plain reads",
                                     "Failed to get next frame: monitor 7 is gone"));
}

// A run of equal failures prints its message once, and the next good read reports how many there
// were; an unchanged read counts as good. The 20 "no buffer" errors run straight into the ending
// error, so no recovery line comes between them.
TEST_F(CaptureThread, AFailureInARowPrintsOnceAndAnEndingOneEndsTheThread) {
    const struct {
        CaptureError::Kind kind;
        const char* message;
    } cases[] = {
        {CaptureError::Kind::TargetGone, "monitor 7 is gone"},
        {CaptureError::Kind::DisplayGone, "the X server connection is broken"},
        {CaptureError::Kind::Unreadable, "monitor 7 has no pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (int i = 0; i < 3; ++i) {
            script_.push(CaptureError{CaptureError::Kind::ReadFailed, "busy"});
        }
        script_.push(FakeUnchanged{});
        for (int i = 0; i < 20; ++i) {
            script_.push(CaptureError{CaptureError::Kind::ReadFailed, "no buffer"});
        }
        script_.push(CaptureError{c.kind, c.message});
        start();
        thread_.join();
        // 3 failed reads, 1 unchanged, 20 failed and the ending one make 25, so nothing is read
        // after the error that ends the thread.
        EXPECT_EQ(script_.reads(), 25u);
        EXPECT_EQ(script_.closed(), 1u);
        EXPECT_THAT(lines(), ElementsAre("Started screen capture for monitor: Left Display",
                                         "Failed to get next frame: busy",
                                         "Reading frames again after 3 failed reads",
                                         "Failed to get next frame: no buffer",
                                         std::string("Failed to get next frame: ") + c.message));
        // Fresh state for the next case.
        lines_.clear();
        script_ = FakeScreenCapture();
        script_.set_targets({{7, "LEFT", 0, 0, 2, 1}});
    }
}

// The second read shows that an unusable frame is dropped without ending the thread. Its line
// comes at index 1, after the "Started" line.
TEST_F(CaptureThread, DropsAFrameTheTextureCannotShow) {
    script_.push(FakeFrame{platform::PixelKind::Yuv, 2, 1, {1, 2, 3}});
    start();
    ASSERT_TRUE(wait_for_reads(2));
    stop();
    EXPECT_FALSE(slot_->take().has_value());
    EXPECT_EQ(lines().at(1), "Unhandled Frame Frame { kind: YUV, width: 2, height: 1, bytes: 3 }");
}

// Each failure comes before the first read, so the one line expected is the reason, with no
// "Started" before it. A failed listing is reported like a missing monitor, and its own message
// "x" is not printed.
TEST_F(CaptureThread, EndsAtOnceWhenTheMonitorCannotBeCaptured) {
    const struct {
        const char* name;
        std::function<void(CaptureThread&)> arrange;
        const char* line;
    } cases[] = {
        {"no target",
         [](CaptureThread& t) {
             t.script_.set_targets({{8, "RIGHT"}});
         },
         "Monitor not found for screen capture"},
        {"listing fails",
         [](CaptureThread& t) { t.script_.set_targets_failure(platform::PlatformError{"x"}); },
         "Monitor not found for screen capture"},
        {"capturer fails",
         [](CaptureThread& t) {
             t.script_.set_open_failure(CaptureError{CaptureError::Kind::ReadFailed, "no shm"});
         },
         "Failed to build capturer: no shm"},
        {"no facility",
         [](CaptureThread& t) { t.open_failure_ = platform::PlatformError{"no X server"}; },
         "Failed to build capturer: no X server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        start();
        thread_.join();
        EXPECT_THAT(lines(), ElementsAre(c.line));
        EXPECT_EQ(script_.reads(), 0u);
        // Fresh state for the next case.
        lines_.clear();
        script_ = FakeScreenCapture();
        script_.set_targets({{7, "LEFT", 0, 0, 2, 1}});
        open_failure_.reset();
    }
}

}  // namespace
}  // namespace skyloom
