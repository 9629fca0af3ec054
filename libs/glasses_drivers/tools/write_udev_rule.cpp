// Writes the udev rule that gives the seated user the supported glasses'
// HID and USB nodes (TAG+="uaccess", which the seat rules numbered 73 apply,
// hence a number below it), one line per subsystem and id of the drivers'
// table. Run at build time; the file it writes is installed.
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "glasses_drivers/supported_ids.hpp"

namespace {

std::string rule_text() {
    std::string text =
        "# Lets the user at the seat open the AR glasses that the drivers support.\n"
        "# Written at build time from the drivers' id table; not to be edited.\n";
    for (const auto& id : glasses_drivers::supported_ids()) {
        text += fmt::format("\n# {}\n", glasses_drivers::ar_device_type_name(id.kind));
        const std::string product =
            id.product_id ? fmt::format(", ATTRS{{idProduct}}==\"{:04x}\"", *id.product_id) : "";
        for (const char* subsystem : {"hidraw", "usb"}) {
            text += fmt::format(
                "SUBSYSTEM==\"{}\", ATTRS{{idVendor}}==\"{:04x}\"{}, TAG+=\"uaccess\"\n", subsystem,
                id.vendor_id, product);
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_udev_rule <file>\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << rule_text();
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_udev_rule: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
