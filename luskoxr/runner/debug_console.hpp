#pragma once

namespace luskoxr {

/// Opens a console of the program's own and points standard output and
/// error, the program's stream objects and the engine's output at it; does
/// nothing when no console can be made.
void OpenDebugConsole();

}  // namespace luskoxr
