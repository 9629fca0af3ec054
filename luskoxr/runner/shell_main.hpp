#pragma once

#include <windows.h>

namespace luskoxr {

/// The program: one instance, console, COM, the main window with the
/// engine's view, and the message loop. Exit code 1 when another instance
/// runs (its window is brought to the front) or the window cannot be opened,
/// 0 once the window is closed.
int shell_main(HINSTANCE instance, HINSTANCE previous_instance, wchar_t* command_line,
               int show_command);

}  // namespace luskoxr
