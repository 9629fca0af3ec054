// The controller window is drawn every frame, and a dragged window saves
// "app_settings" in every frame it moves. Headless (fake window and
// renderer, real ImGui and fonts). Each ratio's two sides take turns, run
// by run, timed on this thread's CPU clock (so other processes' load does
// not count), and the ratio is the median of the runs' ratios:
// - a frame with every header open against the same window all closed
//   (goal at most 10x, and at most 0.5 ms);
// - a drag frame with its save against Store::save() alone (goal at most 1.3x);
// - the all-open frame with nine screens and glasses against the same App's
//   all-open frame without them (goal at most 3x, 0.5 ms reported), on a
//   display tall enough that every section is drawn: the program fails when
//   one drawn without the screens is missing with them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <imgui_internal.h>

#include "bench_figures.hpp"
#include "controller_ui_driver.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using skyloom::test_support::ControllerUiDriver;

constexpr int kRuns = 9;
constexpr int kPerRun = 300;
// Tall enough for every section with nine screens open.
constexpr glm::uvec2 kTallDisplay{1920, 8000};

/// Microseconds of this thread's CPU per call over kPerRun calls.
double run_us(const std::function<void()>& call) {
    const double start = bench::this_thread_cpu_seconds();
    for (int i = 0; i < kPerRun; ++i) {
        call();
    }
    return (bench::this_thread_cpu_seconds() - start) * 1e6 / kPerRun;
}

struct Sides {
    double a_us = 0;
    double b_us = 0;
    double ratio = 0;  // median of the runs' a/b
};

/// The two sides in turns, run by run.
Sides interleaved(const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<double> as, bs, ratios;
    for (int run = 0; run < kRuns; ++run) {
        as.push_back(run_us(a));
        bs.push_back(run_us(b));
        ratios.push_back(as.back() / bs.back());
    }
    return {bench::median(as), bench::median(bs), bench::median(ratios)};
}

using bench::load_average;

/// The bottom of the lowest item the last frame drew.
float lowest_item(ControllerUiDriver& ui) {
    float lowest = 0.0F;
    for (const skyloom::DrawnItem& item : ui.items()) {
        lowest = std::max(lowest, item.max.y);
    }
    return lowest;
}

/// The bottom of the controller window in the GUI that drew last.
float menu_bottom() {
    const ImGuiWindow* menu = ImGui::FindWindowByName("⚙");
    return menu == nullptr ? 0.0F : menu->Pos.y + menu->Size.y;
}

std::set<std::string> labels(ControllerUiDriver& ui) {
    std::set<std::string> out;
    for (const skyloom::DrawnItem& item : ui.items()) {
        out.insert(item.label);
    }
    return out;
}

void open_all(ControllerUiDriver& ui) {
    // Lower sections first, so the headers above stay in view.
    for (const char* label : {"Input Key Bindings", "Sensitivity", "Instructions",
                              "Global Hotkey Bindings", "👓 Glasses"}) {
        ui.click(label);
    }
    ui.click("ℹ Help");
}

// The display section's screens and the glasses' sections, every header
// open: nine screens, each with its placement. On the tall display all is
// in view.
void open_screens_and_glasses(ControllerUiDriver& ui) {
    ui.click("💻 Display");
    ui.click("💻 Manage Displays");
    for (int k = 1; k <= 9; ++k) {
        ui.click(fmt::format("Monitor {} ({})", k, k));
        ui.frame(2);  // the window grows to fit what opened
        ui.click("Position & Rotation", static_cast<std::size_t>(k - 1));
    }
    ui.click("🔄 Calibration");
    ui.click("Calibration Instructions");
}

/// A frame with every header open against the same window all closed.
Sides open_against_closed(ControllerUiDriver& closed) {
    ::test_support::TempFolder open_home;
    ControllerUiDriver open(open_home.path());
    open.frame(3);
    open_all(open);
    open.frame(3);
    return interleaved([&] { open.frame(); }, [&] { closed.frame(); });
}

/// A drag, the title bar held and the pointer moving one point each frame,
/// against the save it makes; nullopt when a frame did not move the window.
std::optional<Sides> drag_against_save(ControllerUiDriver& closed) {
    auto& settings = closed.store<skyloom::AppSettings>();
    const skyloom::DrawnItem first = closed.item("💻 Display");
    glm::vec2 at{first.center().x, first.min.y - 12.0F};
    closed.move_to(at);
    closed.button(true);
    float step = 1.0F;
    int frames = 0;
    int moved = 0;
    const auto drag = [&] {
        const auto before = settings.value().menu_position;
        at.x += step;
        step = -step;
        closed.windows->push(engine::window_event::CursorMoved{closed.window, glm::dvec2(at)});
        closed.frame();
        ++frames;
        moved += settings.value().menu_position != before ? 1 : 0;
    };
    const Sides sides = interleaved(drag, [&] { (void)settings.save(); });
    if (moved != frames) {
        std::fprintf(stderr, "the window moved in %d of %d drag frames\n", moved, frames);
        return std::nullopt;
    }
    return sides;
}

/// An App all open on a display tall enough for every section.
std::unique_ptr<ControllerUiDriver> all_open(const std::filesystem::path& home,
                                             const ControllerUiDriver::Options& options) {
    auto ui = std::make_unique<ControllerUiDriver>(home, options);
    // Once the window is made, as the back end would report its new size.
    ui->frame();
    ui->windows->push(engine::window_event::Resized{ui->window, kTallDisplay});
    ui->frame(3);
    if (ui->app.world().get<engine::Window>(ui->window)->resolution != kTallDisplay) {
        std::fputs("the controller window's display did not take the tall size\n", stderr);
        std::exit(1);
    }
    open_all(*ui);
    ui->frame(3);
    return ui;
}

/// The labels drawn without the screens that are missing with them; the
/// glasses' sections take the line "No glasses connected"'s place.
std::vector<std::string> missing_labels(const std::set<std::string>& without,
                                        const std::set<std::string>& with) {
    std::vector<std::string> missing;
    for (const std::string& label : without) {
        if (!with.contains(label) && label != "No glasses connected") {
            missing.push_back(label);
        }
    }
    for (const char* label : {"Monitor 9 (9)", "Calibration Instructions"}) {
        if (!with.contains(label)) {
            missing.emplace_back(label);
        }
    }
    return missing;
}

struct ScreensFigures {
    Sides sides;  ///< with against without
    std::size_t with_labels = 0;
    std::size_t without_labels = 0;
};

/// Two Apps alike, all open on the tall display, one without and one with
/// the display section's nine screens and the glasses' sections; nullopt
/// when the one with them does not draw all the other draws.
std::optional<ScreensFigures> with_against_without_screens() {
    ControllerUiDriver::Options with_screens;
    with_screens.screens = true;
    ::test_support::TempFolder bare_home;
    ::test_support::TempFolder panels_home;
    const auto bare = all_open(bare_home.path(), with_screens);
    const auto panels = all_open(panels_home.path(), with_screens);
    panels->show({1, 2, 3, 4, 5, 6, 7, 8, 9});
    panels->app.insert_resource(skyloom::load_glass_state("XREAL Air"));
    panels->frame(3);
    open_screens_and_glasses(*panels);
    panels->frame(3);
    const float lowest = lowest_item(*panels);
    const float bottom = menu_bottom();  // of the App that drew last
    if (lowest > bottom) {
        std::fprintf(stderr, "with 9 screens the window ends at %.0f, above its items' %.0f\n",
                     bottom, lowest);
        return std::nullopt;
    }
    const std::set<std::string> without = labels(*bare);
    const std::set<std::string> with = labels(*panels);
    const std::vector<std::string> missing = missing_labels(without, with);
    for (const std::string& label : missing) {
        std::fprintf(stderr, "with 9 screens the frame does not draw \"%s\"\n", label.c_str());
    }
    if (!missing.empty()) {
        return std::nullopt;
    }
    return ScreensFigures{interleaved([&] { panels->frame(); }, [&] { bare->frame(); }),
                          with.size(), without.size()};
}

void report(const Sides& open_closed, const ScreensFigures& screens, const Sides& drag_save) {
    const double load = load_average();
    fmt::print("frame, window closed: {:.1f} us of CPU\n", open_closed.b_us);
    fmt::print("frame, every header open: {:.1f} us of CPU (goal at most 500)\n", open_closed.a_us);
    fmt::print("ratio open/closed: {:.2f} (goal at most 10), load average {:.2f}\n",
               open_closed.ratio, load);
    fmt::print(
        "frame, all open with 9 screens and glasses: {:.1f} us of CPU (reported against 500), "
        "without them: {:.1f} us; {} distinct labels drawn against {}, on a {}-pixel-tall "
        "display\n",
        screens.sides.a_us, screens.sides.b_us, screens.with_labels, screens.without_labels,
        kTallDisplay.y);
    fmt::print("ratio with/without: {:.2f} (goal at most 3), load average {:.2f}\n",
               screens.sides.ratio, load);
    fmt::print("drag frame with its save: {:.1f} us of CPU, Store::save() alone: {:.1f} us\n",
               drag_save.a_us, drag_save.b_us);
    fmt::print("ratio drag frame/save: {:.2f} (goal at most 1.3), load average {:.2f}\n",
               drag_save.ratio, load);
}

}  // namespace

int main() {
    ::test_support::TempFolder home;
    ControllerUiDriver closed(home.path());
    closed.frame(3);
    const Sides open_closed = open_against_closed(closed);
    const auto drag_save = drag_against_save(closed);
    if (!drag_save) {
        return 1;
    }
    const auto screens = with_against_without_screens();
    if (!screens) {
        return 1;
    }
    report(open_closed, *screens, *drag_save);
    return 0;
}
