#include "shell_main.hpp"

#include <objbase.h>

#include "command_line.hpp"
#include "debug_console.hpp"
#include "flutter_window.hpp"
#include "project_paths.hpp"
#include "shell_values.hpp"

namespace luskoxr {

int shell_main(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // No mutex: a running instance is known by its window's class and title.
  if (const HWND running = FindWindowW(kWindowClassName, kWindowTitle)) {
    ShowWindow(running, SW_SHOWNORMAL);
    SetForegroundWindow(running);
    return 1;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  embedding::Project project = project_paths(L"data");
  project.dart_entrypoint_arguments = command_line_arguments();

  FlutterWindow window(project);
  // COM stays initialised on this path: the process ends here.
  if (!window.OpenWindow(kWindowTitle, kWindowOrigin, kWindowSize)) return 1;
  window.SetExitOnClose(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  return 0;
}

}  // namespace luskoxr
