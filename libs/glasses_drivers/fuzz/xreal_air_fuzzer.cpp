// Feeds arbitrary bytes to the XREAL Air packet readers and, as scripted
// answers of both HID interfaces, to the whole driver: opening, events,
// serial number and display mode must end without a crash or a hang
// whatever the glasses answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common_skf/line_printer.hpp"
#include "fuzz_script.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "imu_device.hpp"
#include "mcu_packet.hpp"
#include "platform/fake/fake_clock.hpp"

namespace {

using glasses_drivers::fuzzing::check;

void parse_alone(std::span<const std::uint8_t> bytes) {
    using namespace glasses_drivers;
    if (auto packet = parse_xreal_mcu_packet(bytes)) {
        check(packet->data.size() <= kXrealMcuMaxData);
        const auto again = build_xreal_mcu_packet(packet->command, packet->data);
        check(parse_xreal_mcu_packet(again) == packet);
    }
    if (auto payload = xreal_imu_answer_payload(bytes)) {
        check(payload->size() <= 56);
    }
    (void)parse_xreal_imu_report(bytes, XrealImuBiases{});
    if (auto config = parse_xreal_imu_config(bytes)) {
        (void)xreal_imu_biases_from_config(*config);
    }
}

// Each piece: a selector byte (low bit: which interface; next bits: a
// time-out or an error instead of a report), a length byte, the report.
void drive(std::span<const std::uint8_t> input) {
    const std::size_t seed = input.size();
    using namespace glasses_drivers;
    fake::FakeHidApi api;
    auto controller = api.add_device(fake::hid_info(0x3318, 0x0432, "/dev/ctl", 4));
    auto sensor = api.add_device(fake::hid_info(0x3318, 0x0432, "/dev/imu", 3));
    while (input.size() >= 2) {
        const std::uint8_t selector = input[0];
        const std::size_t n = std::min<std::size_t>(input.size() - 2, input[1]);
        auto& device = (selector & 1) != 0 ? *controller : *sensor;
        switch ((selector >> 1) & 7) {
            case 0:
                device.push_timeout();
                break;
            case 1:
                device.push_error("fuzzed failure");
                break;
            default: {
                const auto report = input.subspan(2, n);
                device.push_report({report.begin(), report.end()});
            }
        }
        input = input.subspan(2 + n);
    }
    HidContext hid(api);
    fake::FakeTcpConnector tcp;
    platform::fake::FakeClock clock;
    GlassesEnv env{hid, tcp, clock, TcpEndpoint{"127.0.0.1", 1}};
    auto glasses = new_glasses(ArDeviceType::Xreal, env);
    check(glasses.has_value());
    for (int i = 0; i < 8; ++i) {
        (void)(*glasses)->next_event();
    }
    (void)(*glasses)->serial_number();
    (void)(*glasses)->current_display_mode();
    (void)(*glasses)->change_display_mode(static_cast<DisplayMode>(seed % 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const common_skf::ScopedLineSinks quiet([](std::string_view) {},
                                                   [](std::string_view) {});
    const std::span<const std::uint8_t> input(data, size);
    parse_alone(input);
    drive(input);
    return 0;
}
