/*
 * Runs the app's start-up in a child process without a display and expects exit code 1 with the
 * message about the driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <engine/app.hpp>
#include <engine/render/default_plugins.hpp>

namespace engine {
namespace {

TEST(RenderPlugin, WithoutAGpuTheProgramEnds) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            App app;
            app.add_plugin(DefaultPlugins{});
        },
        ::testing::ExitedWithCode(1),
        "Unable to find a GPU! Make sure you have installed required drivers!");
}

}  // namespace
}  // namespace engine
