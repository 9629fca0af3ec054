// Runs on an X server of its own from tools/xvfb-monitors with the default
// layout (LEFT 1920x1080+0+0, RIGHT 1920x1080+1920+0): it paints the root
// window, moves the pointer and redefines monitors, one test after another.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/x11/monitor_enumeration.hpp"
#include "platform/x11/pointer_control.hpp"
#include "platform/x11/screen_capture.hpp"
#include "x11_capture_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::Painter;
using test_support::Pixel;
using test_support::pixel_at;

class X11ScreenCapture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        ASSERT_TRUE(painter_.connected());
        auto opened = x11::open_screen_capture();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        capture_ = std::move(*opened);
        auto pointer = x11::open_pointer_control();
        ASSERT_TRUE(pointer.has_value()) << pointer.error().message;
        pointer_ = std::move(*pointer);
        // Off both monitors' tested areas, so no cursor is drawn there.
        ASSERT_TRUE(pointer_->move_to(3839, 1079).has_value());
    }

    CaptureTarget target(std::string_view title) {
        const auto targets = capture_->targets().value();
        for (const auto& t : targets) {
            if (t.title == title) {
                return t;
            }
        }
        ADD_FAILURE() << "no target " << title;
        return {};
    }

    std::unique_ptr<Capturer> open(std::string_view title, bool cursor = false,
                                   std::optional<std::uint32_t> max_height = std::nullopt) {
        auto capturer = capture_->open_capturer({target(title).id, cursor, max_height});
        EXPECT_TRUE(capturer.has_value()) << capturer.error().message;
        return capturer ? std::move(*capturer) : nullptr;
    }

    // Reads until a frame comes, for up to two seconds: the damage that
    // announces a change reaches the capturer's connection on its own time.
    static std::optional<CapturedFrame> wait_for_frame(Capturer& capturer) {
        for (int i = 0; i < 200; ++i) {
            auto frame = capturer.next_frame();
            EXPECT_TRUE(frame.has_value()) << frame.error().message;
            if (!frame) {
                return std::nullopt;
            }
            if (*frame) {
                return std::move(*frame);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // The read after a change has reached the capturer's connection, which
    // must bring its picture. A wait that did not wait (a reply still on
    // its way) is followed by a read that may bring nothing yet, and a wait
    // again.
    static std::optional<CapturedFrame> read_after_change(Capturer& capturer) {
        for (int i = 0; i < 5; ++i) {
            const bool waited = capturer.wait_for_change(5s);
            auto frame = capturer.next_frame();
            EXPECT_TRUE(frame.has_value()) << frame.error().message;
            if (!frame || *frame || waited) {
                return frame ? std::move(*frame) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Reads for a while and expects nothing new.
    static void expect_still(Capturer& capturer) {
        for (int i = 0; i < 10; ++i) {
            const auto frame = capturer.next_frame();
            ASSERT_TRUE(frame.has_value()) << frame.error().message;
            ASSERT_FALSE(frame->has_value()) << "read " << i << " brought a frame";
            std::this_thread::sleep_for(10ms);
        }
    }

    Painter painter_;
    std::unique_ptr<ScreenCapture> capture_;
    std::unique_ptr<PointerControl> pointer_;
};

TEST_F(X11ScreenCapture, TargetsAreTheListedMonitors) {
    auto enumeration = x11::open_monitor_enumeration();
    ASSERT_TRUE(enumeration.has_value());
    const auto monitors = (*enumeration)->monitors().value();
    const auto targets = capture_->targets().value();
    ASSERT_EQ(targets.size(), monitors.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i], (CaptureTarget{monitors[i].id, monitors[i].device_name, monitors[i].x,
                                             monitors[i].y, monitors[i].width, monitors[i].height}));
    }
}

TEST_F(X11ScreenCapture, ReadsEachMonitorsOwnPixelsAsBgrx) {
    painter_.fill(0, 0, 1920, 1080, 0x000000);
    painter_.fill(10, 20, 100, 50, 0x102030);
    painter_.fill(1920, 0, 1920, 1080, 0x405060);

    const auto left = open("LEFT");
    const auto frame = left->next_frame().value();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->kind(), PixelKind::Bgrx);
    EXPECT_EQ(frame->width(), 1920u);
    EXPECT_EQ(frame->height(), 1080u);
    EXPECT_EQ(frame->bytes().size(), 1920u * 1080u * 4u);
    EXPECT_EQ(pixel_at(*frame, 10, 20), (Pixel{0x30, 0x20, 0x10}));
    EXPECT_EQ(pixel_at(*frame, 109, 69), (Pixel{0x30, 0x20, 0x10}));
    EXPECT_EQ(pixel_at(*frame, 110, 70), (Pixel{0, 0, 0}));

    const auto right = open("RIGHT");
    const auto right_frame = right->next_frame().value();
    ASSERT_TRUE(right_frame.has_value());
    EXPECT_EQ(pixel_at(*right_frame, 0, 0), (Pixel{0x60, 0x50, 0x40}));
}

TEST_F(X11ScreenCapture, AStillMonitorGivesNoFrameUntilItChanges) {
    painter_.fill(0, 0, 1920, 1080, 0x111111);
    const auto left = open("LEFT");
    const auto first = wait_for_frame(*left);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->changed_area(), std::nullopt) << "a first picture is whole";
    ASSERT_NO_FATAL_FAILURE(expect_still(*left));

    painter_.fill(2000, 100, 50, 50, 0xABCDEF);  // on RIGHT only
    ASSERT_NO_FATAL_FAILURE(expect_still(*left));

    painter_.fill(1900, 1000, 20, 20, 0x00FF00);  // LEFT's bottom-right corner
    const auto changed = wait_for_frame(*left);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(pixel_at(*changed, 1919, 1019), (Pixel{0, 0xFF, 0}));
    EXPECT_EQ(changed->changed_area(), (FrameArea{1900, 1000, 20, 20})) << "only the painted area";
}

TEST_F(X11ScreenCapture, TheReadAfterAPaintHandsOutItsPicture) {
    painter_.fill(0, 0, 1920, 1080, 0x000000);
    const auto left = open("LEFT");
    ASSERT_TRUE(left->next_frame().value().has_value());

    struct Fill {
        std::int16_t x, y;
        std::uint16_t w, h;
        std::uint32_t rgb;
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        // The last pixel of each of these fills is looked at.
        std::vector<std::size_t> shown;
    };
    const Case cases[] = {
        {"a paint", {{100, 100, 50, 50, 0x102030}}, {0}},
        {"a repaint of the area just read", {{100, 100, 50, 50, 0x405060}}, {0}},
        {"two paints of one area between reads",
         {{100, 100, 50, 50, 0x708090}, {100, 100, 50, 50, 0xA0B0C0}}, {1}},
        {"two areas far apart", {{0, 0, 10, 10, 0x00FF00}, {1900, 1070, 20, 10, 0x0000FF}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Fill& f : c.fills) {
            painter_.fill(f.x, f.y, f.w, f.h, f.rgb);
        }
        const auto frame = read_after_change(*left);
        ASSERT_TRUE(frame.has_value()) << "the picture was left for a later read";
        for (const std::size_t i : c.shown) {
            const Fill& f = c.fills[i];
            EXPECT_EQ(pixel_at(*frame, static_cast<std::uint32_t>(f.x + f.w - 1),
                               static_cast<std::uint32_t>(f.y + f.h - 1)),
                      (Pixel{std::uint8_t(f.rgb), std::uint8_t(f.rgb >> 8),
                             std::uint8_t(f.rgb >> 16)}));
        }
    }
}

// The minor page faults this thread has taken so far.
long faults_here() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST_F(X11ScreenCapture, AFramesPixelsAreMappedBeforeItIsHandedOut) {
    // The frame loop reads each buffer's first picture as it uploads it: a
    // page first touched there is a fault on the frame loop.
    painter_.fill(0, 0, 1920, 1080, 0x000000);
    const auto left = open("LEFT");
    std::vector<CapturedFrame> held;
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(fmt::format("frame {}", i));
        auto frame = i == 0 ? left->next_frame().value() : std::optional<CapturedFrame>{};
        if (i > 0) {
            painter_.fill(static_cast<std::int16_t>(100 * i), 100, 50, 50, 0x102030u * i);
            frame = read_after_change(*left);
        }
        ASSERT_TRUE(frame.has_value());
        const auto bytes = frame->bytes();
        const long before = faults_here();
        unsigned sum = 0;
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            sum += bytes[at];
        }
        // A sanitizer's shadow of the pages, an eighth of them, may fault.
        const long pages = static_cast<long>(bytes.size() / 4096);
        EXPECT_LT(faults_here() - before, pages / 4) << sum;
        held.push_back(std::move(*frame));
    }
}

TEST_F(X11ScreenCapture, AStartedOverCapturerGivesTheWholePictureAgainInTheBuffersItHad) {
    painter_.fill(0, 0, 1920, 1080, 0x111111);
    const auto left = open("LEFT");
    // Every buffer of the pool written once.
    for (std::uint32_t i = 0; i < 4; ++i) {
        painter_.fill(static_cast<std::int16_t>(100 * i), 0, 10, 10, 0x222222);
        ASSERT_TRUE(i == 0 ? wait_for_frame(*left).has_value()
                           : read_after_change(*left).has_value());
    }
    ASSERT_NO_FATAL_FAILURE(expect_still(*left));
    // A paint while nobody reads, as when a kept capture waits for a screen.
    painter_.fill(500, 500, 50, 50, 0x405060);

    const long before = faults_here();
    ASSERT_TRUE(left->start_over());
    const auto whole = left->next_frame().value();
    const long faults = faults_here() - before;
    ASSERT_TRUE(whole.has_value()) << "a still monitor's picture comes again";
    EXPECT_EQ(whole->changed_area(), std::nullopt) << "and whole";
    EXPECT_EQ(pixel_at(*whole, 549, 549), (Pixel{0x60, 0x50, 0x40}));
    EXPECT_EQ(pixel_at(*whole, 1919, 1079), (Pixel{0x11, 0x11, 0x11}));
    // New buffers would take a fault a page here; a sanitizer's shadow of
    // the pages, an eighth of them, may fault.
    EXPECT_LT(faults, static_cast<long>(whole->bytes().size() / 4096 / 4));
    ASSERT_NO_FATAL_FAILURE(expect_still(*left));
}

TEST_F(X11ScreenCapture, EveryFrameIsTheWholePictureThoughReadsTakeOnlyWhatChanged) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> max_height;
        std::uint32_t shrink;
    };
    const Case cases[] = {{"native size", std::nullopt, 1}, {"scaled", 540u, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        painter_.fill(0, 0, 1920, 1080, 0x000000);
        const auto left = open("LEFT", true, c.max_height);
        // Frames held a while, as the slot and the texture hold them, so
        // that reads go round the pool's buffers.
        std::deque<CapturedFrame> held;
        held.push_back(std::move(*left->next_frame().value()));
        const auto colour = [](int i) { return 0x203040u + static_cast<std::uint32_t>(i) * 0x0A0A0A; };
        for (int i = 0; i < 12; ++i) {
            const auto y = static_cast<std::int16_t>(100 + i * 80);
            painter_.fill(static_cast<std::int16_t>(50 + i * 100), y, 60, 40, colour(i));
            auto frame = read_after_change(*left);
            ASSERT_TRUE(frame.has_value()) << "paint " << i;
            for (int j = 0; j <= i; ++j) {
                const auto rgb = colour(j);
                EXPECT_EQ(pixel_at(*frame, static_cast<std::uint32_t>(80 + j * 100) / c.shrink,
                                   static_cast<std::uint32_t>(120 + j * 80) / c.shrink),
                          (Pixel{std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16)}))
                    << "paint " << j << " in the frame after paint " << i;
            }
            held.push_back(std::move(*frame));
            if (held.size() > 3) {
                held.pop_front();
            }
        }
    }
}

TEST_F(X11ScreenCapture, APaintUnderAStillCursorLeavesItDrawnOnce) {
    // The same white again in the cursor's upper rows: the picture must not
    // change, the cursor neither lost nor drawn twice there, whether the
    // read takes whole rows, columns cutting through the cursor, or columns
    // beside it.
    struct Case {
        const char* name;
        std::int16_t x;
        std::uint16_t width;
    };
    const Case cases[] = {
        {"whole rows", 0, 1920}, {"through the cursor", 303, 6}, {"beside it", 1000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        painter_.fill(0, 0, 1920, 1080, 0xFFFFFF);
        ASSERT_TRUE(pointer_->move_to(300, 300).has_value());
        const auto left = open("LEFT", true);
        const auto before = left->next_frame().value();
        ASSERT_TRUE(before.has_value());
        painter_.fill(c.x, 290, c.width, 15, 0xFFFFFF);
        const auto after = read_after_change(*left);
        ASSERT_TRUE(after.has_value());
        for (std::uint32_t y = 280; y < 340; ++y) {
            for (std::uint32_t x = 280; x < 340; ++x) {
                ASSERT_EQ(pixel_at(*after, x, y), pixel_at(*before, x, y)) << x << ", " << y;
            }
        }
    }
}

TEST_F(X11ScreenCapture, AMovedCursorIsDrawnOnlyWhereItIsInEveryBuffer) {
    // With a paint far from it, the pointer is asked for with the picture;
    // alone, over a still monitor, too, as the cursor stands on it.
    for (const bool with_paint : {true, false}) {
        SCOPED_TRACE(with_paint ? "with a paint" : "alone");
        painter_.fill(0, 0, 1920, 1080, 0xFFFFFF);
        ASSERT_TRUE(pointer_->move_to(200, 300).has_value());
        const auto left = open("LEFT", true);
        ASSERT_TRUE(left->next_frame().value().has_value());
        const auto cursor_pixels = [](const CapturedFrame& frame, std::uint32_t x) {
            int drawn = 0;
            for (std::uint32_t y = 280; y < 340; ++y) {
                for (std::uint32_t column = x - 20; column < x + 40; ++column) {
                    drawn += pixel_at(frame, column, y) != Pixel{255, 255, 255} ? 1 : 0;
                }
            }
            return drawn;
        };
        // Frames held as the slot and the texture hold them, so that reads
        // go round the pool's buffers.
        std::deque<CapturedFrame> held;
        for (int i = 1; i <= 8; ++i) {
            const auto x = static_cast<std::uint32_t>(200 + i * 150);
            ASSERT_TRUE(pointer_->move_to(static_cast<int>(x), 300).has_value());
            const auto colour = 0x102030u + static_cast<std::uint32_t>(i) * 0x101010u;
            const Pixel painted = with_paint
                                      ? Pixel{std::uint8_t(colour), std::uint8_t(colour >> 8),
                                              std::uint8_t(colour >> 16)}
                                      : Pixel{255, 255, 255};
            if (with_paint) {
                painter_.fill(1500, 900, 20, 20, colour);
            }
            const auto shown = [&](const CapturedFrame& frame) {
                return pixel_at(frame, 1510, 910) == painted && cursor_pixels(frame, x) > 0;
            };
            std::optional<CapturedFrame> frame;
            for (int reads = 0; reads < 10 && !(frame && shown(*frame)); ++reads) {
                frame = wait_for_frame(*left);
                ASSERT_TRUE(frame.has_value()) << "move " << i;
            }
            ASSERT_TRUE(shown(*frame)) << "move " << i;
            for (int j = 0; j < i; ++j) {
                EXPECT_EQ(cursor_pixels(*frame, static_cast<std::uint32_t>(200 + j * 150)), 0)
                    << "the cursor of move " << j << " is left in the frame after move " << i;
            }
            held.push_back(std::move(*frame));
            if (held.size() > 3) {
                held.pop_front();
            }
        }
    }
}

// Reads as the capture thread does: after a read that brought nothing, a
// wait for a change, or a short pause when the capturer cannot wait.
std::optional<CapturedFrame> read_or_wait(Capturer& capturer, std::chrono::milliseconds limit) {
    auto frame = capturer.next_frame();
    EXPECT_TRUE(frame.has_value()) << frame.error().message;
    if (!frame || *frame) {
        return frame ? std::move(*frame) : std::nullopt;
    }
    if (!capturer.wait_for_change(limit)) {
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST_F(X11ScreenCapture, AStillMonitorIsWaitedForAndAPaintEndsTheWait) {
    painter_.fill(0, 0, 1920, 1080, 0x222222);
    const auto left = open("LEFT");
    ASSERT_TRUE(wait_for_frame(*left).has_value());

    // A second of a still monitor: a few reads, where pausing 10 ms between
    // reads would make a hundred.
    int reads = 0;
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < 1s; ++reads) {
        ASSERT_FALSE(read_or_wait(*left, 250ms).has_value()) << "read " << reads;
    }
    EXPECT_LE(reads, 15);

    // Waits far longer than the pauses between paints, each ended by the
    // paint's damage.
    for (const std::uint32_t colour : {0x00FF00u, 0x0000FFu, 0xFF0000u}) {
        std::chrono::steady_clock::time_point painted;
        std::thread paint([&] {
            std::this_thread::sleep_for(150ms);
            painted = std::chrono::steady_clock::now();
            painter_.fill(0, 0, 100, 100, colour);
        });
        std::optional<CapturedFrame> frame;
        for (int i = 0; i < 100 && !frame; ++i) {
            frame = read_or_wait(*left, 5s);
        }
        const auto seen = std::chrono::steady_clock::now();
        paint.join();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(pixel_at(*frame, 50, 50),
                  (Pixel{std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour >> 16)}));
        EXPECT_LT(seen - painted, 300ms) << "the wait outlasted the change";
    }
}

// The check of the monitor's geometry, once a second, goes out with a read;
// the wait after that read takes its reply and still waits, so a paint then
// is read as it comes, not at the end of a period.
TEST_F(X11ScreenCapture, AWaitGoesOnThroughTheMonitorCheck) {
    painter_.fill(0, 0, 1920, 1080, 0x222222);
    const auto left = open("LEFT");
    ASSERT_TRUE(wait_for_frame(*left).has_value());
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < 2500ms;) {
        const auto frame = left->next_frame();
        ASSERT_TRUE(frame.has_value()) << frame.error().message;
        ASSERT_FALSE(frame->has_value());
        ASSERT_TRUE(left->wait_for_change(100ms)) << "a wait declined";
    }
}

TEST_F(X11ScreenCapture, ScalesDownToTheHeightLimitKeepingTheAspect) {
    painter_.fill(0, 0, 1920, 1080, 0x204080);
    const auto left = open("LEFT", false, 540u);
    const auto frame = left->next_frame().value();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((std::pair{frame->width(), frame->height()}), (std::pair{960u, 540u}));
    EXPECT_EQ(frame->bytes().size(), 960u * 540u * 4u);
    EXPECT_EQ(pixel_at(*frame, 480, 270), (Pixel{0x80, 0x40, 0x20}));
}

TEST_F(X11ScreenCapture, MovesThePointerForEveryClientAndDrawsTheCursorThere) {
    painter_.fill(0, 0, 1920, 1080, 0xFFFFFF);
    EXPECT_EQ(pointer_->virtual_desktop_origin(), (DesktopPoint{0, 0}));
    ASSERT_TRUE(pointer_->move_to(100, 200).has_value());
    EXPECT_EQ(painter_.pointer(), (std::pair{100, 200}));

    const auto with_cursor = open("LEFT", true);
    const auto without_cursor = open("LEFT", false);
    const auto drawn = with_cursor->next_frame().value();
    const auto plain = without_cursor->next_frame().value();
    ASSERT_TRUE(drawn.has_value() && plain.has_value());
    int changed = 0;
    for (std::uint32_t y = 180; y < 220; ++y) {
        for (std::uint32_t x = 80; x < 120; ++x) {
            EXPECT_EQ(pixel_at(*plain, x, y), (Pixel{255, 255, 255}));
            changed += pixel_at(*drawn, x, y) != Pixel{255, 255, 255} ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 0) << "no cursor near the pointer";

    // A pointer that moves over a still monitor brings a new frame.
    ASSERT_NO_FATAL_FAILURE(expect_still(*with_cursor));
    ASSERT_TRUE(pointer_->move_to(300, 300).has_value());
    const auto moved = wait_for_frame(*with_cursor);
    ASSERT_TRUE(moved.has_value());
    // Its area reaches from where the cursor was to where it is, and no
    // further than the cursor's size around both.
    const auto area = moved->changed_area();
    ASSERT_TRUE(area.has_value());
    EXPECT_LE(area->x, 100u);
    EXPECT_GE(area->x + area->width, 301u);
    EXPECT_LE(area->y, 200u);
    EXPECT_GE(area->y + area->height, 301u);
    EXPECT_LT(area->width, 300u) << "more than the cursor's columns";
}

TEST_F(X11ScreenCapture, RefusesAPointOutsideTheXCoordinateRange) {
    EXPECT_FALSE(pointer_->move_to(40000, 0).has_value());
    EXPECT_FALSE(pointer_->move_to(0, -40000).has_value());
}

// A monitor reaching past the screen's edge, as RandR lets one be defined:
// a read of its whole rows fails, where one of a few columns inside the
// screen would not. A picture after the failed read would lack all that read
// left unread, so none is handed out: every read after it is whole again.
TEST_F(X11ScreenCapture, NoPictureAfterAFailedReadLacksWhatThatReadLeft) {
    painter_.fill(2920, 0, 920, 1080, 0x305070);
    Painter::set_monitor("EDGE", 2920, 1920);
    struct Gone {
        ~Gone() { Painter::set_monitor("EDGE", 0, 0); }
    } gone;
    const auto edge = open("EDGE");
    const auto first = edge->next_frame();
    ASSERT_FALSE(first.has_value()) << "a read of rows past the screen's edge";
    EXPECT_FALSE(first.error().ends_capture()) << first.error().message;
    for (int i = 0; i < 5; ++i) {
        painter_.fill(2930, static_cast<std::int16_t>(10 + i * 30), 20, 20, 0xFFFFFF);
        std::this_thread::sleep_for(20ms);
        const auto next = edge->next_frame();
        if (next && *next) {
            EXPECT_EQ(pixel_at(**next, 500, 500), (Pixel{0x70, 0x50, 0x30})) << "read " << i;
        }
    }
}

TEST_F(X11ScreenCapture, FollowsAMonitorThatShrinksAndEndsWhenItIsGone) {
    const auto right = open("RIGHT");
    ASSERT_TRUE(right->next_frame().value().has_value());

    painter_.set_monitor("RIGHT", 1920, 1000);
    std::optional<CapturedFrame> resized;
    for (int i = 0; i < 300 && !resized; ++i) {
        auto frame = right->next_frame();
        ASSERT_TRUE(frame.has_value()) << frame.error().message;
        if (*frame && (*frame)->width() == 1000) {
            resized = std::move(*frame);
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(resized.has_value()) << "the capture kept the old size";

    painter_.set_monitor("RIGHT", 0, 0);
    std::optional<CaptureError> error;
    for (int i = 0; i < 300 && !error; ++i) {
        if (auto frame = right->next_frame(); !frame) {
            error = frame.error();
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(error.has_value()) << "the capture outlived its monitor";
    EXPECT_EQ(error->kind, CaptureError::Kind::TargetGone) << error->message;
    EXPECT_TRUE(error->ends_capture());
    painter_.set_monitor("RIGHT", 1920, 1920);
}

}  // namespace
}  // namespace platform
