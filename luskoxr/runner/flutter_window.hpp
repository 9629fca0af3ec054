#pragma once

#include <memory>

#include "embedding/project.hpp"
#include "embedding/view_controller.hpp"
#include "win32_window.hpp"

namespace luskoxr {

/// The main window with the embedding's view as its only child: created when
/// the window is, shown once the engine reports its first frame, offered
/// every window message first.
class FlutterWindow : public Win32Window {
 public:
  explicit FlutterWindow(const embedding::Project& project);
  /// Releases the controller itself: by the time the base destructor's
  /// DisposeWindow runs, only the base OnWindowDestroyed can be reached.
  ~FlutterWindow() override;

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) noexcept override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  embedding::Project project_;
  std::unique_ptr<embedding::ViewController> flutter_controller_;
};

}  // namespace luskoxr
