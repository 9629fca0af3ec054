// Exits with the embedding's DPI of the primary monitor, so a test can read
// it in a process started after the DPI setting changed.
#include <windows.h>

#include "embedding/embedding.h"

int wmain() {
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return static_cast<int>(FlutterDesktopGetDpiForMonitor(monitor));
}
