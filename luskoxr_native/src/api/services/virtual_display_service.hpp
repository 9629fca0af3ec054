#pragma once

namespace luskoxr_native {

/// The virtual monitors as the user interface holds them. For now it holds
/// nothing: the link to the process's virtual display worker comes with the
/// service's own functions.
struct VirtualDisplay {};

}  // namespace luskoxr_native
