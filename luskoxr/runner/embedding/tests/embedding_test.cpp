/*
 * Exercises the embedding through its C++ wrapper and its exported functions, using real windows
 * and a pumped message loop. Tests steer it with environment variables or an in-process script,
 * then check window state, return values and the recorded events. The record and the override
 * belong to the process, so the fixture resets them around tests. The last DPI test starts a
 * separate program, because it needs a process that begins after the setting has changed.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "embedding/embedding.h"
#include "embedding/view_controller.hpp"
#include "runner_test_support/embedding_record.hpp"
#include "runner_test_support/messages.hpp"
#include "runner_test_support/processes.hpp"
#include "runner_test_support/scoped_state.hpp"

namespace {

using namespace std::chrono_literals;
using luskoxr::test_support::pump_messages_for;
using luskoxr::test_support::pump_messages_until;
using luskoxr::test_support::recorded_lines;
using luskoxr::test_support::ScopedEnvironmentVariable;
using luskoxr::test_support::ScopedTopLevelWindow;
using ::testing::ElementsAre;

// Shared by the tests, so one that needs other arguments changes a copy.
const embedding::Project kProject{
    .assets_path = L"data\\flutter_assets",
    .icu_data_path = L"data\\icudtl.dat",
    .aot_library_path = L"data\\app.so",
    .dart_entrypoint = "",
    .dart_entrypoint_arguments = {},
};

// The scoped variables are members, so they are in place before SetUp runs and last until after
// TearDown. With them unset and no override, a test starts from the default script.
class Embedding : public ::testing::Test {
 protected:
  void SetUp() override {
    embedding_script_override(nullptr);
    // Without this, events from earlier tests in the same process would appear in the exact
    // comparisons below.
    embedding_record_clear();
  }
  void TearDown() override { embedding_script_override(nullptr); }

  // No scripting variable leaks in from the environment the suite runs in.
  ScopedEnvironmentVariable no_fail_{L"LUSKOXR_EMBEDDING_FAIL", nullptr};
  ScopedEnvironmentVariable no_handle_{L"LUSKOXR_EMBEDDING_HANDLE", nullptr};
  ScopedEnvironmentVariable no_record_{L"LUSKOXR_EMBEDDING_RECORD", nullptr};
};

// Keeps the recorded order and drops other events, so a test can compare its own lines without
// listing the project lines that each controller creation adds.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        std::string_view prefix) {
  std::vector<std::string> matching;
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) matching.push_back(line);
  }
  return matching;
}

TEST_F(Embedding, ViewIsAChildWindowThatTakesAParent) {
  // Declared before the controller so that it is destroyed after it; destroying a parent window
  // also destroys its children, which would take the view away early.
  const ScopedTopLevelWindow parent;
  embedding::ViewController controller(320, 200, kProject);
  ASSERT_NE(controller.view(), nullptr);
  const HWND view = FlutterDesktopViewGetHWND(controller.view());
  ASSERT_TRUE(IsWindow(view));
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);

  // The view starts under a message-only parent, so this move is what places it in an ordinary
  // window tree.
  SetParent(view, parent.get());
  EXPECT_EQ(GetParent(view), parent.get());
  EXPECT_TRUE(IsChild(parent.get(), view));
  ASSERT_TRUE(MoveWindow(view, 0, 0, 100, 50, TRUE));
  GetClientRect(view, &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 50);

  ShowWindow(parent.get(), SW_SHOWNORMAL);
  SetFocus(view);
  EXPECT_EQ(GetFocus(), view);
}

TEST_F(Embedding, DestroyingTheControllerDestroysItsView) {
  // The handle is kept outside the block because the view object is gone once the controller is
  // destroyed; IsWindow can still be asked about the old handle.
  HWND view = nullptr;
  {
    embedding::ViewController controller(320, 200, kProject);
    ASSERT_NE(controller.view(), nullptr);
    view = FlutterDesktopViewGetHWND(controller.view());
  }
  EXPECT_FALSE(IsWindow(view));
}

// Goes through three stages: the frame requested at creation runs the first callback, a redraw
// without a callback does nothing, and a second callback runs after another redraw.
TEST_F(Embedding, NextFrameCallbackRunsOnceFromTheMessageLoop) {
  const ScopedTopLevelWindow hidden_parent;
  int frames = 0;
  embedding::ViewController controller(320, 200, kProject);
  ASSERT_NE(controller.engine(), nullptr);
  SetParent(FlutterDesktopViewGetHWND(controller.view()), hidden_parent.get());
  controller.engine()->SetNextFrameCallback([&] { ++frames; });
  EXPECT_EQ(frames, 0) << "the first frame is reported from the message loop";

  EXPECT_TRUE(pump_messages_until([&] { return frames > 0; }, 2s));
  // Pumping on after the first call gives an unwanted second call time to show itself.
  pump_messages_for(100ms);
  EXPECT_EQ(frames, 1);
  // Running the callback does not show the parent by itself; revealing a window is left to the
  // callback.
  EXPECT_FALSE(IsWindowVisible(hidden_parent.get()));

  controller.ForceRedraw();
  pump_messages_for(100ms);
  EXPECT_EQ(frames, 1) << "a callback that ran is released";

  // Setting a callback posts nothing, so the redraw that follows is needed to make it run.
  controller.engine()->SetNextFrameCallback([&] { ++frames; });
  controller.ForceRedraw();
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(pump_messages_until([&] { return frames > 1; }, 2s));
  pump_messages_for(100ms);
  EXPECT_EQ(frames, 2);
  // The redraw between the two callbacks leaves no line, because present_frame returns before
  // recording when no callback is set.
  EXPECT_THAT(lines_starting(recorded_lines(), "next_frame"),
              ElementsAre("next_frame", "next_frame"));
}

// Covers both identity and recording: a repeated name gives back the same registrar, yet each
// request leaves its own line.
TEST_F(Embedding, RegistrarsAreHandedOutPerNameInTheOrderAsked) {
  embedding::ViewController controller(320, 200, kProject);
  ASSERT_NE(controller.engine(), nullptr);
  EmbeddingEngine* engine = controller.engine()->handle();
  EmbeddingRegistrar* first = FlutterDesktopEngineGetPluginRegistrar(engine, "First");
  EmbeddingRegistrar* second = FlutterDesktopEngineGetPluginRegistrar(engine, "Second");
  EmbeddingRegistrar* again = FlutterDesktopEngineGetPluginRegistrar(engine, "First");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again);
  EXPECT_NE(embedding_registrar_messenger(first), nullptr);
  // The messenger belongs to the engine, so registrars with different names share it.
  EXPECT_EQ(embedding_registrar_messenger(first), embedding_registrar_messenger(second));

  embedding_registrar_record_registration(second, "SecondRegisterWithRegistrar");
  // The prefix "regist" selects both "registrar=" and "registration=" lines, which shows how
  // requests and registrations are ordered among themselves.
  EXPECT_THAT(lines_starting(recorded_lines(), "regist"),
              ElementsAre("registrar=First", "registrar=Second", "registrar=First",
                          "registration=Second SecondRegisterWithRegistrar"));
}

// A missing engine implies a missing view, since the view is built on the engine. The "Engine" and
// empty rows show that an unknown value causes no failure.
TEST_F(Embedding, ScriptedFailuresLeaveNoEngineOrNoView) {
  struct Case {
    const wchar_t* fail;
    bool engine;
    bool view;
  };
  const Case cases[] = {
      {nullptr, true, true},
      {L"engine", false, false},
      {L"view", true, false},
      {L"Engine", true, true},
      {L"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail != nullptr ? c.fail : L"(unset)");
    // Set before the controller is built, because creation is when the failure setting is read.
    const ScopedEnvironmentVariable fail(L"LUSKOXR_EMBEDDING_FAIL", c.fail);
    embedding::ViewController controller(320, 200, kProject);
    EXPECT_EQ(controller.engine() != nullptr, c.engine);
    EXPECT_EQ(controller.view() != nullptr, c.view);
  }
}

// The rows cover decimal and hexadecimal message numbers, a negative result, a message that does
// not match and malformed texts. WM_FONTCHANGE is 0x1D, so "0X1D:0" matches it and returns 0,
// which must stay distinct from no result.
TEST_F(Embedding, ScriptedMessageReturnsItsResult) {
  struct Case {
    const wchar_t* handle;
    UINT message;
    std::optional<LRESULT> result;
  };
  const Case cases[] = {
      {L"5:7", WM_SIZE, 7},
      {L"0x0005:-3", WM_SIZE, -3},
      {L"0X1D:0", WM_FONTCHANGE, 0},
      {L"5:7", WM_MOVE, std::nullopt},
      {nullptr, WM_SIZE, std::nullopt},
      {L"5", WM_SIZE, std::nullopt},
      {L"5:", WM_SIZE, std::nullopt},
      {L":7", WM_SIZE, std::nullopt},
      {L"5:7x", WM_SIZE, std::nullopt},
      {L"size:7", WM_SIZE, std::nullopt},
      {L"0x:7", WM_SIZE, std::nullopt},
  };
  const ScopedTopLevelWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle != nullptr ? c.handle : L"(unset)");
    const ScopedEnvironmentVariable handle(L"LUSKOXR_EMBEDDING_HANDLE", c.handle);
    embedding::ViewController controller(320, 200, kProject);
    EXPECT_EQ(controller.HandleTopLevelWindowProc(window.get(), c.message, 0, 0), c.result);
  }
}

// The environment asks for an engine failure and the override for a view failure. An engine
// without a view therefore proves that the override replaces the environment entirely.
TEST_F(Embedding, InProcessScriptOverridesTheEnvironment) {
  const ScopedEnvironmentVariable fail(L"LUSKOXR_EMBEDDING_FAIL", L"engine");
  const EmbeddingScript script{.failure = EMBEDDING_FAIL_VIEW,
                               .handles_message = TRUE,
                               .handled_message = WM_SIZE,
                               .handled_result = 42,
                               .record_path = nullptr};
  embedding_script_override(&script);
  embedding::ViewController controller(320, 200, kProject);
  EXPECT_NE(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
  // Message handling depends on the script alone, so it works without a view and with a null
  // window.
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, WM_SIZE, 0, 0), 42);
}

// Compares the complete record, so an extra, missing or reordered event fails the test.
TEST_F(Embedding, ProjectIsRecordedWithItsArgumentsAsHex) {
  const luskoxr::test_support::ScopedTemporaryFile file;
  const ScopedEnvironmentVariable record(L"LUSKOXR_EMBEDDING_RECORD", file.path().c_str());
  embedding::Project project = kProject;
  // The arguments include a space, an empty text, two UTF-8 bytes and a newline. The empty one
  // must still leave a line, and the newline becomes 0a instead of splitting its event.
  project.dart_entrypoint_arguments = {"plain", "two words", "", "\xc3\xa9", "a=b\nc"};
  { const embedding::ViewController controller(320, 200, project); }

  const std::vector<std::string> expected{
      "assets_path=data\\flutter_assets",
      "icu_data_path=data\\icudtl.dat",
      "aot_library_path=data\\app.so",
      "dart_entrypoint=",
      "dart_entrypoint_argument=706c61696e",
      "dart_entrypoint_argument=74776f20776f726473",
      "dart_entrypoint_argument=",
      "dart_entrypoint_argument=c3a9",
      "dart_entrypoint_argument=613d620a63",
  };
  EXPECT_EQ(recorded_lines(), expected);
  // Each event is appended to the file as it is recorded, so the file must hold the same lines as
  // the record in memory.
  EXPECT_EQ(luskoxr::test_support::split_lines(file.read()), expected);
}

// A failed append must not lose the event in memory: record_event stores the line before it tries
// the file.
TEST_F(Embedding, UnwritableRecordFileIsIgnored) {
  const ScopedEnvironmentVariable record(L"LUSKOXR_EMBEDDING_RECORD",
                                         L"C:\\no such folder\\record.txt");
  embedding::ViewController controller(320, 200, kProject);
  ASSERT_NE(controller.engine(), nullptr);
  controller.engine()->ReloadSystemFonts();
  EXPECT_THAT(lines_starting(recorded_lines(), "reload"), ElementsAre("reload_system_fonts"));
}

TEST_F(Embedding, FontReloadsAndOutputResyncsAreRecorded) {
  embedding::ViewController controller(320, 200, kProject);
  ASSERT_NE(controller.engine(), nullptr);
  controller.engine()->ReloadSystemFonts();
  FlutterDesktopResyncOutputStreams();
  controller.engine()->ReloadSystemFonts();
  std::fputs("", stdout);  // the streams still work after the resync
  // The prefix "re" would also select registrar lines, but this test requests no registrar.
  EXPECT_THAT(lines_starting(recorded_lines(), "re"),
              ElementsAre("reload_system_fonts", "resync_output_streams", "reload_system_fonts"));
}

TEST_F(Embedding, DpiIsNinetySixInAFreshPrefix) {
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)),
            96u);
  // A null monitor makes the query fail, which exercises the fallback.
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(nullptr), 96u) << "a failed query gives 96";
}

TEST_F(Embedding, DpiFollowsLogPixelsInAProcessStartedAfterItIsSet) {
  const DWORD dpi = 144;
  std::optional<DWORD> probed;
  {
    const luskoxr::test_support::ScopedRegistryDword log_pixels(L"Control Panel\\Desktop",
                                                               L"LogPixels", &dpi);
    // The probe returns the DPI as its exit code, and runs while log_pixels is still in scope.
    probed = luskoxr::test_support::run_process(
        L"\"" + luskoxr::test_support::program_folder() + L"embedding_dpi_probe.exe\"", 30000);
  }
  // An empty optional compares unequal to 144, so a probe that gave no value fails here too.
  EXPECT_EQ(probed, 144u);
}

}  // namespace
