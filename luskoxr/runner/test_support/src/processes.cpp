/*
 * Starts child processes for tests and makes sure none outlives its owner: the object holds the
 * process handle, wait reads the exit code within a limit, and the destructor ends what still
 * runs.
 */
#include "runner_test_support/processes.hpp"

namespace luskoxr::test_support {

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // The + 1 keeps the backslash: "C:\out\test.exe" becomes "C:\out\", ready for a file name.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// CreateProcessW may write into the command line, so it gets this object's own mutable copy.
ChildProcess::ChildProcess(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  // Only the process handle is needed later; the thread handle would otherwise leak.
  CloseHandle(process.hThread);
  process_ = process.hProcess;
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 1);
    // TerminateProcess returns before the process is gone; waiting makes sure its windows and open
    // files are gone too.
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
}

std::optional<DWORD> ChildProcess::wait(DWORD limit_ms) {
  if (process_ == nullptr || WaitForSingleObject(process_, limit_ms) != WAIT_OBJECT_0) return {};
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return {};
  return code;
}

std::optional<DWORD> run_process(std::wstring command_line, DWORD limit_ms) {
  ChildProcess process(std::move(command_line));
  // On a timeout the local object's destructor ends the process after the empty result is made.
  return process.wait(limit_ms);
}

}  // namespace luskoxr::test_support
