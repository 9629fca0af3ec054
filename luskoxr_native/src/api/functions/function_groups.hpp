#pragma once

#include <vector>

#include "api/runtime/call_function.hpp"

// The rows of the function table, one group per receiver type and one for
// the free functions, each in a file of its own.
//
// How a row is built: its signature, `Result(Arguments...)` after the
// receiver, is the user interface's contract and stays as it is, like its
// id, name, call mode and lock (see api/functions/function_rows.hpp). Its
// body is a callable of the signature, e.g.
//
//     [](GlassesService& service) { return std::vector<ArDevice>{...}; }
//
// for a function of `std::vector<ArDevice>()`. Where a service has more than
// a line of behaviour, its body lives in services/<name>.{hpp,cpp} and the
// rows forward to it.

namespace luskoxr_native {

std::vector<CallFunction> ar_bridge_service_functions();      // 1 to 11
std::vector<CallFunction> display_setup_manager_functions();  // 12 to 14
std::vector<CallFunction> glasses_service_functions();        // 15 to 17
std::vector<CallFunction> socket_service_functions();         // 18 to 23
std::vector<CallFunction> virtual_display_functions();        // 25 to 30
std::vector<CallFunction> free_functions();                   // 31 to 63

}  // namespace luskoxr_native
