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

std::optional<std::uint32_t> height_limit(const ScreenCaptureJob& job) {
    return capture_height_limit(job.monitor.properties.capture_resolution);
}

std::optional<platform::CaptureTarget> job_target(const ScreenCaptureJob& job,
                                                  platform::ScreenCapture& facility) {
    const auto targets = facility.targets();
    return targets ? find_capture_target(*targets, job.monitor) : std::nullopt;
}

/// A capture of the monitor kept as its last screen went, if it still reads
/// the monitor the job names.
std::optional<OpenCapture> take_kept_capture(const ScreenCaptureJob& job) {
    auto kept = job.kept ? job.kept->take(job.monitor, height_limit(job)) : std::nullopt;
    if (kept) {
        const auto target = job_target(job, *kept->facility);
        if (!target || target->id != kept->options.target_id) {
            kept.reset();
        }
    }
    return kept;
}

std::optional<OpenCapture> open_new_capture(const ScreenCaptureJob& job) {
    auto facility = job.open_capture();
    if (!facility) {
        common_skf::println("Failed to build capturer: {}", facility.error().message);
        return std::nullopt;
    }
    const auto target = job_target(job, **facility);
    if (!target) {
        common_skf::print_line("Monitor not found for screen capture");
        return std::nullopt;
    }
    const platform::CaptureOptions options{target->id, true, height_limit(job)};
    auto capturer = (*facility)->open_capturer(options);
    if (!capturer) {
        common_skf::println("Failed to build capturer: {}", capturer.error().message);
        return std::nullopt;
    }
    return OpenCapture{std::move(*facility), std::move(*capturer), options};
}

std::string frame_debug_form(const platform::CapturedFrame& frame) {
    return fmt::format("Frame {{ kind: {}, width: {}, height: {}, bytes: {} }}",
                       platform::pixel_kind_name(frame.kind()), frame.width(), frame.height(),
                       frame.bytes().size());
}

/// Captures until the stop flag is seen (true) or the capture ends (false).
bool capture_until_stopped(const ScreenCaptureJob& job, platform::Capturer& capturer) {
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
        auto frame = capturer.next_frame(schedule.read_deadline(asked));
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
                return false;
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
        if (capturer.wait_for_change(kStillWaitLimit)) {
            continue;
        }
        std::this_thread::sleep_until(schedule.period_end(steady_clock::now()));
    }
    return true;
}

}  // namespace

void screen_capture_worker(ScreenCaptureJob job) {
    auto capture = take_kept_capture(job);
    if (!capture) {
        capture = open_new_capture(job);
    }
    if (!capture) {
        return;
    }
    common_skf::println("Started screen capture for monitor: {}", job.friendly_name);
    const auto ticket = job.kept ? job.kept->running(job.monitor, height_limit(job), job.stop) : 0;
    const bool stopped = capture_until_stopped(job, *capture->capturer);
    if (stopped) {
        common_skf::println("Stopping screen capture for monitor: {}", job.friendly_name);
    }
    if (!job.kept) {
        return;
    }
    if (stopped && capture->capturer->start_over()) {
        // Closed here when no new screen took it.
        capture = job.kept->keep(ticket, std::move(*capture));
    } else {
        job.kept->ended(ticket);
    }
}

}  // namespace skyloom
