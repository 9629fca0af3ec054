/*
 * Checks that each plugin's registration function is reachable under its exact name and reports
 * itself through the registrar it is given. The fixture owns an engine and hands out its
 * registrars by name; a test calls a registration function with one of them and looks for the
 * matching line in the embedding's in-process record. That record is shared by the whole process,
 * so SetUp empties it before each test.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "embedding/embedding.h"
#include "embedding/view_controller.hpp"
#include "plugins/registration_functions.h"
#include "runner_test_support/embedding_record.hpp"

namespace {

using luskoxr::test_support::recorded_lines;
using ::testing::Contains;

using RegistrationFunction = void (*)(EmbeddingRegistrar*);

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller is already built when SetUp runs, so clearing the record here also drops
    // whatever its creation logged.
    embedding_script_override(&script_);
    embedding_record_clear();
    ASSERT_NE(controller_.engine(), nullptr);
  }
  // Takes the override away again, so the next test does not start under this one's script.
  void TearDown() override { embedding_script_override(nullptr); }

  EmbeddingRegistrar* registrar(const char* name) {
    return FlutterDesktopEngineGetPluginRegistrar(controller_.engine()->handle(), name);
  }

  const EmbeddingScript script_{};
  embedding::ViewController controller_{64, 64, embedding::Project{}};
};

TEST_F(Plugins, EachDllRegistersByItsFunctionsName) {
  struct Case {
    const wchar_t* dll;
    const char* function;
    const char* registrar;
  };
  const Case cases[] = {
      {L"auto_updater_windows_plugin.dll", "AutoUpdaterWindowsPluginCApiRegisterWithRegistrar",
       "AutoUpdaterWindowsPluginCApi"},
      {L"open_dir_windows_plugin.dll", "OpenDirWindowsPluginCApiRegisterWithRegistrar",
       "OpenDirWindowsPluginCApi"},
      {L"screen_retriever_windows_plugin.dll",
       "ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar", "ScreenRetrieverWindowsPluginCApi"},
      {L"tray_manager_plugin.dll", "TrayManagerPluginRegisterWithRegistrar", "TrayManagerPlugin"},
      {L"url_launcher_windows_plugin.dll", "UrlLauncherWindowsRegisterWithRegistrar",
       "UrlLauncherWindows"},
      {L"vclibs_plugin.dll", "VclibsPluginCApiRegisterWithRegistrar", "VclibsPluginCApi"},
      {L"window_manager_plugin.dll", "WindowManagerPluginRegisterWithRegistrar",
       "WindowManagerPlugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const HMODULE dll = LoadLibraryW(c.dll);
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    // The detour through void* keeps compilers from warning about a cast between unlike function
    // pointer types.
    const auto function = reinterpret_cast<RegistrationFunction>(
        reinterpret_cast<void*>(GetProcAddress(dll, c.function)));
    ASSERT_NE(function, nullptr);
    function(registrar(c.registrar));
    // The record is not cleared between cases, so lines of earlier DLLs are still in it; Contains
    // looks for this one among them.
    EXPECT_THAT(recorded_lines(),
                Contains(std::string("registration=") + c.registrar + " " + c.function));
    FreeLibrary(dll);
  }
}

// Called directly, with no LoadLibraryW, because this function is part of the test program itself.
TEST_F(Plugins, FirebaseCoreIsLinkedIn) {
  FirebaseCorePluginCApiRegisterWithRegistrar(registrar("FirebaseCorePluginCApi"));
  EXPECT_THAT(recorded_lines(),
              Contains("registration=FirebaseCorePluginCApi "
                       "FirebaseCorePluginCApiRegisterWithRegistrar"));
}

}  // namespace
