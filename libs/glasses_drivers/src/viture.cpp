/*
 * Opens Viture glasses, starts their sensor stream and turns sensor packets into orientation
 * events. open_viture collects the two HID interfaces, picks the model by product id, then calls
 * set_imu and set_imu_frequency before it hands the glasses out. From then on next_event reads the
 * sensor interface, and each packet passes through parse_viture_response,
 * viture_sensor_orientation and the model's pitch correction. Commands go out through the other
 * interface, and their replies serve only for messages.
 */
#include "viture.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "common_skf/line_printer.hpp"
#include "glasses_drivers/openers.hpp"

namespace glasses_drivers {
namespace {

using namespace std::chrono_literals;

constexpr int kReadTimeoutMs = 250;

using Report = std::array<std::uint8_t, kViturePacketSize>;

// Only a failed write is an error here; reading the reply, if there is one, is left to the caller.
GlassesResult<void> send(HidDevice& device, std::uint16_t command_id, std::uint8_t data) {
    const VitureCommandReport report = build_viture_command(command_id, data);
    if (auto written = device.write(report); !written) {
        return tl::make_unexpected(GlassesError(std::move(written.error())));
    }
    return {};
}

}  // namespace

Viture::Viture(HidDevicePtr command, HidDevicePtr sensor, VitureModel model)
    : command_(std::move(command)), sensor_(std::move(sensor)), model_(model) {}

Viture::~Viture() {
    common_skf::print_line("Dropping Viture");
    (void)set_imu(false);
    command_.reset();
    sensor_.reset();
}

GlassesResult<void> Viture::set_imu(bool on) {
    common_skf::println("Setting IMU to: {}", on ? "ON" : "OFF");
    if (auto sent = send(*command_, kVitureImuStreamCommand, on ? 1 : 0); !sent) {
        return sent;
    }
    // The answer is only looked at for its diagnostics.
    Report reply{};
    // A read error or a timeout is ignored, so set_imu succeeds once the command has been written.
    if (auto received = command_->read_timeout(reply, kReadTimeoutMs); received && *received > 0) {
        (void)parse_viture_response(reply, reply.size(), *received);
    }
    return {};
}

GlassesResult<void> Viture::set_imu_frequency(platform::Clock& clock) {
    if (auto sent = send(*command_, kVitureImuFrequencyCommand, 1); !sent) {
        return sent;
    }
    // Leaves the glasses time to react before the reply is read.
    clock.sleep_for(100ms);
    Report reply{};
    // None of the outcomes below fails the call; they differ only in the message printed.
    auto received = command_->read_timeout(reply, kReadTimeoutMs);
    if (!received) {
        common_skf::print_line(
            "Failed to read response for IMU frequency command (this may be normal)");
    } else if (*received == 0) {
        common_skf::print_line(
            "No response received for IMU frequency command (this may be normal)");
    } else if (auto response = parse_viture_response(reply, reply.size(), *received)) {
        common_skf::println("IMU frequency command response: CMD=0x{:02X}, CRC={}",
                            response->command_id, response->crc_valid ? "OK" : "FAIL");
    }
    return {};
}

// Blocks until a packet yields an orientation or a read fails. Timeouts and packets that cannot be
// decoded lead to another read, so silent but connected glasses keep the caller waiting.
GlassesResult<GlassesEvent> Viture::next_event() {
    while (true) {
        Report report{};
        auto received = sensor_->read_timeout(report, kReadTimeoutMs);
        // A failed read ends the stream: an unplugged device fails every read
        // at once, and looping on that would spin forever.
        if (!received) {
            return tl::make_unexpected(GlassesError(std::move(received.error())));
        }
        if (*received == 0) {
            common_skf::println("IMU data length invalid: {}", *received);
            continue;
        }
        // Passing the received count as the buffer length too makes the parser refuse a length
        // field that reaches past the bytes that arrived. The command replies above pass the full
        // report size instead.
        const auto response = parse_viture_response(report, *received, *received);
        if (!response) {
            common_skf::print_line("Failed to parse IMU packet");
            continue;
        }
        const auto orientation = viture_sensor_orientation(response->data);
        if (!orientation) {
            common_skf::print_line("Failed to parse IMU packet");
            continue;
        }
        return viture_pitch_corrected(*orientation, model_.pitch_half_angle);
    }
}

GlassesResult<GlassesPtr> open_viture(GlassesEnv& env) {
    auto devices = env.hid.enumerate();
    if (!devices) {
        return tl::make_unexpected(std::move(devices.error()));
    }
    HidDevicePtr sensor;
    HidDevicePtr command;
    std::uint16_t command_product_id = 0;
    // The loop goes through the whole list, because the two interfaces are separate entries and
    // may come in either order.
    for (const HidDeviceInfo& info : *devices) {
        if (info.vendor_id != kVitureVendorId ||
            (info.interface_number != 0 && info.interface_number != 1)) {
            continue;
        }
        auto opened = env.hid.open_path(info.path);
        if (!opened) {
            return tl::make_unexpected(std::move(opened.error()));
        }
        // A later interface of the same number replaces the earlier one.
        if (info.interface_number == 0) {
            sensor = std::move(*opened);
        } else {
            command = std::move(*opened);
            // Kept from interface 1, since viture_model is looked up by the product id of the
            // command interface.
            command_product_id = info.product_id;
        }
    }
    if (!sensor || !command) {
        return tl::make_unexpected(NotFound{});
    }

    auto glasses = std::make_unique<Viture>(std::move(command), std::move(sensor),
                                            viture_model(command_product_id));
    // From here on a failure destroys the new object, so its destructor sends the stream-off
    // command and closes both interfaces.
    if (auto on = glasses->set_imu(true); !on) {
        return tl::make_unexpected(std::move(on.error()));
    }
    if (auto rate = glasses->set_imu_frequency(env.clock); !rate) {
        return tl::make_unexpected(std::move(rate.error()));
    }
    return glasses;
}

}  // namespace glasses_drivers
