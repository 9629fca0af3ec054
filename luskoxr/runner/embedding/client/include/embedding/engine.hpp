#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "embedding/embedding.h"

namespace embedding {

/// The engine of a view controller; the controller owns it. Use on the thread
/// that runs the message loop.
class Engine {
 public:
  explicit Engine(EmbeddingEngine* engine) : engine_(engine) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] EmbeddingEngine* handle() const { return engine_; }

  /// Runs the callback once, on the next frame the engine reports, then
  /// releases it.
  void SetNextFrameCallback(std::function<void()> callback);
  void ReloadSystemFonts();

 private:
  static void run_next_frame(void* engine);

  EmbeddingEngine* engine_;
  std::function<void()> next_frame_;
};

}  // namespace embedding
