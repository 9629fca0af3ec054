/*
 * Hands out process-wide type numbers and readable type names.
 */
#include "engine/detail/type_key.hpp"

#include <cxxabi.h>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace engine::detail {

TypeKey next_type_key() {
    static std::atomic<TypeKey> next{0};
    // The atomic increment gives concurrent callers different keys, counting from 0.
    return next++;
}

std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    // A name that cannot be demangled is returned as it came.
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace engine::detail
