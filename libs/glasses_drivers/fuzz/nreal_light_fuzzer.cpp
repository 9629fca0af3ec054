// Feeds arbitrary bytes to the Nreal Light's parsers (MCU packets and their
// events, configuration chunks and text, IMU reports) and, as scripted
// answers of both devices, to the whole driver: opening, events, commands.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_script.hpp"
#include "glasses_drivers/factory.hpp"
#include "nreal_light.hpp"

namespace {

using namespace glasses_drivers;

// Fits input of any length to the fixed size a parser takes: longer input is cut, shorter input is
// filled with zeros. With N = 64, 10 bytes become those 10 and 54 zeros.
template <std::size_t N>
std::array<std::uint8_t, N> padded(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

void parsers(std::span<const std::uint8_t> input) {
    if (auto packet = parse_mcu_packet(padded<kMcuPacketSize>(input))) {
        (void)mcu_packet_event(*packet);
        // A received packet's fields always frame again.
        if (packet->data.size() <= kMcuMaxData &&
            !build_mcu_packet(packet->c0, packet->c1, packet->data)) {
            std::abort();
        }
    }
    (void)nreal_imu_sample(padded<kNrealImuReportSize>(input), NrealBiases{});

    NrealConfigText text;
    // Cuts the input into report-sized pieces, the last one zero-filled, and stops when the
    // collector reports an error or wants no more.
    for (std::size_t at = 0; at < input.size(); at += kNrealImuReportSize) {
        auto more = text.add(padded<kNrealImuReportSize>(input.subspan(at)));
        if (!more || !*more) {
            break;
        }
    }
    // The raw input is searched as well, so the configuration parser is reached even when the
    // input forms no valid chunks.
    for (const auto bytes : {text.bytes(), input}) {
        if (auto config = find_nreal_config(bytes)) {
            (void)read_nreal_biases(*config);
        }
    }
}

void driver(std::span<const std::uint8_t> input) {
    fuzzing::FuzzEnv f;
    auto mcu = f.api.add_device(fake::hid_info(0x0486, 0x573C, "/dev/mcu"));
    auto imu = f.api.add_device(fake::hid_info(0x05A9, 0x0680, "/dev/imu"));
    // Selector bytes with the low bit clear script the MCU device, the others the IMU device.
    fuzzing::script_reads(input, *mcu, *imu);
    auto glasses = new_glasses(ArDeviceType::Nreal, f.env);
    if (!glasses) {
        return;
    }
    // Ends at the first error or after 64 events, so a long script can leave answers for the
    // commands below.
    for (int i = 0; i < 64 && (*glasses)->next_event(); ++i) {
    }
    (void)(*glasses)->serial_number();
    (void)(*glasses)->current_display_mode();
    (void)(*glasses)->change_display_mode(input.empty() ? 0 : input.back() % 6);
    (void)(*glasses)->next_event();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Has to stay alive through both calls, since the sinks are scoped to this object.
    const fuzzing::QuietLines quiet;
    const std::span<const std::uint8_t> input(data, size);
    parsers(input);
    driver(input);
    return 0;
}
