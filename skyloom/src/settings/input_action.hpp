/*
 * Defines the navigation actions and the table of their names, two lists that have to be changed
 * together.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common_skf/enum_variants.hpp"

namespace skyloom {

/// The navigation actions that key the navigation bindings, in this order.
enum class InputAction : std::uint8_t {
    // Values count up from 0 in this order, so inserting an action in the middle shifts the value
    // of each one after it.
    Forward,
    Back,
    Left,
    Right,
    Up,
    Down,
    Run,
    Recenter,
    StartCalibration,
    CurvatureIncrease,
    CurvatureDecrease,
    SyncDisplaysPositions,
};

}  // namespace skyloom

template <>
struct common_skf::EnumVariants<skyloom::InputAction> {
    static constexpr std::string_view name = "InputAction";
    // Names stand in enumerator order: Recenter has the value 7 and its name is at index 7. Too
    // many names for the size fail to compile, but too few leave empty names at the end.
    static constexpr std::array<std::string_view, 12> names{"Forward",
                                                            "Back",
                                                            "Left",
                                                            "Right",
                                                            "Up",
                                                            "Down",
                                                            "Run",
                                                            "Recenter",
                                                            "StartCalibration",
                                                            "CurvatureIncrease",
                                                            "CurvatureDecrease",
                                                            "SyncDisplaysPositions"};
};
