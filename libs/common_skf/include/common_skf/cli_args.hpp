#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common_skf/json_reader.hpp"
#include "common_skf/record_fields.hpp"
#include "common_skf/rendering_window.hpp"

namespace common_skf {

/// Start-up record of the workspace program, passed as JSON after "--json".
struct CliArgs {
    /// The monitor the workspace opens its full-screen window on; present when
    /// the user interface started the program (it then runs the shell link).
    std::optional<RenderingWindow> monitor;
    std::optional<std::string> ar_device;
    /// Rows and columns of a fixed screen grid.
    std::optional<std::pair<std::int32_t, std::int32_t>> fixed_row_column;
    std::vector<RenderingWindow> initial_rendering_monitors;
    std::optional<std::string> skyloom_display_setup;

    bool operator==(const CliArgs&) const = default;
};

template <>
struct RecordFields<CliArgs> {
    static constexpr std::string_view name = "CliArgs";
    static constexpr auto fields = std::tuple{
        field("monitor", &CliArgs::monitor),
        field("ar_device", &CliArgs::ar_device),
        field("fixed_row_column", &CliArgs::fixed_row_column),
        field("initial_rendering_monitors", &CliArgs::initial_rendering_monitors),
        field("skyloom_display_setup", &CliArgs::skyloom_display_setup),
    };
};

inline CliArgs cli_args_default() {
    return {};
}

/// The compact JSON form. Writing into memory cannot fail, so the result is
/// always present.
std::optional<std::string> cli_args_stringify(const CliArgs& args);

/// Reads the record strictly; the error carries its position for printing.
[[nodiscard]] JsonResult<CliArgs> cli_args_from_json(std::string_view json);

}  // namespace common_skf
