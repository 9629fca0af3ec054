/*
 * Defines the small application-wide settings record, its store name and the field table that
 * describes it to the shared settings code.
 */
#pragma once

#include <string_view>
#include <tuple>
#include <utility>

#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"

namespace skyloom {

/// Store "app_settings".
struct AppSettings {
    /// The controller window's position (x, y).
    std::pair<float, float> menu_position{50.0F, 50.0F};

    bool operator==(const AppSettings&) const = default;
};

inline constexpr std::string_view kAppSettingsStore = "app_settings";

}  // namespace skyloom

template <>
struct common_skf::RecordFields<skyloom::AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    // A new member of AppSettings needs its own entry here to become part of the table.
    static constexpr auto fields =
        std::tuple{field("menu_position", &skyloom::AppSettings::menu_position)};
};
