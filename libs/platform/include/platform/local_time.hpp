#pragma once

#include <compare>

namespace platform {

/// A wall-clock reading in the user's time zone, to the second.
struct LocalTime {
    int year = 1970;
    int month = 1;  ///< 1 to 12
    int day = 1;    ///< 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const LocalTime&) const = default;
};

LocalTime local_time_now();

}  // namespace platform
