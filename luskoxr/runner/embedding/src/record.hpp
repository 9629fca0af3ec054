#pragma once

#include <string>
#include <string_view>

namespace embedding {

/// Adds one line to the process's record and to the record file that the
/// script in force names. A file that cannot be written is reported once on
/// standard error and otherwise ignored. Thread-safe.
void record_event(std::string_view line);

[[nodiscard]] std::string recorded_events();
void clear_recorded_events();

}  // namespace embedding
