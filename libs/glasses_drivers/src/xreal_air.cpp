// The XREAL Air family (Air, Air 2, Air 2 Pro, Air 2 Ultra): a sensor HID
// interface streaming motion reports and a controller interface for serial
// number, display mode and key events.
#include "xreal_air.hpp"

#include <array>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common_skf/line_printer.hpp"
#include "common_skf/utf8.hpp"
#include "glasses_drivers/openers.hpp"
#include "hid_exchange.hpp"
#include "imu_device.hpp"
#include "mcu_packet.hpp"

namespace glasses_drivers {
namespace {

// A model is recognised by its product id, and the two interface numbers tell its sensor part from
// its controller part.
struct XrealAirModel {
    std::uint16_t product_id;
    std::string_view name;
    int sensor_interface;
    int controller_interface;
};

// Indexed by the model index.
constexpr std::array<XrealAirModel, 4> kModels{{
    {0x0424, "XREAL Air", 3, 4},
    {0x0428, "XREAL Air 2", 3, 4},
    {0x0432, "XREAL Air 2 Pro", 3, 4},
    {0x0426, "XREAL Air 2 Ultra", 2, 8},
}};

// How long controller_command lets the exchange wait for a reply; next_event polls with 0 instead.
constexpr int kControllerTimeoutMs = 1000;

// Display mode codes sent for DisplayMode 0 to 4.
constexpr std::array<std::uint8_t, 5> kDisplayModeCodes{0x01, 0x03, 0x08, 0x0B, 0x09};

// Not a plain inverse of kDisplayModeCodes, as more codes are understood than are sent: 0x05 reads
// as mode 0, although mode 0 is sent as 0x01. An unlisted code gives nullopt, which
// current_display_mode reports as an error.
std::optional<DisplayMode> display_mode_of_code(std::uint8_t code) {
    switch (code) {
        case 0x01:
        case 0x05:
            return DisplayMode{0};
        case 0x03:
            return DisplayMode{1};
        case 0x08:
            return DisplayMode{2};
        case 0x04:
        case 0x09:
        case 0x0A:
        case 0x0B:
            return DisplayMode{3};
        default:
            return std::nullopt;
    }
}

// A key event carries the key code plus one; one without data says nothing.
std::optional<KeyPress> key_press_of(const XrealMcuPacket& packet) {
    if (packet.command != kXrealMcuKeyEvent || packet.data.empty()) {
        return std::nullopt;
    }
    // A data byte of 3 becomes key code 2, and 0 wraps round to 255 through the cast.
    return KeyPress{static_cast<std::uint8_t>(packet.data[0] - 1U)};
}

// Combines the two interfaces into one event stream. Commands and key events share the controller
// interface, so a key event can arrive while a command waits for its reply; pending_ carries such
// packets over to next_event. Motion samples come from sensor_.
class XrealAir final : public Glasses {
  public:
    XrealAir(std::uint8_t model, HidDevicePtr controller, HidDevicePtr sensor)
        : controller_(std::move(controller)), sensor_(std::move(sensor)), model_(model) {}

    // To be called once after construction, before the glasses are handed out.
    void finish_opening();

    GlassesResult<std::string> serial_number() override;
    GlassesResult<GlassesEvent> next_event() override;
    GlassesResult<DisplayMode> current_display_mode() override;
    GlassesResult<void> change_display_mode(DisplayMode mode) override;
    std::string_view model_name() const override { return kModels[model_].name; }

  private:
    [[nodiscard]] GlassesResult<std::vector<std::uint8_t>> controller_command(
        std::uint16_t command, std::span<const std::uint8_t> data = {});

    // Declared before the sensor so the sensor is closed first on release.
    HidDevicePtr controller_;
    // Packets that controller_command read but did not want, oldest first. next_event takes at
    // most one per call.
    std::deque<XrealMcuPacket> pending_;
    XrealImuDevice sensor_;
    // Index into kModels, used without a range check, so it must come from find_xreal_device.
    std::uint8_t model_;
};

// Reads the sensor configuration, switches the motion stream on and reads the serial number once.
// A failure in any step is only printed and the next step still runs, so opening succeeds
// regardless.
void XrealAir::finish_opening() {
    if (auto config = sensor_.read_config(); !config) {
        common_skf::println("Failed to parse config: {}", config.error().display());
    }
    common_skf::print_line("Turning on IMU Stream");
    constexpr std::array<std::uint8_t, 1> kStreamOn{0x01};
    if (auto on = sensor_.command(kXrealImuStreamSwitch, kStreamOn); !on) {
        common_skf::println("Failed to start IMU stream: {}", on.error().display());
    }
    // The text itself is not kept; the call serves to print a message when the controller does not
    // deliver it. Key events that come in during it are queued for next_event.
    if (auto serial = serial_number(); !serial) {
        common_skf::println("Failed to read Serial {}", serial.error().display());
    }
}

// Sends one command and returns the data of the packet that answers it. The callback judges each
// report it is given: a value or an error is the outcome, while nullopt marks the report as not
// being the reply.
GlassesResult<std::vector<std::uint8_t>> XrealAir::controller_command(
    std::uint16_t command, std::span<const std::uint8_t> data) {
    using Answer = std::optional<GlassesResult<std::vector<std::uint8_t>>>;
    return exchange_hid_command<kXrealMcuReportSize>(
        *controller_, build_xreal_mcu_packet(command, data), kControllerTimeoutMs,
        kTooManyUnrelated, [&](const auto& report) -> Answer {
            auto packet = parse_xreal_mcu_packet(report);
            // A report that does not parse becomes the result of the command and is not skipped.
            if (!packet) {
                return tl::make_unexpected(std::move(packet.error()));
            }
            // A reply is recognised by carrying the same command number as the request.
            if (packet->command == command) {
                return std::move(packet->data);
            }
            // Key events that arrive meanwhile are handed out by next_event.
            pending_.push_back(std::move(*packet));
            return std::nullopt;
        });
}

// An answer without data gives an empty serial number, not an error. The check for it is needed
// because subspan(1) is not allowed on an empty span.
GlassesResult<std::string> XrealAir::serial_number() {
    auto answer = controller_command(kXrealMcuSerialNumber);
    if (!answer) {
        return tl::make_unexpected(std::move(answer.error()));
    }
    // The first byte is not part of the serial number.
    const std::span<const std::uint8_t> text =
        answer->empty() ? std::span<const std::uint8_t>{} : std::span(*answer).subspan(1);
    // Tested before the copy, so the returned string is valid UTF-8.
    if (!common_skf::is_valid_utf8(text)) {
        return tl::make_unexpected(Other("Serial number was not utf-8"));
    }
    return std::string(text.begin(), text.end());
}

// Key presses take precedence over motion. A call looks at one controller packet at most, either a
// queued one or a freshly read one, and goes on to the sensor if that is no key press. Packets of
// other kinds are dropped here.
GlassesResult<GlassesEvent> XrealAir::next_event() {
    if (!pending_.empty()) {
        // Moved out first, because pop_front destroys the element.
        const XrealMcuPacket packet = std::move(pending_.front());
        pending_.pop_front();
        if (auto key = key_press_of(packet)) {
            return *key;
        }
    } else {
        std::array<std::uint8_t, kXrealMcuReportSize> buffer{};
        // A timeout of 0 only asks whether something is already there, so a quiet controller does
        // not hold up the motion samples.
        auto n = controller_->read_timeout(buffer, 0);
        if (!n) {
            return tl::make_unexpected(std::move(n.error()));
        }
        // Zero bytes means that no packet was waiting, which is the normal case and no error.
        if (*n > 0) {
            auto packet = parse_xreal_mcu_packet(buffer);
            if (!packet) {
                return tl::make_unexpected(std::move(packet.error()));
            }
            if (auto key = key_press_of(*packet)) {
                return *key;
            }
        }
    }
    return sensor_.next_sample().map([](const ImuSample& s) { return GlassesEvent(s); });
}

GlassesResult<DisplayMode> XrealAir::current_display_mode() {
    auto answer = controller_command(kXrealMcuGetDisplayMode);
    if (!answer) {
        return tl::make_unexpected(std::move(answer.error()));
    }
    std::optional<DisplayMode> mode;
    // The mode code is the second byte. A shorter answer leaves mode empty and ends in the same
    // error as an unknown code.
    if (answer->size() >= 2) {
        mode = display_mode_of_code((*answer)[1]);
    }
    if (!mode) {
        return tl::make_unexpected(Other("Unknown display mode"));
    }
    return *mode;
}

GlassesResult<void> XrealAir::change_display_mode(DisplayMode mode) {
    // Only modes 0 to 4 have a code; sending a guess could switch the
    // glasses into a mode nobody asked for.
    if (mode >= kDisplayModeCodes.size()) {
        return tl::make_unexpected(Other("Unknown display mode"));
    }
    // Mode 2, for instance, is sent as 0x08. The range check above keeps the index inside the
    // table.
    const std::array<std::uint8_t, 1> code{kDisplayModeCodes[mode]};
    auto answer = controller_command(kXrealMcuSetDisplayMode, code);
    if (!answer) {
        return tl::make_unexpected(std::move(answer.error()));
    }
    // The first byte is a status in which 0 means success; an answer without data counts as a
    // failure.
    if (answer->empty() || (*answer)[0] != 0) {
        return tl::make_unexpected(Other("Display mode setting unsuccessful"));
    }
    return {};
}

}  // namespace

// Keeps the order of kModels, so a position in the result equals the model index.
std::vector<std::uint16_t> xreal_air_product_ids() {
    std::vector<std::uint16_t> ids;
    for (const XrealAirModel& model : kModels) {
        ids.push_back(model.product_id);
    }
    return ids;
}

// Goes through the devices in list order and compares each with the known models. The returned
// index refers to kModels and is what XrealAir expects as its model.
GlassesResult<std::pair<std::uint8_t, HidDevicePtr>> find_xreal_device(HidContext& hid,
                                                                       XrealAirRole role) {
    auto list = hid.enumerate();
    if (!list) {
        return tl::make_unexpected(std::move(list.error()));
    }
    for (const HidDeviceInfo& info : *list) {
        if (info.vendor_id != kXrealVendorId) {
            continue;
        }
        for (std::size_t index = 0; index < kModels.size(); ++index) {
            const XrealAirModel& model = kModels[index];
            // For product 0x0426 the sensor is interface 2, for the other three models it is
            // interface 3, so the wanted number depends on the model being compared.
            const int wanted =
                role == XrealAirRole::Sensor ? model.sensor_interface : model.controller_interface;
            if (model.product_id != info.product_id || info.interface_number != wanted) {
                continue;
            }
            auto device = hid.open_path(info.path);
            if (!device) {
                return tl::make_unexpected(std::move(device.error()));
            }
            return std::pair{static_cast<std::uint8_t>(index), std::move(*device)};
        }
    }
    return tl::make_unexpected(NotFound{});
}

// Opens the controller first and takes the model index from it. If the sensor is missing or fails
// to open, the controller is released again on return.
GlassesResult<GlassesPtr> open_xreal_air(GlassesEnv& env) {
    auto controller = find_xreal_device(env.hid, XrealAirRole::Controller);
    if (!controller) {
        return tl::make_unexpected(std::move(controller.error()));
    }
    auto sensor = find_xreal_device(env.hid, XrealAirRole::Sensor);
    if (!sensor) {
        return tl::make_unexpected(std::move(sensor.error()));
    }
    auto glasses = std::make_unique<XrealAir>(controller->first, std::move(controller->second),
                                              std::move(sensor->second));
    // Returns nothing to check, since it prints its failures itself.
    glasses->finish_opening();
    return glasses;
}

}  // namespace glasses_drivers
