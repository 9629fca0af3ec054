// Feeds arbitrary bytes to the Viture response parser and the sensor
// conversion, and, as scripted answers of both interfaces, to the whole
// driver. Every corrected orientation must be a unit quaternion.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_script.hpp"
#include "glasses_drivers/factory.hpp"
#include "viture.hpp"

namespace {

using namespace glasses_drivers;

void check_unit(const Orientation& q) {
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(std::fabs(n - 1.0F) <= 1e-3F)) {
        std::abort();
    }
}

void parsers(std::span<const std::uint8_t> input) {
    std::array<std::uint8_t, kViturePacketSize> buffer{};
    const std::size_t received = std::min(input.size(), buffer.size());
    std::copy_n(input.begin(), received, buffer.begin());
    for (const std::size_t length : {received, buffer.size()}) {
        const auto response = parse_viture_response(buffer, length, received);
        if (!response) {
            continue;
        }
        if (const auto q = viture_sensor_orientation(response->data)) {
            for (const std::uint16_t product : {0x1011, 0x1019, 0x1131, 0x0000}) {
                check_unit(viture_pitch_corrected(*q, viture_model(product).pitch_half_angle));
            }
        }
    }
}

void driver(std::span<const std::uint8_t> input) {
    fuzzing::FuzzEnv f;
    auto sensor = f.api.add_device(fake::hid_info(0x35CA, 0x1019, "/dev/sensor", 0));
    auto command = f.api.add_device(fake::hid_info(0x35CA, 0x1019, "/dev/command", 1));
    fuzzing::script_reads(input, *sensor, *command);
    auto glasses = new_glasses(ArDeviceType::Viture, f.env);
    if (!glasses) {
        return;
    }
    // The script ends in a read error, which ends the stream.
    while ((*glasses)->next_event()) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::QuietLines quiet;
    const std::span<const std::uint8_t> input(data, size);
    parsers(input);
    driver(input);
    return 0;
}
