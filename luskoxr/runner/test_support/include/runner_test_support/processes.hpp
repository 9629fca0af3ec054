#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace luskoxr::test_support {

/// The folder of the running test program, where every built program and DLL
/// lies; ends with a backslash.
[[nodiscard]] std::wstring program_folder();

/// Starts a process with CreateProcessW and waits for it; its exit code, or
/// nothing when it cannot be started or outlives the limit (it is then
/// ended).
[[nodiscard]] std::optional<DWORD> run_process(std::wstring command_line, DWORD limit_ms);

}  // namespace luskoxr::test_support
