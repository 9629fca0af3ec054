// The log output is installed once per process, so this test runs in a
// process of its own.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/log.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"

namespace engine {
namespace {

TEST(LogPlugin, RecordsReachTheConsoleOnlyOnceTheDefaultPluginsAreAdded) {
    // Capturing starts before the first record, so that its absence below means it was dropped,
    // not missed.
    common_skf::CapturedLines lines;
    common_skf::log_info("skyloom", "Starting Skyloom");

    App app;
    DefaultPlugins defaults;
    // A general level, then one for a single target: info passes for the others, but ar_bridge
    // needs at least warn.
    defaults.log.level = "info,ar_bridge=warn";
    // No window and fake backends, so the default plugins run without a display or a GPU.
    defaults.window.primary_window.reset();
    defaults.window.backend = std::make_shared<FakeWindowBackend>();
    defaults.window.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>();
    defaults.render.backend = std::make_shared<FakeRenderBackend>();
    app.add_plugin(defaults);

    common_skf::log_info("skyloom::plugins::monitor_track", "Spawned window");
    common_skf::log_debug("skyloom", "below the level");
    common_skf::log_info("ar_bridge", "below the target's level");
    common_skf::log_warn("ar_bridge", "Glasses gone");
    EXPECT_TRUE(lines.out().empty());
    // The whole list is compared, so it also shows that the record sent before the plugins is not
    // delivered later.
    EXPECT_EQ(lines.err(), (std::vector<std::string>{
                               "INFO skyloom::plugins::monitor_track: Spawned window",
                               "WARN ar_bridge: Glasses gone",
                           }));

    // A second output never replaces the first.
    App again;
    again.add_plugin(LogPlugin{"trace"});
    common_skf::log_debug("skyloom", "still below the level");
    // The notice being last also proves that the debug record after it was dropped, despite
    // "trace".
    EXPECT_EQ(lines.err().back(), "No log output: a logger is already installed");
}

}  // namespace
}  // namespace engine
