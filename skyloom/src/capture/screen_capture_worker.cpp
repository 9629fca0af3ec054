#include "capture/screen_capture_worker.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "capture/capture_pacing.hpp"
#include "capture/capture_target.hpp"
#include "capture/texture_pixels.hpp"
#include "common_skf/fps.hpp"
#include "common_skf/line_printer.hpp"

namespace skyloom {

namespace {

using std::chrono::steady_clock;

constexpr auto kRetryPause = std::chrono::milliseconds(10);
// A still display is waited for in spells this long, between two looks at the
// stop flag: a wake-up costs about as much CPU as a frame's read.
constexpr auto kStillWaitLimit = std::chrono::milliseconds(250);

std::unique_ptr<platform::Capturer> start_capture(const ScreenCaptureJob& job,
                                                  platform::ScreenCapture& facility) {
    const auto targets = facility.targets();
    const auto target =
        targets ? find_capture_target(*targets, job.monitor) : std::nullopt;
    if (!target) {
        common_skf::print_line("Monitor not found for screen capture");
        return nullptr;
    }
    const platform::CaptureOptions options{
        target->id, true, capture_height_limit(job.monitor.properties.capture_resolution)};
    auto capturer = facility.open_capturer(options);
    if (!capturer) {
        common_skf::println("Failed to build capturer: {}", capturer.error().message);
        return nullptr;
    }
    common_skf::println("Started screen capture for monitor: {}", job.friendly_name);
    return std::move(*capturer);
}

std::string frame_debug_form(const platform::CapturedFrame& frame) {
    return fmt::format("Frame {{ kind: {}, width: {}, height: {}, bytes: {} }}",
                       platform::pixel_kind_name(frame.kind()), frame.width(), frame.height(),
                       frame.bytes().size());
}

}  // namespace

void screen_capture_worker(ScreenCaptureJob job) {
    auto facility = job.open_capture();
    if (!facility) {
        common_skf::println("Failed to build capturer: {}", facility.error().message);
        return;
    }
    const auto capturer = start_capture(job, **facility);
    if (!capturer) {
        return;
    }
    const steady_clock::duration period =
        std::chrono::duration_cast<steady_clock::duration>(std::chrono::seconds(1)) /
        common_skf::fps_to_int(job.monitor.properties.capture_fps);
    CaptureSchedule schedule(steady_clock::now(), period);
    // Failed reads in a row: a failure that repeats prints once.
    std::uint64_t failures = 0;
    while (!job.stop->load(std::memory_order_relaxed)) {
        std::this_thread::sleep_until(schedule.next_read(steady_clock::now()));
        // The picture asked for now is handed over as soon as it comes.
        const auto asked = steady_clock::now();
        auto frame = capturer->next_frame(schedule.read_deadline(asked));
        if (!frame && !frame.error().fallback.empty()) {
            common_skf::println("Failed to get next frame: {}", frame.error().message);
            common_skf::println("Screen capture falls back to {}", frame.error().fallback);
            continue;
        }
        if (!frame) {
            if (failures++ == 0 || frame.error().ends_capture()) {
                common_skf::println("Failed to get next frame: {}", frame.error().message);
            }
            if (frame.error().ends_capture()) {
                return;
            }
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        if (failures > 0) {
            common_skf::println("Reading frames again after {} failed reads", failures);
            failures = 0;
        }
        if (*frame && !shows_in_texture((*frame)->kind())) {
            common_skf::println("Unhandled Frame {}", frame_debug_form(**frame));
        } else if (*frame) {
            schedule.picture_handed_over(asked);
            job.slot->hand_over(*to_texture_pixels(std::move(**frame)));
        }
        // A change ends a wait at any time: it is read as soon as the
        // schedule lets it.
        if (capturer->wait_for_change(kStillWaitLimit)) {
            continue;
        }
        std::this_thread::sleep_until(schedule.period_end(steady_clock::now()));
    }
    common_skf::println("Stopping screen capture for monitor: {}", job.friendly_name);
}

}  // namespace skyloom
