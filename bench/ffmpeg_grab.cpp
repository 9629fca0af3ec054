#include "ffmpeg_grab.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace bench {

namespace {

using namespace std::chrono_literals;

// How often the reader looks for more progress: a block's clocks are read
// at most this late.
constexpr auto kProgressPoll = 1ms;
constexpr auto kStopLimit = 10s;

/// The frames a progress block says were grabbed: those written, less the
/// copies made to keep the output's rate, with those dropped for it.
std::uint64_t frames_grabbed(std::uint64_t written, std::uint64_t copied, std::uint64_t dropped) {
    return written + dropped - std::min(copied, written + dropped);
}

/// A progress line's value of `key`, when the line is that key's.
std::optional<std::uint64_t> value_of(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) {
        return std::nullopt;
    }
    return std::strtoull(std::string(line.substr(key.size())).c_str(), nullptr, 10);
}

constexpr auto kFirstPoll = 10ms;

/// ffmpeg (on PATH) grabbing the display at 60 frames a second: `grab`
/// says what, `input` follows the display's name, `output` says where it
/// goes. Its own messages go nowhere.
Measured<test_support::ChildProcess> spawn_x11grab(std::vector<std::string> grab,
                                                   std::string_view input,
                                                   std::vector<std::string> output) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return failed("ffmpeg has no display to grab");
    }
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel",  "error",
                                  "-f",     "x11grab",  "-framerate", "60"};
    argv.insert(argv.end(), grab.begin(), grab.end());
    argv.insert(argv.end(), {"-i", std::string(display) + std::string(input)});
    argv.insert(argv.end(), output.begin(), output.end());
    auto child = test_support::ChildProcess::spawn(
        {.argv = std::move(argv), .standard_error = platform::StandardError::Discarded});
    if (!child) {
        return failed("ffmpeg cannot be started: " + child.error());
    }
    return std::move(*child);
}

}  // namespace

Measured<std::unique_ptr<FfmpegGrab>> FfmpegGrab::start(pid_t server,
                                                        std::chrono::milliseconds period) {
    return spawn_x11grab(
               {"-draw_mouse", "1", "-video_size", "1920x1080"}, "+0,0",
               {"-progress", "pipe:1", "-stats_period",
                std::to_string(std::chrono::duration<double>(period).count()), "-f", "null", "-"})
        .map([&](test_support::ChildProcess child) {
            return std::unique_ptr<FfmpegGrab>(new FfmpegGrab(std::move(child), server));
        });
}

FfmpegGrab::FfmpegGrab(test_support::ChildProcess child, pid_t server)
    : child_(std::move(child)), pid_(child_.pid()), reader_([this, server] { read(server); }) {}

FfmpegGrab::~FfmpegGrab() {
    child_.signal(SIGINT);
    child_.wait_for_exit(kStopLimit);
    finished_ = true;
    reader_.join();
}

std::optional<int> FfmpegGrab::ended() { return child_.wait_for_exit(0ms); }

Measured<GrabSample> FfmpegGrab::latest() const {
    const std::lock_guard lock(mutex_);
    if (failure_) {
        return failed(*failure_);
    }
    if (!latest_) {
        return failed("ffmpeg reported no progress");
    }
    return *latest_;
}

void FfmpegGrab::wait_for_first(std::chrono::steady_clock::duration limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        {
            const std::lock_guard lock(mutex_);
            if (latest_ || failure_) {
                return;
            }
        }
        std::this_thread::sleep_for(kFirstPoll);
    }
}

/// Follows the output file as ffmpeg writes it, a line at a time, until
/// ffmpeg has been stopped.
void FfmpegGrab::read(pid_t server) {
    std::ifstream progress(child_.output_path());
    std::string line;
    std::string partial;
    std::uint64_t written = 0;
    std::uint64_t copied = 0;
    std::uint64_t dropped = 0;
    while (true) {
        if (!std::getline(progress, line) || progress.eof()) {
            // The end of what is written so far: a partial line waits for
            // its rest.
            partial += line;
            if (finished_) {
                return;
            }
            progress.clear();
            std::this_thread::sleep_for(kProgressPoll);
            continue;
        }
        line = std::exchange(partial, {}) + line;
        written = value_of(line, "frame=").value_or(written);
        copied = value_of(line, "dup_frames=").value_or(copied);
        dropped = value_of(line, "drop_frames=").value_or(dropped);
        if (line.starts_with("progress=")) {
            note_block(server, frames_grabbed(written, copied, dropped));
        }
    }
}

void FfmpegGrab::note_block(pid_t server, std::uint64_t frames) {
    const auto at = std::chrono::steady_clock::now();
    const auto process = process_cpu_seconds(pid_, "ffmpeg");
    const auto x_server = server_cpu_seconds(server);
    const std::lock_guard lock(mutex_);
    if (!process || !x_server) {
        failure_ = !process ? process.error() : x_server.error();
        return;
    }
    latest_ = GrabSample{at, *process, *x_server, frames};
}

Measured<std::unique_ptr<FfmpegStampGrab>> FfmpegStampGrab::start(std::uint32_t first) {
    // Each frame is written at once (-flush_packets), as it was grabbed
    // (-fps_mode passthrough: no copies or drops to keep a rate).
    return spawn_x11grab(
               {"-draw_mouse", "0", "-video_size",
                fmt::format("{}x{}", PaintStamp::kWidth, PaintStamp::kHeight), "-grab_x",
                std::to_string(PaintStamp::kLeft), "-grab_y", std::to_string(PaintStamp::kTop)},
               "",
               {"-fps_mode", "passthrough", "-flush_packets", "1", "-f", "rawvideo", "-pix_fmt",
                "bgr0", "pipe:1"})
        .map([first](test_support::ChildProcess child) {
            return std::unique_ptr<FfmpegStampGrab>(new FfmpegStampGrab(std::move(child), first));
        });
}

FfmpegStampGrab::FfmpegStampGrab(test_support::ChildProcess child, std::uint32_t first)
    : child_(std::move(child)), tally_(first), reader_([this] { read(); }) {}

FfmpegStampGrab::~FfmpegStampGrab() {
    child_.signal(SIGINT);
    child_.wait_for_exit(kStopLimit);
    finished_ = true;
    reader_.join();
}

std::optional<int> FfmpegStampGrab::ended() {
    return child_.wait_for_exit(0ms);
}

void FfmpegStampGrab::wait_for_first(std::chrono::steady_clock::duration limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && tally_.counts().frames == 0) {
        std::this_thread::sleep_for(kFirstPoll);
    }
}

/// Follows the output file as ffmpeg writes it, a frame at a time, until
/// ffmpeg has been stopped.
void FfmpegStampGrab::read() {
    constexpr std::size_t row = PaintStamp::kWidth * 4;
    std::ifstream frames(child_.output_path(), std::ios::binary);
    std::vector<char> frame(row * PaintStamp::kHeight);
    std::size_t filled = 0;
    while (true) {
        frames.read(frame.data() + filled, static_cast<std::streamsize>(frame.size() - filled));
        filled += static_cast<std::size_t>(frames.gcount());
        if (filled == frame.size()) {
            tally_.note(read_stamp(reinterpret_cast<const std::uint8_t*>(frame.data()), row));
            filled = 0;
            continue;
        }
        // The end of what is written so far: a partial frame waits for its
        // rest.
        if (finished_) {
            return;
        }
        frames.clear();
        std::this_thread::sleep_for(kProgressPoll);
    }
}

}  // namespace bench
