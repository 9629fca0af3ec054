#pragma once

#include <map>
#include <string>

#include "platform/app_data_folders.hpp"

namespace platform::fake {

/// An environment holding exactly these variables, for AppDataFolders in tests.
EnvironmentLookup fake_environment(std::map<std::string, std::string> variables);

}  // namespace platform::fake
