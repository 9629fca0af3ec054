/*
 * Writes an entity as index, then generation: 7 and 2 give 7v2.
 */
#include "engine/entity.hpp"

namespace engine {

std::string to_string(Entity entity) {
    return fmt::format("{}v{}", entity.index, entity.generation);
}

}  // namespace engine
