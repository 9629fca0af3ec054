#pragma once
// Implements: the desktop embedding the shell drives, as a stand-in DLL:
// project description, view controller with its engine and view window,
// plugin registrars, the next-frame callback, the top-level message hook, the
// font reload, the monitor DPI query and the output resync; scripting and a
// record of events for tests.
// Lacks: a Dart VM, rendering, and messenger channels (the messenger carries
// nothing).
//
// The interface is plain C (opaque handles, wide and UTF-8 texts, callbacks)
// because each module links its own C++ runtime.

#include <stddef.h>
#include <windows.h>

#ifdef EMBEDDING_BUILDING_DLL
#define EMBEDDING_API __declspec(dllexport)
#else
#define EMBEDDING_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EmbeddingViewController EmbeddingViewController;
typedef struct EmbeddingEngine EmbeddingEngine;
typedef struct EmbeddingView EmbeddingView;
typedef struct EmbeddingRegistrar EmbeddingRegistrar;
typedef struct EmbeddingMessenger EmbeddingMessenger;

/// What the engine runs. The texts are copied by
/// embedding_view_controller_create.
typedef struct EmbeddingProject {
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* aot_library_path;
  /// UTF-8; null or empty: the default entry point.
  const char* dart_entrypoint;
  size_t dart_entrypoint_argc;
  /// UTF-8 texts.
  const char* const* dart_entrypoint_argv;
} EmbeddingProject;

/// Never null. The controller owns an engine and a view, either of which may
/// be absent (see the script). After creation the engine reports a frame
/// from the message loop, never inside this call.
EMBEDDING_API EmbeddingViewController* embedding_view_controller_create(
    int width, int height, const EmbeddingProject* project);
/// Destroys the view, then the engine. Accepts null.
EMBEDDING_API void embedding_view_controller_destroy(EmbeddingViewController* controller);
/// Null when the engine could not be created.
EMBEDDING_API EmbeddingEngine* embedding_view_controller_engine(
    EmbeddingViewController* controller);
/// Null when the view could not be created.
EMBEDDING_API EmbeddingView* embedding_view_controller_view(EmbeddingViewController* controller);
/// Offers a message of the top-level window; TRUE with *result set when the
/// embedding handled it.
EMBEDDING_API BOOL embedding_view_controller_handle_top_level_window_proc(
    EmbeddingViewController* controller, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
    LRESULT* result);
/// Asks for a frame; it is reported from the message loop.
EMBEDDING_API void embedding_view_controller_force_redraw(EmbeddingViewController* controller);

typedef void (*EmbeddingFrameCallback)(void* user_data);
/// The callback runs once, on the next reported frame, and is then released.
/// A second call replaces a callback that has not run yet.
EMBEDDING_API void embedding_engine_set_next_frame_callback(
    EmbeddingEngine* engine, EmbeddingFrameCallback callback, void* user_data);
EMBEDDING_API void embedding_engine_reload_system_fonts(EmbeddingEngine* engine);
/// One registrar per plugin name (UTF-8), owned by the engine.
EMBEDDING_API EmbeddingRegistrar* FlutterDesktopEngineGetPluginRegistrar(
    EmbeddingEngine* engine, const char* plugin_name);

EMBEDDING_API EmbeddingMessenger* embedding_registrar_messenger(EmbeddingRegistrar* registrar);
/// Called by a plugin's registration function (UTF-8 name) to record it.
EMBEDDING_API void embedding_registrar_record_registration(
    EmbeddingRegistrar* registrar, const char* registration_function);

/// The view's window: a child window of a class of its own.
EMBEDDING_API HWND FlutterDesktopViewGetHWND(EmbeddingView* view);

/// The monitor's effective DPI, or 96 when it cannot be read.
EMBEDDING_API UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor);
/// Points the C runtime's standard output and error at the process's
/// current standard handles (after a console has been opened).
EMBEDDING_API void FlutterDesktopResyncOutputStreams(void);

// Scripting. By default a controller reads these environment variables when
// it is created; unset or unknown values give the defaults:
//   LUSKOXR_EMBEDDING_FAIL    "engine" (no engine, no view) or "view" (no view)
//   LUSKOXR_EMBEDDING_HANDLE  "<message>:<result>", decimal or 0x-hex message
//                             and signed decimal result: the top-level hook
//                             handles that message with that result
//   LUSKOXR_EMBEDDING_RECORD  a file to append the record to
// The record file is named by the script in force when a line is written.

typedef enum EmbeddingFailure {
  EMBEDDING_FAIL_NOTHING = 0,
  EMBEDDING_FAIL_ENGINE = 1,
  EMBEDDING_FAIL_VIEW = 2,
} EmbeddingFailure;

typedef struct EmbeddingScript {
  EmbeddingFailure failure;
  BOOL handles_message;
  UINT handled_message;
  LRESULT handled_result;
  /// Null: no record file.
  const wchar_t* record_path;
} EmbeddingScript;

/// In-process tests: replaces the environment with this script (copied);
/// null goes back to the environment.
EMBEDDING_API void embedding_script_override(const EmbeddingScript* script);

// The record: one line per event, "<event>=<value>" or "<event>", in order:
//   assets_path= icu_data_path= aot_library_path= dart_entrypoint=  (creation)
//   dart_entrypoint_argument=<hex of the UTF-8 bytes>              (each, in order)
//   registrar=<name>                    (each request)
//   registration=<registrar name> <registration function>
//   next_frame                          (a next-frame callback ran)
//   reload_system_fonts
//   resync_output_streams
// The process keeps the same lines in memory for tests linked with the DLL.

/// Copies up to capacity bytes of the in-memory record; returns its size.
EMBEDDING_API size_t embedding_record_copy(char* buffer, size_t capacity);
EMBEDDING_API void embedding_record_clear(void);

#ifdef __cplusplus
}
#endif
