/*
 * Builds a project by appending fixed file names to the folder, without checking that any of them
 * exists.
 */
#include "project_paths.hpp"

namespace luskoxr {

embedding::Project project_paths(const std::wstring& folder) {
  return embedding::Project{
      .assets_path = folder + L"\\flutter_assets",
      .icu_data_path = folder + L"\\icudtl.dat",
      .aot_library_path = folder + L"\\app.so",
      .dart_entrypoint = "",
      .dart_entrypoint_arguments = {},
  };
}

}  // namespace luskoxr
