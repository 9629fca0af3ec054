#include "common_skf/display_finder.hpp"

namespace common_skf {

std::size_t DisplayFinderHash::operator()(const DisplayFinder& finder) const noexcept {
    const std::size_t h = std::hash<std::string>{}(finder.name);
    // Boost's hash_combine mixing, so equal names with different ids spread.
    return h ^
           (std::hash<std::uint32_t>{}(finder.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace common_skf
