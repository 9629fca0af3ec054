#pragma once
// The objects behind the interface's opaque handles.

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "embedding/embedding.h"
#include "script.hpp"

/// Carries nothing: no plugin of the stand-ins sends on it.
struct EmbeddingMessenger {};

struct EmbeddingRegistrar {
  std::string plugin_name;
  EmbeddingMessenger* messenger = nullptr;
};

struct EmbeddingEngine {
  EmbeddingMessenger messenger;
  /// In the order first asked for; the pointers stay valid while the engine lives.
  std::vector<std::unique_ptr<EmbeddingRegistrar>> registrars;
  EmbeddingFrameCallback next_frame = nullptr;
  void* next_frame_data = nullptr;

  /// Runs and releases the next-frame callback, if one is set.
  void present_frame();
};

struct EmbeddingView {
  HWND window = nullptr;
  EmbeddingEngine* engine = nullptr;

  EmbeddingView() = default;
  EmbeddingView(const EmbeddingView&) = delete;
  EmbeddingView& operator=(const EmbeddingView&) = delete;
  ~EmbeddingView();

  /// Asks for a frame: the view's window reports it when it handles the
  /// posted message.
  void request_frame() const;
};

struct EmbeddingViewController {
  embedding::Script script;
  // The view points at the engine, so it is declared after it and goes first.
  std::unique_ptr<EmbeddingEngine> engine;
  std::unique_ptr<EmbeddingView> view;
};

namespace embedding {

/// A hidden-parent child window of the view class, sized width × height;
/// null when it cannot be created.
[[nodiscard]] std::unique_ptr<EmbeddingView> create_view(int width, int height,
                                                         EmbeddingEngine& engine);

}  // namespace embedding
