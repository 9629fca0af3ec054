#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"
#include "settings/hot_key_event.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// Store "global_keybindings". A hotkey without a combination (null), with
/// an empty one, or without an entry never fires.
struct GlobalHotKeys {
    std::map<HotKeyEvent, std::optional<KeyCombination>> hotkeys;

    bool operator==(const GlobalHotKeys&) const = default;
};

inline constexpr std::string_view kGlobalHotKeysStore = "global_keybindings";

/// BackToSkyloom on left Super then E; the other two listed without a combination.
GlobalHotKeys global_hot_keys_default();

}  // namespace skyloom

template <>
struct common_skf::RecordFields<skyloom::GlobalHotKeys> {
    static constexpr std::string_view name = "GlobalHotKeys";
    static constexpr auto fields = std::tuple{field("hotkeys", &skyloom::GlobalHotKeys::hotkeys)};
};
