#pragma once

#include <string>

#include "embedding/project.hpp"

namespace luskoxr {

/// The project of a folder (passed on as it is; the engine resolves it): its
/// assets, ICU data and ahead-of-time library, and the default entry point.
[[nodiscard]] embedding::Project project_paths(const std::wstring& folder);

}  // namespace luskoxr
