#pragma once

#include "api/runtime/handle_table.hpp"
#include "ar_bridge/quat.hpp"

namespace luskoxr_native {

/// The table of the orientations lent out with fusion events. Orientations
/// have no functions, so nothing locks them; the table is made on first use
/// and never destroyed, so threads still running at exit never meet a dead
/// table.
inline HandleTable<ar_bridge::Quat>& quat_handles() {
    static auto* table = new HandleTable<ar_bridge::Quat>("Quat");
    return *table;
}

}  // namespace luskoxr_native
