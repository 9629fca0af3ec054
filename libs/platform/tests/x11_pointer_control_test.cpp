// The XTest pointer on a real X server (3840x1080, two monitors), read back
// through a second client.

#include "platform/x11/pointer_control.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include <xcb/xcb.h>
#include <gtest/gtest.h>

namespace platform {
namespace {

/// Another client, as the rest of the desktop sees the pointer.
class Observer {
  public:
    Observer() : c_(xcb_connect(nullptr, nullptr)) {
        // The root window is kept because every pointer query is made against it.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Observer() { xcb_disconnect(c_); }
    // The destructor closes the connection, so a copy would close it a second time.
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    DesktopPoint pointer() const {
        // xcb hands out replies allocated with malloc, which the caller must release with free.
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply{
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr), &std::free};
        // No point of the screen is (-1, -1), so a failed query cannot pass for an expected
        // position.
        return reply ? DesktopPoint{reply->root_x, reply->root_y} : DesktopPoint{-1, -1};
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

class X11PointerControl : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        ASSERT_TRUE(observer_.connected());
        auto opened = x11::open_pointer_control();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pointer_ = std::move(*opened);
    }

    Observer observer_;
    std::unique_ptr<PointerControl> pointer_;
};

TEST_F(X11PointerControl, RelativeMovesAddToWhereThePointerIs) {
    ASSERT_TRUE(pointer_->move_to(100, 100).has_value());
    ASSERT_TRUE(pointer_->move_by(12, 0).has_value());
    // Read at once through another connection, so a move must have taken effect on the server when
    // its call returns. The steps add up: 100 + 12 = 112, then 112 - 2 = 110 and 100 + 7 = 107.
    EXPECT_EQ(observer_.pointer(), (DesktopPoint{112, 100}));
    ASSERT_TRUE(pointer_->move_by(-2, 7).has_value());
    EXPECT_EQ(observer_.pointer(), (DesktopPoint{110, 107}));
}

TEST_F(X11PointerControl, RelativeMovesStopAtTheDesktopsEdges) {
    struct Case {
        DesktopPoint from;
        DesktopPoint by;
        DesktopPoint to;
    };
    // 3830 + 100 = 3930 ends at 3839, the last column. The rows with the largest and smallest
    // 32-bit values have sums that a 32-bit integer cannot hold, and they must still end at the
    // edge.
    const Case cases[] = {
        {{3830, 10}, {100, 0}, {3839, 10}},
        {{10, 10}, {-100, -100}, {0, 0}},
        {{10, 1070}, {0, 2147483647}, {10, 1079}},
        {{3839, 1079}, {2147483647, 2147483647}, {3839, 1079}},
        {{0, 0}, {-2147483647 - 1, -2147483647 - 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x << ", " << c.by.y);
        ASSERT_TRUE(pointer_->move_to(c.from.x, c.from.y).has_value());
        ASSERT_TRUE(pointer_->move_by(c.by.x, c.by.y).has_value());
        EXPECT_EQ(observer_.pointer(), c.to);
    }
}

TEST(X11PointerControlOpen, FailsWithoutADisplay) {
    // DISPLAY is removed in a child process, so the environment of the other tests stays as it
    // was.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::unsetenv("DISPLAY");
        // The exit code turns the result round: 0 when opening failed, as expected. _exit skips
        // the exit handlers and buffered output inherited from the parent.
        _exit(x11::open_pointer_control().has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this comes before reading it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened without a display";
}

}  // namespace
}  // namespace platform
