#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common_skf/line_printer.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"

namespace glasses_drivers::fuzzing {

/// A broken invariant ends the run so libFuzzer keeps the input.
inline void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

/// Turns fuzz input into read scripts: each step is a selector byte (its
/// low bit picks one of two devices), a length byte (0: a time-out, 255: a
/// read error) and that many report bytes.
inline void script_reads(std::span<const std::uint8_t> input, fake::FakeDeviceState& even,
                         fake::FakeDeviceState& odd) {
    std::size_t at = 0;
    while (at + 2 <= input.size()) {
        fake::FakeDeviceState& device = (input[at] & 1) != 0 ? odd : even;
        const std::size_t length = input[at + 1];
        at += 2;
        if (length == 0) {
            device.push_timeout();
        } else if (length == 255) {
            device.push_error("fuzzed failure");
        } else {
            const std::size_t n = std::min(length, input.size() - at);
            device.push_report(fake::Bytes(input.begin() + static_cast<std::ptrdiff_t>(at),
                                           input.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
    }
}

/// The fake environment with time-outs moving the clock, so drivers that
/// wait on them run in no real time.
struct FuzzEnv : fake::DriverEnv {
    FuzzEnv() { api.attach_clock(&clock); }
};

/// Drivers print diagnostics for every bad report; fuzzing only slows down
/// on them.
struct QuietLines {
    common_skf::ScopedLineSinks sinks{[](std::string_view) {}, [](std::string_view) {}};
};

}  // namespace glasses_drivers::fuzzing
