/*
 * Hosts an embedding view in a native window and keeps that window hidden until a frame arrives.
 * Creation builds the controller, registers plugins, attaches the view and then requests a frame
 * whose callback reveals the window. The controller exists only between creation and destruction,
 * so message handling checks for it first.
 */
#include "flutter_window.hpp"

#include "shell_plugins.hpp"

namespace luskoxr {

FlutterWindow::FlutterWindow(const embedding::Project& project) : project_(project) {}

FlutterWindow::~FlutterWindow() { flutter_controller_.reset(); }

bool FlutterWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;
  const RECT frame = QueryClientArea();
  flutter_controller_ = std::make_unique<embedding::ViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  // The controller can exist without an engine or a view, so both are checked before either is
  // used below.
  if (flutter_controller_->engine() == nullptr || flutter_controller_->view() == nullptr) {
    return false;
  }
  register_shell_plugins(*flutter_controller_->engine());
  AttachContent(FlutterDesktopViewGetHWND(flutter_controller_->view()));
  // The window stays hidden until there is something to show in it.
  flutter_controller_->engine()->SetNextFrameCallback([this] { RevealWindow(); });
  // A first frame even if the Dart side draws nothing yet.
  flutter_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnWindowDestroyed() { flutter_controller_.reset(); }

LRESULT FlutterWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept {
  if (flutter_controller_) {
    // The embedding sees each message first, and a result from it ends handling, even for
    // WM_FONTCHANGE.
    if (const auto result =
            flutter_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && flutter_controller_ && flutter_controller_->engine()) {
    flutter_controller_->engine()->ReloadSystemFonts();
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

}  // namespace luskoxr
