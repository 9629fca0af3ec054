/*
 * Runs the one-shot systems by hand against a fake desktop and checks what they move, send and
 * print. A test fills monitors_ and spawns screens with screen(), then run() looks up the system
 * of a kind and runs it on the world. The desktop's two position callbacks read and write the same
 * monitors_, so a position that was set is the one read back. No test steps a frame, so the
 * messages of several runs stay in the event queue together.
 */
#include "plugins/one_shot_plugin.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/desktop.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/line_printer.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/transform.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {
namespace {

using testing::ElementsAre;

// The name follows from the id, as in "DISPLAY1" for 1. Both matter, because DisplayPositions is
// keyed by the pair of id and name.
common_skf::RenderingWindow monitor(std::uint32_t id, std::int32_t x = 0) {
    common_skf::RenderingWindow m;
    m.id = id;
    m.name = "DISPLAY" + std::to_string(id);
    m.x = x;
    m.width = 1920;
    m.height = 1080;
    return m;
}

class OneShots : public testing::Test {
  protected:
    OneShots() {
        // The list is returned by value, so a system works on a copy and has to ask again to see
        // positions it has set.
        app_.insert_resource(Desktop{[this] { return monitors_; },
                                     [this](const common_skf::DisplayPositions& p) {
                                         // The request is recorded as it came in, before it is
                                         // applied, so a test can check it even for displays that
                                         // are not in the list.
                                         requests_.push_back(p);
                                         for (auto& m : monitors_) {
                                             // Moves a monitor only if both id and name match an
                                             // entry; the others stay where they are.
                                             if (auto it = p.find({m.id, m.name}); it != p.end()) {
                                                 std::tie(m.x, m.y) = it->second;
                                             }
                                         }
                                         return true;
                                     },
                                     [] { return nullptr; }});
        app_.insert_resource(common_skf::CliArgs{});
        app_.add_event<ipc_messages::ServerMessage>();
        app_.add_plugin(OneShotPlugin{});
    }

    // Spawns a screen in the world only and adds nothing to monitors_. A test that needs the
    // display on the desktop as well must list it there itself.
    void screen(std::uint32_t id, glm::vec3 at) {
        VideoRendererInfo info;
        info.monitor = monitor(id);
        app_.world().spawn(engine::Transform{at}, info);
    }

    void run(OneShotKind kind) {
        // After a call lines_ holds the output of that run alone.
        lines_.clear();
        app_.world().run_system(app_.resource<OneShotSystems>().systems.at(kind));
    }

    engine::App app_;
    std::vector<common_skf::RenderingWindow> monitors_;
    std::vector<common_skf::DisplayPositions> requests_;
    std::vector<std::string> lines_;
    // Declared after lines_, so it is destroyed first and no line can arrive once the vector is
    // gone.
    common_skf::ScopedLineSinks sinks_{[this](std::string_view l) { lines_.emplace_back(l); }, {}};
};

TEST_F(OneShots, RegistersEveryKind) {
    const auto& systems = app_.resource<OneShotSystems>().systems;
    EXPECT_EQ(systems.size(), 3u);
    // Each kind has its own registered system, not one shared by two kinds.
    EXPECT_NE(systems.at(OneShotKind::SyncDisplayPositions), systems.at(OneShotKind::ResetDisplays));
}

TEST_F(OneShots, SyncPutsTwoScreensOfOneRowSideBySide) {
    // The desktop starts the other way round: display 2 lies to the left of display 1, while in
    // the world screen 1 is on the left. Sync has to swap them.
    monitors_ = {monitor(1, 500), monitor(2, -1920)};
    screen(1, {-3.0f, 0.0f, 0.0f});
    // The height differs by 0.05, which still counts as the same row.
    screen(2, {3.0f, 0.05f, 0.0f});
    run(OneShotKind::SyncDisplayPositions);
    ASSERT_EQ(requests_.size(), 1u);
    // The row starts at 0, and the next display begins where the first one ends, at its width of
    // 1920.
    EXPECT_EQ(requests_[0], (common_skf::DisplayPositions{{{1, "DISPLAY1"}, {0, 0}},
                                                          {{2, "DISPLAY2"}, {1920, 0}}}));
    EXPECT_EQ(lines_.at(0), "Syncing display positions");
    EXPECT_EQ(lines_.at(1), "Skyloom positions: [(1, -3.0, 0.0), (2, 3.0, 0.05)]");
    EXPECT_EQ(lines_.at(2), "Grouped into 1 rows: [[(1, -3.0, 0.0), (2, 3.0, 0.05)]]");
    EXPECT_EQ(lines_.at(3), "Syncing display 1 from Skyloom (-3, 0) to display position (0, 0)");
    EXPECT_EQ(lines_.at(4),
              "Syncing display 2 from Skyloom (3, 0.05) to display position (1920, 0)");
    EXPECT_TRUE(lines_.at(5).starts_with("Setting display positions: {"));
    // These positions are read from the desktop after the request, so they show that the new
    // values arrived there.
    EXPECT_THAT(std::vector(lines_.begin() + 6, lines_.end()),
                ElementsAre("Display positions set result: true", "Display position: 1 -> 0, 0",
                            "Display position: 2 -> 1920, 0"));
}

TEST_F(OneShots, SyncNeedsTwoScreensOnTheDesktop) {
    monitors_ = {monitor(1)};
    screen(1, {0.0f, 0.0f, 0.0f});
    // Id 9 has no monitor on the desktop, so it is reported and left out. One screen remains,
    // which is too few, and no request is made.
    screen(9, {6.0f, 0.0f, 0.0f});
    run(OneShotKind::SyncDisplayPositions);
    EXPECT_THAT(lines_, ElementsAre("Syncing display positions",
                                    "Failed to find display for entity: 9",
                                    "Not enoughSkyloom positions to sync"));
    EXPECT_TRUE(requests_.empty());
}

TEST_F(OneShots, ZoomOutMovesTheOnlyCameraBehindTheScreensCentre) {
    const auto camera = app_.world().spawn(engine::Transform{{0, 0, 5}}, engine::Camera{});
    auto camera_at = [&] { return app_.world().get<engine::Transform>(camera)->translation; };

    run(OneShotKind::ZoomOutCamera);  // no screen: the camera stays
    EXPECT_EQ(camera_at(), glm::vec3(0, 0, 5));

    screen(1, {0.0f, 1.0f, 0.0f});
    screen(2, {6.0f, -1.0f, -2.5f});
    run(OneShotKind::ZoomOutCamera);
    EXPECT_THAT(lines_, ElementsAre("Zooming out camera"));
    // The camera goes midway between the screens in x, (0 + 6) / 2 = 3, and in y, (1 - 1) / 2 = 0.
    // Its z of 6.75 lies in front of both screens, at 0 and -2.5.
    EXPECT_EQ(camera_at(), glm::vec3(3.0f, 0.0f, 6.75f));

    app_.world().spawn(engine::Transform{{9, 9, 9}}, engine::Camera{});
    // A third screen this far out shifts the centre, so an unchanged camera shows that the run did
    // nothing and not that it came to the same result.
    screen(3, {30.0f, 0.0f, 0.0f});
    run(OneShotKind::ZoomOutCamera);  // two cameras: neither moves
    EXPECT_EQ(camera_at(), glm::vec3(3.0f, 0.0f, 6.75f));
}

TEST_F(OneShots, ResetLaysTheScreensOutAgainAsAGrid) {
    for (std::uint32_t id = 1; id <= 5; ++id) {
        screen(id, {0.0f, 0.0f, 0.0f});
    }
    run(OneShotKind::ResetDisplays);
    // From here the grid is given, so the second run takes 1 by 5 instead of working it out from
    // the number of screens.
    app_.resource<common_skf::CliArgs>().fixed_row_column = std::pair{1, 5};
    run(OneShotKind::ResetDisplays);
    EXPECT_THAT(lines_, ElementsAre("Resetting displays",
                                    "Resetting displays with 1 rows and 5 columns"));

    const auto& events = app_.resource<engine::Events<ipc_messages::ServerMessage>>();
    ASSERT_EQ(events.size(), 2u);
    const auto& first =
        std::get<ipc_messages::server_message::ActivateFixedDisplaySetup>(events.at(0));
    // The first run had no grid set: five screens get 2 rows and 3 columns, which leaves one of
    // the six cells empty.
    EXPECT_EQ(first.row_column, (std::pair{2, 3}));
    ASSERT_EQ(first.monitors.size(), 5u);
    // The monitors keep the order in which the screens were spawned.
    EXPECT_EQ(first.monitors[4].id, 5u);
}

}  // namespace
}  // namespace skyloom
