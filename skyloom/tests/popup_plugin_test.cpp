/*
 * Sends messages to an app with the popup plugin and checks which texts are on screen after each
 * update. The clock is set by hand, so the two seconds a popup lasts become a fixed number of
 * updates for each step length. Popups are read back through popup_texts(), which also checks
 * where each one is placed.
 */
#include "plugins/popup_plugin.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "engine/app.hpp"
#include "engine/render/ui.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using ipc_messages::ServerMessage;
namespace server = ipc_messages::server_message;

std::vector<std::string> popup_texts(engine::App& app) {
    std::vector<std::string> texts;
    for (auto [text, node, popup] :
         engine::Query<const engine::Text&, const engine::Node&, const Popup&>(app.world())) {
        // The popup is held 50 px from the left and bottom edges. The top stays automatic, so the
        // height can follow the text.
        EXPECT_EQ(node.position_type, engine::PositionType::Absolute);
        EXPECT_EQ(node.left, engine::Val::px(50.0F));
        EXPECT_EQ(node.bottom, engine::Val::px(50.0F));
        EXPECT_EQ(node.top, engine::Val::automatic());
        texts.push_back(text.text);
    }
    return texts;
}

TEST(PopupPlugin, PopupsLastTwoSecondsOfFrameTime) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds step;
        std::vector<ServerMessage> messages;
        std::vector<std::string> shown;
        // Counts from 1 at the frame that shows the popup, and that frame's time counts as well:
        // with 500 ms steps, update 4 brings the sum to 2 s. Rows without a popup use 1.
        int gone_after;  ///< updates, the message's frame first
    };
    const Case cases[] = {
        {"half-second frames", 500ms, {server::ShowPopup{"Hello"}}, {"Hello"}, 4},
        // Twenty 0.1 s steps are exactly 2 s in nanoseconds; a float sum falls short.
        {"tenth-second frames", 100ms, {server::ShowPopup{"Hello"}}, {"Hello"}, 20},
        {"empty text", 500ms, {server::ShowPopup{""}}, {""}, 4},
        {"two in one frame vanish together",
         500ms,
         {server::ShowPopup{"one"}, server::ShowPopup{"two"}},
         {"one", "two"},
         4},
        {"other messages create nothing",
         500ms,
         {server::Ping{}, server::Exit{}, server::StartCalibration{}},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common_skf::CapturedLines lines;
        engine::App app;
        app.set_manual_clock(c.step);
        app.add_plugin(PopupPlugin{});
        // One update without messages comes first, so the count does not start on the app's very
        // first frame.
        app.update();
        for (const ServerMessage& m : c.messages) {
            app.send(m);
        }
        app.update();
        EXPECT_EQ(popup_texts(app), c.shown);
        std::vector<std::string> printed;
        for (const std::string& text : c.shown) {
            printed.push_back("Showing popup: " + text);
        }
        // One line per popup, printed in the frame of the message; an empty text still prints the
        // prefix.
        EXPECT_EQ(lines.out(), printed);
        // For 4 this checks updates 2 and 3, and the update after the loop is the one that removes
        // the popup. For 1 neither runs.
        for (int i = 2; i < c.gone_after; ++i) {
            app.update();
            ASSERT_EQ(popup_texts(app), c.shown) << "update " << i;
        }
        if (c.gone_after > 1) {
            app.update();
        }
        EXPECT_TRUE(popup_texts(app).empty());
    }
}

}  // namespace
}  // namespace skyloom
