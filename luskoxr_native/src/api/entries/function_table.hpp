#pragma once

#include <span>

#include "api/runtime/call_function.hpp"

namespace luskoxr_native {

/// The 62 functions of the exported interface, ids 1 to 63 without 24, in
/// id order. Made on first use and never destroyed.
std::span<const CallFunction> function_table();

}  // namespace luskoxr_native
