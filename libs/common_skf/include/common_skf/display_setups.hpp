#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"

namespace common_skf {

/// The placement of one screen, as the workspace's engine transform holds it.
struct Transform {
    std::array<float, 3> translation{0.0F, 0.0F, 0.0F};
    /// Unit quaternion x, y, z, w.
    std::array<float, 4> rotation{0.0F, 0.0F, 0.0F, 1.0F};
    std::array<float, 3> scale{1.0F, 1.0F, 1.0F};

    bool operator==(const Transform&) const = default;
};

/// Every saved display setup: its name and one placement per screen, in the
/// order the screens were saved. A name repeated in a file keeps the later list.
struct SkyloomDisplaySetup {
    std::map<std::string, std::vector<Transform>> setups;

    bool operator==(const SkyloomDisplaySetup&) const = default;
};

template <>
struct RecordFields<Transform> {
    static constexpr std::string_view name = "Transform";
    static constexpr auto fields = std::tuple{
        field("translation", &Transform::translation),
        field("rotation", &Transform::rotation),
        field("scale", &Transform::scale),
    };
};

template <>
struct RecordFields<SkyloomDisplaySetup> {
    static constexpr std::string_view name = "SkyloomDisplaySetup";
    static constexpr auto fields = std::tuple{field("setups", &SkyloomDisplaySetup::setups)};
};

inline constexpr std::string_view kDisplaySetupsStoreName = "skyloom_display_setups";

using DisplaySetupStore = Store<SkyloomDisplaySetup>;

/// The store "skyloom_display_setups", empty by default.
DisplaySetupStore load_display_setups(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

/// Each saved setup's name with its number of placements.
std::map<std::string, std::uint32_t> get_all_display_setups(const DisplaySetupStore& store);

/// Removes the setup named exactly `name` (when there is one) and saves, also
/// when nothing was removed. The error of the save is returned (and logged
/// by the store); the value in memory stays without the setup. It writes the
/// store's copy as it is: a removal beside the other program's edits of the
/// file goes through Store::reload_and_update instead.
[[nodiscard]] StoreResult remove_display_setup(DisplaySetupStore& store, std::string name);

}  // namespace common_skf
