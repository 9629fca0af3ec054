/*
 * Creates the view's native window and turns posted frame messages into next-frame callbacks. A
 * request goes through the window's message queue, and the window procedure then finds the view in
 * the window's user data and follows it to the engine. The engine must therefore outlive the view,
 * and callbacks run on the thread that pumps the window's messages.
 */
#include "objects.hpp"

#include "record.hpp"

namespace embedding {
namespace {

constexpr wchar_t kViewClass[] = L"LuskoxrEmbeddingView";
// Posted to the view window for each requested frame.
constexpr UINT kFrameMessage = WM_APP + 1;

LRESULT CALLBACK view_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // WM_NCCREATE carries the pointer passed to CreateWindowExW; storing it here makes the view
    // reachable for later messages. The message still goes on to DefWindowProcW, whose result lets
    // creation continue.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kFrameMessage) {
    if (auto* view = reinterpret_cast<EmbeddingView*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      view->engine->present_frame();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Finds the module containing this code by a function's address, which also works inside a DLL,
// where GetModuleHandleW(nullptr) would name the executable.
HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&view_window_proc), &module);
  return module;
}

bool register_view_class(HINSTANCE module) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = view_window_proc;
  window_class.hInstance = module;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kViewClass;
  // Each view registers the class again, so an existing class counts as success.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<EmbeddingView> create_view(int width, int height, EmbeddingEngine& engine) {
  const HINSTANCE module = this_module();
  if (!register_view_class(module)) return nullptr;
  auto view = std::make_unique<EmbeddingView>();
  view->engine = &engine;
  // A child window needs a parent from the start; the message-only parent
  // holds it until the shell gives it its own with SetParent.
  view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                 HWND_MESSAGE, nullptr, module, view.get());
  if (view->window == nullptr) return nullptr;
  return view;
}

}  // namespace embedding

EmbeddingView::~EmbeddingView() {
  // DestroyWindow works only on the thread that created the window, so the view must be destroyed
  // there.
  if (window != nullptr) DestroyWindow(window);
}

void EmbeddingView::request_frame() const { PostMessageW(window, embedding::kFrameMessage, 0, 0); }

void EmbeddingEngine::present_frame() {
  if (next_frame == nullptr) return;
  const EmbeddingFrameCallback callback = next_frame;
  void* const data = next_frame_data;
  // Cleared before the call, so the callback can set a successor without it being wiped
  // afterwards.
  next_frame = nullptr;
  next_frame_data = nullptr;
  embedding::record_event("next_frame");
  callback(data);
}
