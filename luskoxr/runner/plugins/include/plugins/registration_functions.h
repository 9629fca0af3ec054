#pragma once
// The registration functions of the plugins the shell registers. The stand-ins
// record their registration through the registrar they are given, and return.

#include "embedding/embedding.h"

#ifdef PLUGIN_BUILDING_DLL
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

PLUGIN_API void AutoUpdaterWindowsPluginCApiRegisterWithRegistrar(EmbeddingRegistrar* registrar);
PLUGIN_API void OpenDirWindowsPluginCApiRegisterWithRegistrar(EmbeddingRegistrar* registrar);
PLUGIN_API void ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    EmbeddingRegistrar* registrar);
PLUGIN_API void TrayManagerPluginRegisterWithRegistrar(EmbeddingRegistrar* registrar);
PLUGIN_API void UrlLauncherWindowsRegisterWithRegistrar(EmbeddingRegistrar* registrar);
PLUGIN_API void VclibsPluginCApiRegisterWithRegistrar(EmbeddingRegistrar* registrar);
PLUGIN_API void WindowManagerPluginRegisterWithRegistrar(EmbeddingRegistrar* registrar);

/// Linked into the program (a static library), not a DLL.
void FirebaseCorePluginCApiRegisterWithRegistrar(EmbeddingRegistrar* registrar);

#ifdef __cplusplus
}
#endif
