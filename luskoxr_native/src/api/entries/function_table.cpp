/*
 * Gathers the rows of six function groups into one id-sorted vector, built once and shared as a
 * span.
 */
#include "api/entries/function_table.hpp"

#include <algorithm>
#include <vector>

#include "api/functions/function_groups.hpp"

namespace luskoxr_native {
namespace {

std::vector<CallFunction> all_functions() {
    std::vector<CallFunction> table;
    for (auto group : {ar_bridge_service_functions, display_setup_manager_functions,
                       glasses_service_functions, socket_service_functions,
                       virtual_display_functions, free_functions}) {
        auto rows = group();
        table.insert(table.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
    }
    // Rows arrive group by group, so only this sort establishes the id order.
    std::ranges::sort(table, {}, &CallFunction::id);
    return table;
}

}  // namespace

std::span<const CallFunction> function_table() {
    // Initialised once even under concurrent first calls; never deleting it keeps returned spans
    // valid through process exit.
    static const auto* table = new std::vector<CallFunction>(all_functions());
    return *table;
}

}  // namespace luskoxr_native
