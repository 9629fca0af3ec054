// The GLFW back end's clipboard on a real X server, owned by another client
// or by the back end itself. They fail rather than skip without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <common_skf/line_printer.hpp>
#include <engine/window/glfw_window_backend.hpp>
#include <platform/fake/x11_clipboard_owner.hpp>

namespace engine {
namespace {

using namespace std::chrono_literals;

class GlfwClipboard : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        auto opened = open_glfw_window_backend();
        ASSERT_TRUE(opened.has_value()) << opened.error();
        windows_ = std::move(*opened);
    }

    std::vector<std::string> errors_;
    common_skf::ScopedLineSinks sinks_{
        {}, [this](std::string_view line) { errors_.emplace_back(line); }};
    std::shared_ptr<WindowBackend> windows_;
};

TEST_F(GlfwClipboard, APasteGivesUpOnAStoppedOwnerWithOneLineAndTakesItsTextOnceItAnswers) {
    platform::fake::X11ClipboardOwner owner(platform::fake::ClipboardOffer{"2560x1440"});
    ASSERT_TRUE(owner.owns());
    owner.pause();
    {
        // A read that waits for the owner without a bound ends once it
        // answers, so such a read fails here rather than hangs.
        std::jthread resumes([&](std::stop_token stop) {
            for (const auto until = std::chrono::steady_clock::now() + 5s;
                 !stop.stop_requested() && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(10ms);
            }
            owner.resume();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(windows_->clipboard_text(), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    }
    EXPECT_EQ(errors_, std::vector<std::string>{"Nothing pasted: the clipboard's owner did not "
                                                "hand its text over within 250 ms"});

    EXPECT_EQ(windows_->clipboard_text(), "2560x1440");
    EXPECT_EQ(errors_.size(), 1U);
}

TEST_F(GlfwClipboard, TheProgramsOwnCopyPastesUntilAnotherClientTakesTheClipboard) {
    windows_->set_clipboard_text("1920x1080");
    EXPECT_EQ(windows_->clipboard_text(), "1920x1080");
    {
        platform::fake::X11ClipboardOwner other(platform::fake::ClipboardOffer{"3840x2160"});
        ASSERT_TRUE(other.owns());
        EXPECT_EQ(windows_->clipboard_text(), "3840x2160");
    }
    EXPECT_EQ(errors_, std::vector<std::string>{});
}

}  // namespace
}  // namespace engine
