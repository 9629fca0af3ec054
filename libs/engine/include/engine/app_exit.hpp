#pragma once

#include <cstdint>

namespace engine {

/// Event that ends the frame loop once the current frame has finished.
struct AppExit {
    std::uint8_t code = 0;  ///< 0 is success

    static AppExit success() { return AppExit{0}; }
    static AppExit error(std::uint8_t code = 1) {
        return AppExit{code == 0 ? std::uint8_t{1} : code};
    }
    bool is_success() const { return code == 0; }
    bool operator==(const AppExit&) const = default;
};

}  // namespace engine
