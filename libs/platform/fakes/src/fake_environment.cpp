/*
 * Builds an environment lookup over a map that the returned closure owns, where a variable holding
 * an empty string still counts as set.
 */
#include "platform/fake/fake_environment.hpp"

namespace platform::fake {

EnvironmentLookup fake_environment(std::map<std::string, std::string> variables) {
    return
        [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            auto found = variables.find(name);
            if (found == variables.end()) {
                return std::nullopt;
            }
            return found->second;
        };
}

}  // namespace platform::fake
