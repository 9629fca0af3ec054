// Implements: the local wall clock (localtime_r, so the TZ rules apply).
#include "platform/local_time.hpp"

#include <time.h>

namespace platform {

LocalTime local_time_now() {
    const time_t now = ::time(nullptr);
    tm parts{};
    ::localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
