/*
 * Wraps the embedding's C controller handle: the constructor creates it and wraps its engine, the
 * other methods pass the handle on, and the destructor releases it.
 */
#include "embedding/view_controller.hpp"

#include <new>
#include <vector>

namespace embedding {

ViewController::ViewController(int width, int height, const Project& project) {
  std::vector<const char*> arguments;
  arguments.reserve(project.dart_entrypoint_arguments.size());
  for (const std::string& argument : project.dart_entrypoint_arguments) {
    // Borrows the text from project, which outlives the create call; the embedding copies the
    // texts during that call.
    arguments.push_back(argument.c_str());
  }
  const EmbeddingProject description{
      .assets_path = project.assets_path.c_str(),
      .icu_data_path = project.icu_data_path.c_str(),
      .aot_library_path = project.aot_library_path.c_str(),
      .dart_entrypoint = project.dart_entrypoint.c_str(),
      .dart_entrypoint_argc = arguments.size(),
      .dart_entrypoint_argv = arguments.data(),
  };
  controller_ = embedding_view_controller_create(width, height, &description);
  if (controller_ == nullptr) throw std::bad_alloc();
  // A missing engine is no error here: engine_ stays null, and callers must check engine() before
  // use.
  if (EmbeddingEngine* engine = embedding_view_controller_engine(controller_)) {
    engine_ = std::make_unique<Engine>(engine);
  }
}

// Runs before engine_ is destroyed, which is fine because Engine does not use its handle when it
// goes.
ViewController::~ViewController() { embedding_view_controller_destroy(controller_); }

EmbeddingView* ViewController::view() const {
  return embedding_view_controller_view(controller_);
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window, UINT message,
                                                                WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!embedding_view_controller_handle_top_level_window_proc(controller_, window, message, wparam,
                                                              lparam, &result)) {
    // Keeps "not handled" apart from a handled message whose result is 0.
    return std::nullopt;
  }
  return result;
}

void ViewController::ForceRedraw() { embedding_view_controller_force_redraw(controller_); }

}  // namespace embedding
