// Keeps wine's desktop process running for as long as the tests run. Wine
// ends it when the last program on the desktop exits and starts it again for
// the next one that makes a window, which costs seconds per test program; and
// a desktop started by a test program would inherit CTest's output pipe.
//
//   wine_desktop_keeper <ready file>
//
// Creates the ready file once the desktop runs; `wineserver -k` ends it.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  // A window, even a message-only one, puts the process on the desktop.
  if (CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                      GetModuleHandleW(nullptr), nullptr) == nullptr) {
    return 1;
  }
  const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
