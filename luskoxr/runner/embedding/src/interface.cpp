// The exported C functions. None lets an exception out: each module has its
// own C++ runtime.
#include "embedding/embedding.h"

#include <cstdio>
#include <io.h>
#include <shellscalingapi.h>
#include <string>

#include "objects.hpp"
#include "record.hpp"
#include "script.hpp"
#include "texts.hpp"

namespace {

// A null pointer becomes an empty string here, since constructing a std::wstring from null is
// undefined.
std::wstring wide_or_empty(const wchar_t* text) { return text != nullptr ? text : L""; }

// Writes one event per field in a fixed order, then one per entrypoint argument. A null text still
// gets its line, with nothing after the equals sign.
void record_project(const EmbeddingProject& project) {
  using embedding::record_event;
  using embedding::utf8_from_wide;
  record_event("assets_path=" + utf8_from_wide(wide_or_empty(project.assets_path)));
  record_event("icu_data_path=" + utf8_from_wide(wide_or_empty(project.icu_data_path)));
  record_event("aot_library_path=" + utf8_from_wide(wide_or_empty(project.aot_library_path)));
  record_event(std::string("dart_entrypoint=") +
               (project.dart_entrypoint != nullptr ? project.dart_entrypoint : ""));
  for (std::size_t i = 0; i < project.dart_entrypoint_argc; ++i) {
    const char* argument = project.dart_entrypoint_argv[i];
    // In hex an argument holding a newline stays on one line: "a=b\nc" is recorded as 613d620a63.
    record_event("dart_entrypoint_argument=" +
                 embedding::hex_bytes(argument != nullptr ? argument : ""));
  }
}

/// Points one C runtime stream at a duplicate of a standard handle, so that
/// closing the stream never closes the process's handle.
void resync_stream(DWORD standard_handle, FILE* stream) {
  HANDLE handle = GetStdHandle(standard_handle);
  // GetStdHandle gives null when the process has no such handle, as in a windowed program without
  // a console; the stream then stays as it was.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  HANDLE duplicate = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle, process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  // On success the descriptor owns the duplicate, and _close releases both; on failure ownership
  // stays here, so the handle is closed directly.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate), 0);
  if (descriptor < 0) {
    CloseHandle(duplicate);
    return;
  }
  // Text already buffered must reach the old target before the descriptor beneath the stream is
  // switched.
  std::fflush(stream);
  _dup2(descriptor, _fileno(stream));
  _close(descriptor);
}

}  // namespace

extern "C" {

// Builds the engine before the view, which keeps a pointer to it. A scripted failure still returns
// a controller, with the engine or view left null; a null controller means an exception was
// caught. The caller owns the result and gives it back through embedding_view_controller_destroy.
EmbeddingViewController* embedding_view_controller_create(int width, int height,
                                                          const EmbeddingProject* project) {
  try {
    auto controller = std::make_unique<EmbeddingViewController>();
    // The script is copied once, so a later override or environment change does not alter which
    // message this controller handles.
    controller->script = embedding::current_script();
    if (project != nullptr) record_project(*project);
    if (controller->script.failure != EMBEDDING_FAIL_ENGINE) {
      controller->engine = std::make_unique<EmbeddingEngine>();
      if (controller->script.failure != EMBEDDING_FAIL_VIEW) {
        controller->view = embedding::create_view(width, height, *controller->engine);
      }
    }
    // The frame message is only posted, so a callback set after this call but before the thread
    // pumps messages still gets this first frame.
    if (controller->view) controller->view->request_frame();
    return controller.release();
  } catch (...) {
    return nullptr;
  }
}

void embedding_view_controller_destroy(EmbeddingViewController* controller) {
  if (controller == nullptr) return;
  controller->view.reset();
  controller->engine.reset();
  delete controller;
}

EmbeddingEngine* embedding_view_controller_engine(EmbeddingViewController* controller) {
  return controller->engine.get();
}

EmbeddingView* embedding_view_controller_view(EmbeddingViewController* controller) {
  return controller->view.get();
}

// Compares the message number alone, against the script copied at creation. The result is written
// only when TRUE is returned.
BOOL embedding_view_controller_handle_top_level_window_proc(EmbeddingViewController* controller,
                                                            HWND, UINT message, WPARAM, LPARAM,
                                                            LRESULT* result) {
  const embedding::Script& script = controller->script;
  if (!script.handled_message || *script.handled_message != message) return FALSE;
  *result = script.handled_result;
  return TRUE;
}

void embedding_view_controller_force_redraw(EmbeddingViewController* controller) {
  if (controller->view) controller->view->request_frame();
}

// Replaces a callback that has not run yet, which then never runs. Setting one does not request a
// frame.
void embedding_engine_set_next_frame_callback(EmbeddingEngine* engine,
                                              EmbeddingFrameCallback callback, void* user_data) {
  engine->next_frame = callback;
  engine->next_frame_data = user_data;
}

void embedding_engine_reload_system_fonts(EmbeddingEngine*) {
  embedding::record_event("reload_system_fonts");
}

// Hands out one registrar per name, treating a null name as empty. The request is recorded before
// the lookup, so asking twice for "First" gives two events but one registrar.
EmbeddingRegistrar* FlutterDesktopEngineGetPluginRegistrar(EmbeddingEngine* engine,
                                                           const char* plugin_name) {
  try {
    const std::string name = plugin_name != nullptr ? plugin_name : "";
    embedding::record_event("registrar=" + name);
    for (const auto& registrar : engine->registrars) {
      if (registrar->plugin_name == name) return registrar.get();
    }
    auto registrar = std::make_unique<EmbeddingRegistrar>();
    registrar->plugin_name = name;
    registrar->messenger = &engine->messenger;
    // The vector holds unique_ptrs, so its growth moves the pointers and not the registrars they
    // own.
    return engine->registrars.emplace_back(std::move(registrar)).get();
  } catch (...) {
    return nullptr;
  }
}

EmbeddingMessenger* embedding_registrar_messenger(EmbeddingRegistrar* registrar) {
  return registrar->messenger;
}

void embedding_registrar_record_registration(EmbeddingRegistrar* registrar,
                                             const char* registration_function) {
  try {
    embedding::record_event("registration=" + registrar->plugin_name + " " +
                            (registration_function != nullptr ? registration_function : ""));
  } catch (...) {
  }
}

HWND FlutterDesktopViewGetHWND(EmbeddingView* view) { return view->window; }

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  // A failed query, as for a null monitor, gives 96, so callers never receive zero.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
    return USER_DEFAULT_SCREEN_DPI;
  }
  return dpi_x;
}

void FlutterDesktopResyncOutputStreams(void) {
  resync_stream(STD_OUTPUT_HANDLE, stdout);
  resync_stream(STD_ERROR_HANDLE, stderr);
  embedding::record_event("resync_output_streams");
}

// Copies the fields, so the caller's struct and path need not outlive the call. Null lifts the
// override and puts the environment back in force.
void embedding_script_override(const EmbeddingScript* script) {
  try {
    if (script == nullptr) {
      embedding::override_script(std::nullopt);
      return;
    }
    embedding::Script copy;
    copy.failure = script->failure;
    // Left unset otherwise, which keeps message number 0 distinct from handling nothing.
    if (script->handles_message) copy.handled_message = script->handled_message;
    copy.handled_result = script->handled_result;
    copy.record_path = wide_or_empty(script->record_path);
    embedding::override_script(std::move(copy));
  } catch (...) {
  }
}

// Returns the full length whatever the capacity, and writes no terminator: for a 40-byte record
// and a capacity of 16, it copies 16 bytes and returns 40.
size_t embedding_record_copy(char* buffer, size_t capacity) {
  try {
    const std::string record = embedding::recorded_events();
    record.copy(buffer, capacity < record.size() ? capacity : record.size());
    return record.size();
  } catch (...) {
    return 0;
  }
}

void embedding_record_clear(void) { embedding::clear_recorded_events(); }

}  // extern "C"
