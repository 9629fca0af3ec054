/*
 * Feeds head orientations to a mouse handler and checks the relative pointer moves that come out.
 * The handler keeps the previous sample, turns the rotation since then into pixels through the
 * sensitivity, and passes the step to a pointer simulator that it owns. Most tests plug in a fake
 * simulator that records its moves; the last one plugs in a simulator whose destructor blocks, to
 * show that release does not wait for it.
 */
#include "api/ar_bridge_handlers/mouse_event_handler.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_pointer_control.hpp"

namespace luskoxr_native {
namespace {

using ar_bridge::Quat;
using ar_bridge::rotation_x;
using ar_bridge::rotation_y;
using ar_bridge::rotation_z;
using platform::DesktopPoint;
using platform::fake::FakePointerControl;

/// Bit for bit, so a stored NaN sample compares.
std::array<std::uint32_t, 4> bits(const Quat& q) {
    return std::bit_cast<std::array<std::uint32_t, 4>>(q);
}

// Negating all four components gives the same orientation, which the handler must not take for a
// movement.
Quat negated(const Quat& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

/// A handler over a fake simulator the test can still read.
struct Fixture {
    // The handler is created in the body, not in an initializer list: fake is declared after it,
    // so its nullptr initializer would otherwise run later and wipe the pointer stored by the
    // factory. The handler owns the simulator, so fake is valid only until the handler releases
    // it.
    explicit Fixture(float sensitivity) {
        handler = create_mouse_event_handler(sensitivity, [this] {
            auto made = std::make_unique<FakePointerControl>();
            fake = made.get();
            return tl::expected<std::unique_ptr<platform::PointerControl>,
                                platform::PlatformError>(std::move(made));
        });
    }
    std::optional<MouseEventHandler> handler;
    FakePointerControl* fake = nullptr;
};

TEST(HeadMouse, EachSampleMovesByTheRotationSinceThePreviousOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Quat q = rotation_y(0.3F) * rotation_x(-0.2F);
    struct Case {
        const char* what;
        std::optional<Quat> previous;
        Quat current;
        float sensitivity;
        std::vector<DesktopPoint> moves;
    };
    // Pixels are radians times sensitivity, truncated towards zero: 0.0125 * 1000 = 12.5 gives 12,
    // and 0.0125 * 40 = 0.5 gives 0. A step of 0, 0 is not sent at all, hence the empty lists.
    // Products beyond the 32-bit range are clamped to its ends, while the axis that did not turn
    // must stay 0 even at infinite sensitivity.
    const Case cases[] = {
        {"the first sample only seeds", std::nullopt, rotation_y(0.5F), 1000.0F, {}},
        {"the same sample again", q, q, 1000.0F, {}},
        {"sensitivity 0", Quat{}, rotation_y(0.5F), 0.0F, {}},
        {"q then -q, the same orientation", q, negated(q), 1000.0F, {}},
        {"0.0125 rad about Y", Quat{}, rotation_y(0.0125F), 1000.0F, {{12, 0}}},
        {"half a pixel is dropped", Quat{}, rotation_y(0.0125F), 40.0F, {}},
        {"-0.9 truncates to 0", Quat{}, rotation_y(-0.0009F), 1000.0F, {}},
        {"-1.7 truncates to -1", Quat{}, rotation_y(-0.0017F), 1000.0F, {{-1, 0}}},
        {"about X moves down", Quat{}, rotation_x(0.0125F), 1000.0F, {{0, 12}}},
        {"about Z moves nothing", Quat{}, rotation_z(0.0125F), 1000.0F, {}},
        {"a sign flip takes the shorter arc", rotation_y(0.3F),
         negated(rotation_y(0.3F) * rotation_y(0.0125F)), 1000.0F, {{12, 0}}},
        {"a huge product saturates", Quat{}, rotation_y(0.0125F), 1e30F,
         {{std::numeric_limits<std::int32_t>::max(), 0}}},
        {"a NaN sample moves nothing", Quat{}, Quat{nan, nan, nan, nan}, 1000.0F, {}},
        {"a NaN sensitivity moves nothing", Quat{}, rotation_y(0.0125F), nan, {}},
        {"an infinite sensitivity saturates", Quat{}, rotation_y(-0.0125F),
         std::numeric_limits<float>::infinity(),
         {{std::numeric_limits<std::int32_t>::min(), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.sensitivity);
        ASSERT_TRUE(f.handler.has_value());
        // The previous sample goes through the same function, where as the first one it only seeds
        // and adds no move.
        if (c.previous) {
            head_mouse_step(*f.handler, *c.previous);
        }
        head_mouse_step(*f.handler, c.current);
        EXPECT_EQ(f.fake->relative_moves(), c.moves);
        ASSERT_TRUE(f.handler->previous_orientation.has_value());
        // Each sample is stored exactly as it came, including a NaN one or one with flipped signs.
        EXPECT_EQ(bits(*f.handler->previous_orientation), bits(c.current));
    }
}

// The last step covers 0.0125 rad at 2000, about 25 pixels. Rounding in single precision may leave
// it just below 25, so the expected step is computed with head_mouse_move and only bounded from
// below by 24.
TEST(HeadMouse, ANewSensitivityMeasuresFromTheStoredSample) {
    Fixture f(1000.0F);
    ASSERT_TRUE(f.handler.has_value());
    head_mouse_step(*f.handler, Quat{});
    head_mouse_step(*f.handler, rotation_y(0.0125F));
    set_mouse_sensitivity(*f.handler, 2000.0F);
    head_mouse_step(*f.handler, rotation_y(0.025F));
    const PointerStep expected = head_mouse_move(rotation_y(0.0125F), rotation_y(0.025F), 2000.0F);
    EXPECT_GE(expected.dx, 24);
    EXPECT_EQ(f.fake->relative_moves(),
              (std::vector<DesktopPoint>{{12, 0}, {expected.dx, expected.dy}}));
}

// The fake records a move even when it refuses it, so the list holds both attempts. The refused
// sample is still stored as the previous one: the next step measures 0.0125 rad and gives 12,
// where measuring from the seed would give about 25.
TEST(HeadMouse, AFailedMoveIsDroppedAndTheNextSampleMoves) {
    Fixture f(1000.0F);
    ASSERT_TRUE(f.handler.has_value());
    head_mouse_step(*f.handler, Quat{});
    f.fake->set_failure(platform::PlatformError{"input blocked"});
    head_mouse_step(*f.handler, rotation_y(0.0125F));
    f.fake->set_failure(std::nullopt);
    head_mouse_step(*f.handler, rotation_y(0.0125F) * rotation_y(0.0125F));
    EXPECT_EQ(f.fake->relative_moves(), (std::vector<DesktopPoint>{{12, 0}, {12, 0}}));
}

TEST(HeadMouse, NoHandlerWhenTheSimulatorCannotBeMade) {
    const auto handler = create_mouse_event_handler(1000.0F, [] {
        return tl::expected<std::unique_ptr<platform::PointerControl>, platform::PlatformError>(
            tl::unexpect, platform::PlatformError{"no display"});
    });
    EXPECT_FALSE(handler.has_value());
}

/// Holds its release until the test lets it go.
class SlowToRelease final : public platform::PointerControl {
  public:
    // done is kept by reference, so the promise must outlive this object; the shared future is
    // copied.
    SlowToRelease(std::shared_future<void> go, std::promise<void>& done) : go_(go), done_(done) {}
    ~SlowToRelease() override {
        // Blocks the destroying thread until the test sets go, then reports through done that the
        // release has finished.
        go_.wait();
        done_.set_value();
    }
    platform::DesktopPoint virtual_desktop_origin() override { return {}; }
    tl::expected<void, platform::PlatformError> move_to(std::int32_t, std::int32_t) override {
        return {};
    }
    tl::expected<void, platform::PlatformError> move_by(std::int32_t, std::int32_t) override {
        return {};
    }

  private:
    std::shared_future<void> go_;
    std::promise<void>& done_;
};

// If the release destroyed the simulator on the calling thread, this test would hang, because go
// is set only after release_simulator has returned. Both promises are declared before the handler
// so that they outlive it.
TEST(HeadMouse, ReleaseReturnsBeforeItsThreadHasReleasedTheSimulator) {
    std::promise<void> go;
    std::promise<void> done;
    auto released = done.get_future();
    auto handler = create_mouse_event_handler(1000.0F, [&] {
        // get_future may be called once per promise, so this factory works for a single call.
        return tl::expected<std::unique_ptr<platform::PointerControl>, platform::PlatformError>(
            std::make_unique<SlowToRelease>(go.get_future().share(), done));
    });
    ASSERT_TRUE(handler.has_value());
    release_simulator(*handler);
    EXPECT_EQ(handler->simulator, nullptr);
    // A wait of zero only polls: the destructor must still be held up at this point.
    EXPECT_EQ(released.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    go.set_value();
    EXPECT_EQ(released.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Once released, a sample only seeds.
    head_mouse_step(*handler, rotation_y(0.5F));
    // This sample has a previous one 0.5 rad away, a step of about 500 pixels, so it checks that
    // the missing simulator is not used.
    head_mouse_step(*handler, Quat{});
}

}  // namespace
}  // namespace luskoxr_native
