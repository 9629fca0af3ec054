/*
 * Redirects the C streams to a new console first, then resyncs the C++ streams and the engine's
 * output, which follow them.
 */
#include "debug_console.hpp"

#include <cstdio>
#include <io.h>
#include <iostream>

#include <windows.h>

#include "embedding/embedding.h"

namespace luskoxr {

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  if (std::freopen("CONOUT$", "w", stdout) == nullptr) _dup2(_fileno(stdout), 1);
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  FlutterDesktopResyncOutputStreams();
}

}  // namespace luskoxr
