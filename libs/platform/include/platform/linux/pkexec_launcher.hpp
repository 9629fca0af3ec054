#pragma once

#include <filesystem>
#include <memory>

#include "platform/diagnostic_sink.hpp"
#include "platform/elevated_launch.hpp"

namespace platform::linux_os {

struct PkexecOptions {
    /// The elevation helper, always by absolute path (never looked up on
    /// PATH, since what it starts runs as root). Tests put a stand-in here.
    std::filesystem::path helper = "/usr/bin/pkexec";
    /// Told, from the reaping thread, when the helper ends with 126 (the
    /// prompt was dismissed) or 127 (not authorised).
    DiagnosticSink warnings;
};

/// Implements: elevated launch through pkexec, with an argument vector and
/// never a shell: `pkexec --disable-internal-agent --keep-cwd <file> <args>`,
/// the arguments split from the parameters by the Windows rules, started with
/// posix_spawn in the requested folder. Without the internal agent the helper
/// never asks for a password on our terminal; --keep-cwd keeps the folder for
/// the program (pkexec otherwise changes to the target user's home). A
/// detached thread waits for each helper, so none is left a zombie; it ends
/// when the helper does. A file beginning with "-" is refused before anything
/// starts, since pkexec would read it as an option of its own.
std::unique_ptr<ElevatedLauncher> make_pkexec_launcher(PkexecOptions options = {});

}  // namespace platform::linux_os
