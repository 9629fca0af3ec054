#pragma once

#include <memory>
#include <optional>

#include <windows.h>

#include "embedding/embedding.h"
#include "embedding/engine.hpp"
#include "embedding/project.hpp"

namespace embedding {

/// A view controller with its engine and view; destroying it destroys both.
/// Use on the thread that runs the message loop.
class ViewController {
 public:
  ViewController(int width, int height, const Project& project);
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;
  ~ViewController();

  /// Null when the engine could not be created.
  [[nodiscard]] Engine* engine() const { return engine_.get(); }
  /// Null when the view could not be created.
  [[nodiscard]] EmbeddingView* view() const;

  /// The result when the embedding handled the message.
  [[nodiscard]] std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message,
                                                                WPARAM wparam, LPARAM lparam);
  void ForceRedraw();

 private:
  EmbeddingViewController* controller_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace embedding
