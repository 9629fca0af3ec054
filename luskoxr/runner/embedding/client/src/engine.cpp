/*
 * Keeps the callback in the Engine and gives the DLL only a static function and this object's
 * address.
 */
#include "embedding/engine.hpp"

#include <cstdio>

namespace embedding {

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_ = std::move(callback);
  embedding_engine_set_next_frame_callback(engine_, next_frame_ ? &Engine::run_next_frame : nullptr,
                                           this);
}

void Engine::ReloadSystemFonts() { embedding_engine_reload_system_fonts(engine_); }

void Engine::run_next_frame(void* engine) {
  // Called by the DLL: nothing may escape into it.
  auto callback = std::move(static_cast<Engine*>(engine)->next_frame_);
  // Emptied before the call, so a callback can set its successor without having it wiped
  // afterwards.
  static_cast<Engine*>(engine)->next_frame_ = nullptr;
  try {
    if (callback) callback();
  } catch (...) {
    std::fputs("embedding: the next-frame callback failed\n", stderr);
  }
}

}  // namespace embedding
