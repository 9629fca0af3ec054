// The installed udev rule against what the factory's detection takes: the
// rule file the build wrote, and each driver probed with fake devices.
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/supported_ids.hpp"

namespace glasses_drivers {
namespace {

struct RuleLine {
    std::string subsystem;
    std::uint16_t vendor_id = 0;
    std::optional<std::uint16_t> product_id;  // none: any product
};

std::vector<RuleLine> rule_lines() {
    static const std::regex line_form(
        R"re(SUBSYSTEM=="(hidraw|usb)", ATTRS\{idVendor\}=="([0-9a-f]{4})")re"
        R"re((, ATTRS\{idProduct\}=="([0-9a-f]{4})")?, TAG\+="uaccess")re");
    std::ifstream file(SKF_GLASSES_UDEV_RULE);
    EXPECT_TRUE(file.is_open()) << SKF_GLASSES_UDEV_RULE;
    std::vector<RuleLine> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        std::smatch match;
        if (!std::regex_match(line, match, line_form)) {
            ADD_FAILURE() << "not a rule line of the expected form: " << line;
            continue;
        }
        RuleLine rule{match[1], static_cast<std::uint16_t>(std::stoul(match[2], nullptr, 16)), {}};
        if (match[4].matched) {
            rule.product_id = static_cast<std::uint16_t>(std::stoul(match[4], nullptr, 16));
        }
        lines.push_back(rule);
    }
    return lines;
}

bool covered(const std::vector<RuleLine>& rules, std::string_view subsystem,
             std::uint16_t vendor_id, std::uint16_t product_id) {
    for (const RuleLine& rule : rules) {
        if (rule.subsystem == subsystem && rule.vendor_id == vendor_id &&
            (!rule.product_id || *rule.product_id == product_id)) {
            return true;
        }
    }
    return false;
}

constexpr std::array kKinds = {ArDeviceType::Xreal, ArDeviceType::XrealOne, ArDeviceType::Viture,
                               ArDeviceType::Rokid, ArDeviceType::RayNeo,   ArDeviceType::Nreal};

// Runs the detection of `kind` on a list of the probed ids (interfaces -1
// to 8), with the table's other-vendor ids of that kind beside them when
// `with_companions`; true when a probed device was opened, or, without
// companions, the glasses were connected to (the XREAL One's detection).
// Nothing answers, so no driver gets further.
bool probe_opened(ArDeviceType kind, std::uint16_t vendor_id, std::uint16_t product_id,
                  bool with_companions) {
    fake::DriverEnv env;
    std::vector<std::shared_ptr<fake::FakeDeviceState>> probed;
    for (int interface = -1; interface <= 8; ++interface) {
        probed.push_back(env.api.add_device(fake::hid_info(
            vendor_id, product_id, fmt::format("/dev/hidraw{}", interface + 1), interface)));
    }
    for (const SupportedId& companion : supported_ids()) {
        if (with_companions && companion.kind == kind && companion.vendor_id != vendor_id) {
            (void)env.api.add_device(
                fake::hid_info(companion.vendor_id, companion.product_id.value_or(0),
                               fmt::format("/dev/companion{:04x}", companion.vendor_id)));
        }
    }
    try {
        (void)new_glasses(kind, env.env);
    } catch (const fake::FakeOverrun&) {
        // It read, so it had opened a device.
    }
    bool opened = !with_companions && !env.tcp.connects.empty();
    for (const auto& device : probed) {
        opened = opened || device->open_count > 0;
    }
    return opened;
}

// Whether the driver of `kind` takes a device with these ids, alone or
// beside its companion of another vendor (the Nreal Light's MCU and IMU).
bool detection_accepts(ArDeviceType kind, std::uint16_t vendor_id, std::uint16_t product_id) {
    return probe_opened(kind, vendor_id, product_id, false) ||
           probe_opened(kind, vendor_id, product_id, true);
}

// The table's ids, their neighbours and the ends of the range.
std::pair<std::set<std::uint16_t>, std::set<std::uint16_t>> probe_ids() {
    std::set<std::uint16_t> vendors{0x0000, 0xFFFF};
    std::set<std::uint16_t> products{0x0000, 0xFFFF};
    for (const SupportedId& id : supported_ids()) {
        vendors.insert(id.vendor_id);
        if (id.product_id) {
            for (const int step : {-1, 0, 1}) {
                products.insert(static_cast<std::uint16_t>(*id.product_id + step));
            }
        }
    }
    return {vendors, products};
}

TEST(UdevRule, HoldsEveryIdTheFactorysDetectionAccepts) {
    const auto rules = rule_lines();
    const auto [vendors, products] = probe_ids();
    for (const ArDeviceType kind : kKinds) {
        for (const std::uint16_t vendor : vendors) {
            for (const std::uint16_t product : products) {
                if (!detection_accepts(kind, vendor, product)) {
                    continue;
                }
                SCOPED_TRACE(
                    fmt::format("{} {:04x}:{:04x}", ar_device_type_name(kind), vendor, product));
                EXPECT_TRUE(covered(rules, "hidraw", vendor, product));
                EXPECT_TRUE(covered(rules, "usb", vendor, product));
            }
        }
    }
}

TEST(UdevRule, EachLineNamesIdsADriverTakes) {
    for (const RuleLine& rule : rule_lines()) {
        // A line for any product is tried with two of them.
        for (const std::uint16_t product : rule.product_id
                                               ? std::vector{*rule.product_id}
                                               : std::vector<std::uint16_t>{0, 0xFFFF}) {
            SCOPED_TRACE(fmt::format("{} {:04x}:{:04x}", rule.subsystem, rule.vendor_id, product));
            bool taken = false;
            for (const ArDeviceType kind : kKinds) {
                taken = taken || detection_accepts(kind, rule.vendor_id, product);
            }
            EXPECT_TRUE(taken);
        }
    }
}

}  // namespace
}  // namespace glasses_drivers
