#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common_skf/enum_variants.hpp"

namespace skyloom {

/// The global hotkeys; also the engine event written when one fires.
enum class HotKeyEvent : std::uint8_t {
    BackToSkyloom,
    BringAppToCurrentDisplay,
    Recenter,
};

}  // namespace skyloom

template <>
struct common_skf::EnumVariants<skyloom::HotKeyEvent> {
    static constexpr std::string_view name = "HotKeyEvent";
    static constexpr std::array<std::string_view, 3> names{"BackToSkyloom",
                                                           "BringAppToCurrentDisplay", "Recenter"};
};
