// Feeds arbitrary stream bytes, cut into reads of varying size, to the XREAL
// One frame buffer. It must only hand out frames that pass the sanity checks
// and must never hold a whole frame's worth of bytes it cannot use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_script.hpp"
#include "xreal_one.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glasses_drivers;
    using fuzzing::check;
    std::span<const std::uint8_t> input(data, size);
    XrealOneFrames frames;
    while (!input.empty()) {
        // The first byte of each piece sets the length of the read after it.
        const std::size_t n = std::min<std::size_t>(input.size() - 1, input[0] * 4U + 1);
        frames.append(input.subspan(1, n));
        input = input.subspan(1 + n);
        while (auto sample = frames.next()) {
            const Vec3& a = sample->accelerometer;
            const Vec3& g = sample->gyroscope;
            check(!xreal_one_sanity_check(g, a).has_value());
            check(std::isfinite(a.x) && std::isfinite(g.x));
        }
        check(frames.buffered() < kXrealOneFrameSize);
    }
    return 0;
}
