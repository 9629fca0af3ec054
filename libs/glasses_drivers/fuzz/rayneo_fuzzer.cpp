// Feeds arbitrary bytes to the RayNeo report parser and the filters, and,
// as scripted reports, to the whole driver.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_script.hpp"
#include "glasses_drivers/factory.hpp"
#include "le_bytes.hpp"
#include "rayneo.hpp"

namespace {

using namespace glasses_drivers;

void filters(std::span<const std::uint8_t> input) {
    AccelerometerFilter accelerometer;
    GyroLowPass gyroscope;
    // Each 20-byte record holds three floats at offsets 0, 4 and 8 and a 64-bit timestamp at 12;
    // 45 bytes give two records and 5 unused bytes. Both filters keep their state from one record
    // to the next.
    for (std::size_t at = 0; at + 20 <= input.size(); at += 20) {
        const Vec3 v{read_f32_le(input, at), read_f32_le(input, at + 4),
                     read_f32_le(input, at + 8)};
        (void)accelerometer.filter(v);
        (void)gyroscope.filter(v, read_u64_le(input, at + 12));
    }
    std::array<std::uint8_t, 64> report{};
    // The true length goes to the parser beside the zero-filled buffer, so short reports are
    // covered too.
    const std::size_t received = std::min(input.size(), report.size());
    std::copy_n(input.begin(), received, report.begin());
    (void)parse_rayneo_report(report, received);
}

void driver(std::span<const std::uint8_t> input) {
    fuzzing::FuzzEnv f;
    auto device = f.api.add_device(fake::hid_info(0x1BBB, 0xAF50, "/dev/rayneo"));
    // Both targets are the same device, so the selector bit has no effect here.
    fuzzing::script_reads(input, *device, *device);
    auto glasses = new_glasses(ArDeviceType::RayNeo, f.env);
    if (!glasses) {
        return;
    }
    // Runs until the driver returns an error; the clock moves 5 ms after each event.
    while ((*glasses)->next_event()) {
        f.clock.advance(std::chrono::milliseconds(5));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::QuietLines quiet;
    const std::span<const std::uint8_t> input(data, size);
    filters(input);
    driver(input);
    return 0;
}
