// The controller window is drawn every frame, and a dragged window saves
// "app_settings" in every frame it moves. Headless (fake window and
// renderer, real ImGui and fonts), each figure the median of several runs,
// each ratio against its anchor measured in the same run:
// - a frame with every header open against the same window all closed
//   (goal at most 10x, and at most 0.5 ms);
// - a drag frame with its save against Store::save() alone (goal at most 1.3x);
// - the all-open frame with nine screens and glasses against the same App's
//   all-open frame without them (goal at most 3x, 0.5 ms reported).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "bench_figures.hpp"
#include "controller_ui_driver.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using skyloom::test_support::ControllerUiDriver;

constexpr int kRuns = 7;
constexpr int kPerRun = 300;

double median_us(const std::function<void()>& call) {
    return bench::median_us(call, kRuns, kPerRun);
}

using bench::load_average;

void open_all(ControllerUiDriver& ui) {
    // Lower sections first, so the headers above stay in view.
    for (const char* label : {"Input Key Bindings", "Sensitivity", "Instructions",
                              "Global Hotkey Bindings", "👓 Glasses"}) {
        ui.click(label);
    }
    ui.click("ℹ Help");
}

// The display section's screens and the glasses' sections, every header
// open: nine screens, each with its placement.
void open_screens_and_glasses(ControllerUiDriver& ui) {
    ui.reveal_and_click("💻 Display");
    ui.reveal_and_click("💻 Manage Displays");
    for (int k = 1; k <= 9; ++k) {
        ui.reveal_and_click(fmt::format("Monitor {} ({})", k, k));
        ui.reveal_and_click("Position & Rotation", static_cast<std::size_t>(k - 1));
    }
    ui.reveal_and_click("🔄 Calibration");
    ui.reveal_and_click("Calibration Instructions");
}

}  // namespace

int main() {
    ::test_support::TempFolder home;
    ControllerUiDriver closed(home.path());
    closed.frame(3);
    const double closed_us = median_us([&] { closed.frame(); });

    ::test_support::TempFolder open_home;
    ControllerUiDriver open(open_home.path());
    open.frame(3);
    open_all(open);
    open.frame(3);
    const double open_us = median_us([&] { open.frame(); });

    // A drag: the title bar held, the pointer moving one point each frame.
    auto& settings = closed.store<skyloom::AppSettings>();
    const skyloom::DrawnItem first = closed.item("💻 Display");
    glm::vec2 at{first.center().x, first.min.y - 12.0F};
    closed.move_to(at);
    closed.button(true);
    float step = 1.0F;
    int frames = 0;
    int moved = 0;
    const double drag_us = median_us([&] {
        const auto before = settings.value().menu_position;
        at.x += step;
        step = -step;
        closed.windows->push(engine::window_event::CursorMoved{closed.window, glm::dvec2(at)});
        closed.frame();
        ++frames;
        moved += settings.value().menu_position != before ? 1 : 0;
    });
    if (moved != frames) {
        std::fprintf(stderr, "the window moved in %d of %d drag frames\n", moved, frames);
        return 1;
    }
    const double save_us = median_us([&] { (void)settings.save(); });

    // The same App, all open, without and then with the display section's
    // nine screens and the glasses' sections.
    ::test_support::TempFolder panels_home;
    ControllerUiDriver::Options with_screens;
    with_screens.screens = true;
    ControllerUiDriver panels(panels_home.path(), with_screens);
    panels.frame(3);
    open_all(panels);
    panels.frame(3);
    const double without_us = median_us([&] { panels.frame(); });
    panels.show({1, 2, 3, 4, 5, 6, 7, 8, 9});
    panels.app.insert_resource(skyloom::load_glass_state("XREAL Air"));
    panels.frame(3);
    open_screens_and_glasses(panels);
    panels.frame(3);
    const double with_us = median_us([&] { panels.frame(); });

    const double load = load_average();
    fmt::print("frame, window closed: {:.1f} us\n", closed_us);
    fmt::print("frame, every header open: {:.1f} us (goal at most 500)\n", open_us);
    fmt::print("ratio open/closed: {:.2f} (goal at most 10), load average {:.2f}\n",
               open_us / closed_us, load);
    fmt::print(
        "frame, all open with 9 screens and glasses: {:.1f} us (reported against 500), "
        "without them: {:.1f} us\n",
        with_us, without_us);
    fmt::print("ratio with/without: {:.2f} (goal at most 3), load average {:.2f}\n",
               with_us / without_us, load);
    fmt::print("drag frame with its save: {:.1f} us, Store::save() alone: {:.1f} us\n", drag_us,
               save_us);
    fmt::print("ratio drag frame/save: {:.2f} (goal at most 1.3), load average {:.2f}\n",
               drag_us / save_us, load);
    return 0;
}
