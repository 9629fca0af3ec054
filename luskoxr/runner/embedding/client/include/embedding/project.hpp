#pragma once

#include <string>
#include <vector>

namespace embedding {

/// What the engine runs: asset, ICU data and ahead-of-time library paths, the
/// Dart entry point (empty: the default one) and its arguments (UTF-8).
struct Project {
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string dart_entrypoint;
  std::vector<std::string> dart_entrypoint_arguments;

  bool operator==(const Project&) const = default;
};

}  // namespace embedding
