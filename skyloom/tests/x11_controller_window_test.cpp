// The controller window in the workspace started as tools/demo starts it on
// the fixture (LEFT shown as a screen on RIGHT), driven by xdotool and
// photographed with import: its title bar, a drag remembered across runs,
// and a click on it over the screen that leaves the desktop pointer alone.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common_skf/json_codec.hpp"
#include "controller_ui_driver.hpp"
#include "settings/app_settings.hpp"
#include "started_program.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using desktop::is_clear;
using desktop::kRightX;
using desktop::right_pixel;
using desktop::text;
using desktop::xdotool;

std::filesystem::path app_settings_file(const std::filesystem::path& folder) {
    return folder / "lusko_xr" / "storage" / "app_settings.json";
}

std::optional<AppSettings> read_settings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto read = common_skf::from_json<AppSettings>(json);
    return read ? std::optional(*read) : std::nullopt;
}

TEST(ControllerWindowOnX11, ItsTitleBarIsDrawnAndADragIsRememberedAcrossRuns) {
    ::test_support::TempFolder keep;
    const std::filesystem::path saved = keep.path() / "app_settings.json";
    {
        StartedProgram first;
        ASSERT_NO_FATAL_FAILURE(start_as_demo(first, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
        EXPECT_FALSE(is_clear(right_pixel(130, 58))) << text(right_pixel(130, 58));
        xdotool(
            fmt::format("mousemove {} 58 mousedown 1 sleep 0.3 mousemove_relative -- 50 50 "
                        "sleep 0.3 mousemove_relative -- 50 50 sleep 0.3 mouseup 1",
                        kRightX + 130));
        std::this_thread::sleep_for(500ms);
        const auto settings = read_settings(app_settings_file(first.folder()));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->menu_position, std::make_pair(150.0F, 150.0F));
        std::filesystem::copy_file(app_settings_file(first.folder()), saved);
    }
    // The second run on the same settings, once the first is gone.
    StartedProgram second;
    std::filesystem::create_directories(app_settings_file(second.folder()).parent_path());
    std::filesystem::copy_file(saved, app_settings_file(second.folder()));
    ASSERT_NO_FATAL_FAILURE(start_as_demo(second, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
    EXPECT_FALSE(is_clear(right_pixel(230, 158))) << text(right_pixel(230, 158));
    EXPECT_TRUE(is_clear(right_pixel(130, 58))) << text(right_pixel(130, 58));
}

TEST(ControllerWindowOnX11, AClickOnItOverTheScreenLeavesThePointer) {
    // Where the window's header lies, from the headless driver (same fonts,
    // size and corner).
    glm::vec2 on_header{0.0F};
    float window_right = 0.0F;
    {
        ::test_support::TempFolder home;
        test_support::ControllerUiDriver ui(home.path());
        ui.frame(3);
        const DrawnItem header = ui.item("Global Hotkey Bindings");
        on_header = {header.max.x - 10.0F, header.center().y};
        window_right = header.max.x + 8.0F;
    }
    StartedProgram run;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(run, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
    const int x = static_cast<int>(on_header.x);
    const int y = static_cast<int>(on_header.y);
    // The screen reaches right of the window on that row and below it in that
    // column, so it lies behind the point.
    ASSERT_FALSE(is_clear(right_pixel(static_cast<int>(window_right) + 20, y)))
        << text(right_pixel(static_cast<int>(window_right) + 20, y));
    ASSERT_FALSE(is_clear(right_pixel(x, 700))) << text(right_pixel(x, 700));
    xdotool(fmt::format("mousemove {} {} click 1", kRightX + x, y));
    std::this_thread::sleep_for(500ms);
    const auto at = desktop::pointer_location();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, kRightX + x);
    EXPECT_EQ(at->y, y);
}

TEST(ControllerWindowOnX11, ClicksOpenTheDisplaySectionAndCopySendsLeftsRecord) {
    // Where the items lie, from the headless driver with one screen.
    std::vector<glm::vec2> clicks;
    glm::vec2 below_window{0.0F};
    {
        ::test_support::TempFolder home;
        test_support::ControllerUiDriver::Options options;
        options.screens = true;
        test_support::ControllerUiDriver ui(home.path(), options);
        ui.show({1});
        ui.frame(3);
        below_window = {100.0F, ui.item("🚪 Exit").max.y + 40.0F};
        for (const char* label : {"💻 Display", "💻 Manage Displays", "Monitor 1 (1)", "Copy"}) {
            clicks.push_back(ui.item(label).center());
            ui.click(label);
            ui.frame(3);
        }
    }
    StartedProgram run;
    std::optional<ServerEnd> server;
    ASSERT_NO_FATAL_FAILURE(
        start_as_demo_with_link(run, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM, server));
    const int below_x = static_cast<int>(below_window.x);
    const int below_y = static_cast<int>(below_window.y);
    ASSERT_TRUE(is_clear(right_pixel(below_x, below_y))) << text(right_pixel(below_x, below_y));
    for (const glm::vec2 at : clicks) {
        xdotool(fmt::format("mousemove {} {} mousedown 1 sleep 0.2 mouseup 1 sleep 0.5",
                            kRightX + static_cast<int>(at.x), static_cast<int>(at.y)));
    }
    std::optional<std::string> copy;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!copy && std::chrono::steady_clock::now() < until) {
        if (auto message = server->next(200ms); message && message->starts_with("CopyDisplay")) {
            copy = message;
        }
    }
    ASSERT_TRUE(copy) << run.output();
    EXPECT_NE(copy->find("name: \"LEFT\""), std::string::npos) << *copy;
    EXPECT_FALSE(is_clear(right_pixel(below_x, below_y))) << "the window did not grow";
}

}  // namespace
}  // namespace skyloom
