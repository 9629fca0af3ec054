#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace luskoxr::test_support {

/// The folder of the running test program, where every built program and DLL
/// lies; ends with a backslash.
[[nodiscard]] std::wstring program_folder();

/// A process started with CreateProcessW; ended when the object goes, if it
/// still runs.
class ChildProcess {
 public:
  /// Check started() before use.
  explicit ChildProcess(std::wstring command_line);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] bool started() const { return process_ != nullptr; }
  /// The exit code, or nothing when it still runs after limit_ms.
  [[nodiscard]] std::optional<DWORD> wait(DWORD limit_ms);

 private:
  HANDLE process_ = nullptr;
};

/// Starts a process with CreateProcessW and waits for it; its exit code, or
/// nothing when it cannot be started or outlives the limit (it is then
/// ended).
[[nodiscard]] std::optional<DWORD> run_process(std::wstring command_line, DWORD limit_ms);

}  // namespace luskoxr::test_support
