// Implements: the program's first argument from /proc/self/cmdline, which a
// library can read without being handed argv.
#include "platform/program_name.hpp"

#include <fstream>
#include <iterator>

namespace platform {

std::optional<std::string> program_first_argument() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string first;
    if (!cmdline || !std::getline(cmdline, first, '\0') || first.empty()) {
        return std::nullopt;
    }
    return first;
}

}  // namespace platform
