#pragma once

// The workspace's frame loop with three screens whose desktop changes every
// frame: a painter process repainting all of LEFT 60 times a second, and the
// screen view showing LEFT three times side by side, as a saved setup places
// them (three capture threads). For the benchmarks that measure something
// else of the frame loop while its screens change.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "capture/desktop.hpp"
#include "capture/screen_layout.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "ipc_messages/server_message.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"

namespace bench {

/// Another client, in a process of its own so its CPU counts for no side,
/// filling all of LEFT with a new colour 60 times a second.
class LeftPainter {
  public:
    LeftPainter() : pid_(fork()) {
        if (pid_ == 0) {
            paint();
        }
    }
    ~LeftPainter() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    LeftPainter(const LeftPainter&) = delete;
    LeftPainter& operator=(const LeftPainter&) = delete;

    bool started() const { return pid_ > 0; }

  private:
    [[noreturn]] static void paint() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) {
            _exit(1);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        std::uint32_t colour = 0;
        auto next = std::chrono::steady_clock::now();
        while (true) {
            colour = (colour + 0x010203) & 0xFFFFFF;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t rect{0, 0, 1920, 1080};
            xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
    }

    pid_t pid_;
};

// The three screens stand this far apart.
constexpr float kScreenSpacing = 6.2f;

/// Adds the screen view (with the records it reads, the fixture's monitors
/// kept where they are) to an App that has the default plugins and the
/// ServerMessage events.
inline void add_screen_view(engine::App& app) {
    app.insert_resource(skyloom::AppState{})
        .insert_resource(common_skf::CliArgs{})
        .insert_resource(skyloom::Desktop{[] { return common_skf::get_rendering_windows(); },
                                          [](const common_skf::DisplayPositions&) { return true; },
                                          [] { return nullptr; }})
        .add_event<skyloom::AppEvents>();
    app.add_plugin(skyloom::OneShotPlugin{}).add_plugin(skyloom::ScreenViewPlugin{});
}

/// Three screens of LEFT side by side, as a saved setup places them; their
/// renderers once made (after the next frame), none when LEFT is missing.
inline std::vector<skyloom::VideoRenderer> show_left_three_times(engine::App& app) {
    std::optional<common_skf::RenderingWindow> left;
    for (const auto& m : common_skf::get_rendering_windows()) {
        if (m.name == "LEFT") {
            left = m;
        }
    }
    if (!left) {
        return {};
    }
    skyloom::AppEvents setup{"bench", {}, {*left, *left, *left}};
    for (int i = 0; i < 3; ++i) {
        common_skf::Transform place;
        place.translation = {kScreenSpacing * static_cast<float>(i), 0.0f, 0.0f};
        const glm::quat& r = skyloom::kScreenBaseRotation;
        place.rotation = {r.x, r.y, r.z, r.w};
        setup.transforms.push_back(place);
    }
    app.send(std::move(setup));
    app.update();
    std::vector<skyloom::VideoRenderer> renderers;
    for (const auto& renderer : engine::Query<const skyloom::VideoRenderer&>(app.world())) {
        renderers.push_back(renderer);
    }
    return renderers;
}

/// Frames the capture threads have handed over, all screens together.
inline std::uint64_t frames_put(const std::vector<skyloom::VideoRenderer>& renderers) {
    std::uint64_t total = 0;
    for (const auto& r : renderers) {
        total += r.frame_slot->frames_put();
    }
    return total;
}

}  // namespace bench
