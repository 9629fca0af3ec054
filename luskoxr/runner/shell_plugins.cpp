/*
 * Pairs each plugin's registration function with a registrar name and calls them one after
 * another, each with the registrar the engine gives for that name.
 */
#include "shell_plugins.hpp"

#include "plugins/registration_functions.h"

namespace luskoxr {
namespace {

// The registrar name is the function's name without its RegisterWithRegistrar ending:
// UrlLauncherWindowsRegisterWithRegistrar goes with "UrlLauncherWindows".
struct ShellPlugin {
  const char* registrar_name;
  void (*register_with_registrar)(EmbeddingRegistrar* registrar);
};

}  // namespace

// Table order is registration order, and the window tests compare the whole sequence, so a new,
// removed or moved entry changes what they must expect.
void register_shell_plugins(embedding::Engine& engine) {
  // Imported functions: their addresses are known only once the DLLs load.
  const ShellPlugin plugins[] = {
      {"AutoUpdaterWindowsPluginCApi", AutoUpdaterWindowsPluginCApiRegisterWithRegistrar},
      {"FirebaseCorePluginCApi", FirebaseCorePluginCApiRegisterWithRegistrar},
      {"OpenDirWindowsPluginCApi", OpenDirWindowsPluginCApiRegisterWithRegistrar},
      {"ScreenRetrieverWindowsPluginCApi", ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
      {"TrayManagerPlugin", TrayManagerPluginRegisterWithRegistrar},
      {"UrlLauncherWindows", UrlLauncherWindowsRegisterWithRegistrar},
      {"VclibsPluginCApi", VclibsPluginCApiRegisterWithRegistrar},
      {"WindowManagerPlugin", WindowManagerPluginRegisterWithRegistrar},
  };
  for (const ShellPlugin& plugin : plugins) {
    plugin.register_with_registrar(
        FlutterDesktopEngineGetPluginRegistrar(engine.handle(), plugin.registrar_name));
  }
}

}  // namespace luskoxr
