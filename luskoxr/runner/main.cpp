/*
 * Hands the process entry point's four arguments unchanged to shell_main, whose return value
 * becomes the exit code.
 */
#include <windows.h>

#include "shell_main.hpp"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous_instance, wchar_t* command_line,
                      int show_command) {
  return luskoxr::shell_main(instance, previous_instance, command_line, show_command);
}
