#pragma once

#include <vector>

#include "api/call_function.hpp"

// The rows of the function table, one group per receiver type and one for
// the free functions. Each group lives in its own file, so the issue that
// builds a group's bodies touches that file alone.

namespace luskoxr_native {

std::vector<CallFunction> ar_bridge_service_functions();      // 1 to 11
std::vector<CallFunction> display_setup_manager_functions();  // 12 to 14
std::vector<CallFunction> glasses_service_functions();        // 15 to 17
std::vector<CallFunction> socket_service_functions();         // 18 to 23
std::vector<CallFunction> virtual_display_functions();        // 25 to 30
std::vector<CallFunction> free_functions();                   // 31 to 63

}  // namespace luskoxr_native
