// Prints "<id> <name>" for every monitor of $DISPLAY, one per line, so a test
// can compare what a second process sees.
#include <cstdio>

#include <fmt/format.h>

#include "platform/x11/monitor_enumeration.hpp"

int main() {
    auto enumeration = platform::x11::open_monitor_enumeration();
    if (!enumeration) {
        fmt::print(stderr, "{}\n", enumeration.error().message);
        return 1;
    }
    auto monitors = (*enumeration)->monitors();
    if (!monitors) {
        fmt::print(stderr, "{}\n", monitors.error().message);
        return 1;
    }
    for (const auto& monitor : *monitors) {
        fmt::print("{} {}\n", monitor.id, monitor.device_name);
    }
    return 0;
}
