#include "record.hpp"

#include <cstdio>
#include <mutex>

#include <windows.h>

#include "script.hpp"
#include "texts.hpp"

namespace embedding {
namespace {

// The record is the process's: plugins in other DLLs add to it through their
// registrars, and tests in the same process read it.
std::mutex record_mutex;
std::string record_lines;
std::wstring unwritable_path;

/// The Win32 error of a failed append, or 0.
DWORD append_to_file(const std::wstring& path, std::string_view line) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  const auto size = static_cast<DWORD>(line.size());
  DWORD error = 0;
  if (!WriteFile(file, line.data(), size, &written, nullptr)) error = GetLastError();
  else if (written != size) error = ERROR_WRITE_FAULT;
  CloseHandle(file);
  return error;
}

}  // namespace

void record_event(std::string_view event) {
  try {
    std::string line(event);
    line += '\n';
    const std::wstring path = current_script().record_path;
    const std::lock_guard lock(record_mutex);
    record_lines += line;
    if (path.empty()) return;
    const DWORD error = append_to_file(path, line);
    if (error == 0 || path == unwritable_path) return;
    unwritable_path = path;
    std::fprintf(stderr, "embedding: cannot write the record file %s (error %lu)\n",
                 utf8_from_wide(path).c_str(), error);
    std::fflush(stderr);
  } catch (...) {
    // Out of memory: the event goes unrecorded rather than ending the program.
  }
}

std::string recorded_events() {
  const std::lock_guard lock(record_mutex);
  return record_lines;
}

void clear_recorded_events() {
  const std::lock_guard lock(record_mutex);
  record_lines.clear();
}

}  // namespace embedding
