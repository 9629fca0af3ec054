/*
 * Drives the window classes inside the test process, with a scripted embedding and a recorder in
 * place of the window attribute call. Each test opens a window as the program does, sends it
 * messages directly and checks its rectangles, the focus, the embedding's record or the recorded
 * attribute calls. The script, the record and the attribute calls are process-wide, so the fixture
 * resets them around each test. The last two tests need no window and check text conversion and
 * path joining alone.
 */
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "command_line.hpp"
#include "embedding/embedding.h"
#include "flutter_window.hpp"
#include "project_paths.hpp"
#include "runner_test_support/embedding_record.hpp"
#include "runner_test_support/messages.hpp"
#include "runner_test_support/scoped_state.hpp"
#include "shell_values.hpp"
#include "win32_window.hpp"
#include "window_attribute.hpp"

// Found by argument lookup, so RECT's namespace (the global one) holds them.
bool operator==(const RECT& a, const RECT& b) {
  // RECT is a plain C struct without comparison, which EXPECT_EQ needs.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest finds this by argument lookup as well and prints coordinates instead of raw bytes
// when a comparison fails.
void PrintTo(const RECT& rect, std::ostream* out) {
  *out << "(" << rect.left << ", " << rect.top << ") - (" << rect.right << ", " << rect.bottom
       << ")";
}

namespace {

using namespace std::chrono_literals;
using luskoxr::FlutterWindow;
using luskoxr::Win32Window;
using luskoxr::test_support::pump_messages_until;
using luskoxr::test_support::recorded_lines;
using luskoxr::test_support::ScopedRegistryDword;

// One call to the attribute setter, with the value already read out, since the pointer it came
// through may be gone by the time of the comparison.
struct AttributeCall {
  HWND window;
  DWORD attribute;
  BOOL value;
  DWORD size;
  bool operator==(const AttributeCall&) const = default;
};
// Global because the setter is replaced by a plain function, which cannot carry a reference to the
// fixture.
std::vector<AttributeCall> attribute_calls;

// Reads the value as a BOOL, which is right only for attributes of that type. The size is kept
// too, so a test can check that four bytes were announced.
HRESULT record_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  attribute_calls.push_back({window, attribute, *static_cast<const BOOL*>(value), size});
  return S_OK;
}

// Installs the script and the attribute recorder before each test body and removes both
// afterwards. A theme value set on the machine is deleted for the length of the test, so windows
// start from the same state everywhere.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    embedding_script_override(&script_);
    embedding_record_clear();
    attribute_calls.clear();
    luskoxr::replace_window_attribute_setter(record_attribute);
  }
  void TearDown() override {
    luskoxr::replace_window_attribute_setter(nullptr);
    embedding_script_override(nullptr);
  }

  /// Opens the main window as the program does.
  static bool open(Win32Window& window) {
    return window.OpenWindow(luskoxr::kWindowTitle, luskoxr::kWindowOrigin, luskoxr::kWindowSize);
  }

  static RECT window_rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }

  static RECT client_rect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
  }

  // Not const: some tests change it and then call embedding_script_override again to put the
  // change in force.
  EmbeddingScript script_{};
  const embedding::Project project_ = luskoxr::project_paths(L"data");
  // Nothing in the test prefix says how apps are themed unless a test sets it.
  ScopedRegistryDword no_theme_{L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", nullptr};
};

TEST_F(ShellWindow, OpensAtItsOriginHiddenUntilTheFirstFrame) {
  FlutterWindow window(project_);
  ASSERT_TRUE(open(window));
  const HWND handle = window.GetHandle();
  wchar_t class_name[64] = {};
  GetClassNameW(handle, class_name, 64);
  EXPECT_STREQ(class_name, luskoxr::kWindowClassName);
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, luskoxr::kWindowTitle);
  // The origin plus the size: 10 + 1280 = 1290 and 10 + 720 = 730, unscaled, so this expects a
  // display at 96 DPI.
  EXPECT_EQ(window_rect(handle), (RECT{10, 10, 1290, 730}));
  EXPECT_FALSE(IsWindowVisible(handle)) << "shown only once the first frame is reported";

  // The window is shown from a message, so nothing can become visible until the test pumps its
  // queue.
  ASSERT_TRUE(pump_messages_until([&] { return IsWindowVisible(handle) != FALSE; }, 5s));
  const HWND view = GetWindow(handle, GW_CHILD);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetParent(view), handle);
  // Both client rectangles start at 0, 0, so equality means the view fills the whole client area.
  EXPECT_EQ(client_rect(view), client_rect(handle));
  EXPECT_EQ(GetFocus(), view);

  std::vector<std::string> registrations;
  for (const auto& line : recorded_lines()) {
    // Keeps the frame request along with the registrations, so the comparison also proves that
    // plugins are registered before the first frame is asked for.
    if (line.starts_with("registration=") || line == "next_frame") registrations.push_back(line);
  }
  EXPECT_THAT(registrations,
              ::testing::ElementsAre(
                  "registration=AutoUpdaterWindowsPluginCApi "
                  "AutoUpdaterWindowsPluginCApiRegisterWithRegistrar",
                  "registration=FirebaseCorePluginCApi FirebaseCorePluginCApiRegisterWithRegistrar",
                  "registration=OpenDirWindowsPluginCApi "
                  "OpenDirWindowsPluginCApiRegisterWithRegistrar",
                  "registration=ScreenRetrieverWindowsPluginCApi "
                  "ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar",
                  "registration=TrayManagerPlugin TrayManagerPluginRegisterWithRegistrar",
                  "registration=UrlLauncherWindows UrlLauncherWindowsRegisterWithRegistrar",
                  "registration=VclibsPluginCApi VclibsPluginCApiRegisterWithRegistrar",
                  "registration=WindowManagerPlugin WindowManagerPluginRegisterWithRegistrar",
                  "next_frame"));
}

// A light theme value of 0 must switch dark mode on and 1 must switch it off. With no value the
// setter must not be called at all, which leaves the title bar as the system draws it.
TEST_F(ShellWindow, TitleBarFollowsTheAppTheme) {
  struct Case {
    const char* name;
    std::optional<DWORD> apps_use_light_theme;
    std::vector<BOOL> dark_mode_values;
  };
  const Case cases[] = {
      {"missing", std::nullopt, {}},
      {"dark", 0, {TRUE}},
      {"light", 1, {FALSE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, because SetUp runs only once for the whole table.
    attribute_calls.clear();
    // A null pointer deletes the value, which makes the "missing" case; the pointer is read only
    // during construction.
    const ScopedRegistryDword theme(
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
        c.apps_use_light_theme ? &*c.apps_use_light_theme : nullptr);
    Win32Window window;
    ASSERT_TRUE(open(window));
    std::vector<AttributeCall> expected;
    // The handle exists only after opening, so the expected calls are put together here and not in
    // the table.
    for (const BOOL value : c.dark_mode_values) expected.push_back({window.GetHandle(), 20, value, 4});
    EXPECT_EQ(attribute_calls, expected);
  }
}

TEST_F(ShellWindow, ColorizationChangeReadsTheThemeAgain) {
  const DWORD light = 1;
  const DWORD dark = 0;
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const ScopedRegistryDword theme(key, L"AppsUseLightTheme", &light);
  Win32Window window;
  ASSERT_TRUE(open(window));
  // Saves the light value and writes the dark one while the window is open; leaving the test
  // undoes the two changes in reverse order.
  const ScopedRegistryDword changed(key, L"AppsUseLightTheme", &dark);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  // The first call comes from opening under the light theme, the second from the message, so the
  // theme is read anew and not remembered.
  const std::vector<AttributeCall> expected{{window.GetHandle(), 20, FALSE, 4},
                                            {window.GetHandle(), 20, TRUE, 4}};
  EXPECT_EQ(attribute_calls, expected);
}

TEST_F(ShellWindow, DpiChangeMovesToTheSuggestedRectangle) {
  Win32Window window;
  ASSERT_TRUE(open(window));
  // Passed by address in lParam, as Windows does it; SendMessageW returns only after the handling,
  // so a local is enough.
  RECT suggested{100, 50, 100 + 1920, 50 + 1080};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  // The window must take the rectangle as given, without scaling it again: 1920 by 1080 at 100,
  // 50.
  EXPECT_EQ(window_rect(window.GetHandle()), suggested);
}

TEST_F(ShellWindow, ViewFollowsTheClientAreaAndTakesTheFocus) {
  FlutterWindow window(project_);
  ASSERT_TRUE(open(window));
  const HWND handle = window.GetHandle();
  const HWND view = GetWindow(handle, GW_CHILD);
  ASSERT_NE(view, nullptr);
  // SWP_NOMOVE makes the two zeros for the position meaningless, so only the size changes.
  SetWindowPos(handle, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(client_rect(view), client_rect(handle));

  // Focus is taken away first; otherwise the view could still hold it from opening and the check
  // would prove nothing.
  SetFocus(nullptr);
  SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), view);
}

TEST_F(ShellWindow, FontChangeReloadsTheSystemFonts) {
  FlutterWindow window(project_);
  ASSERT_TRUE(open(window));
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 0);
  const auto lines = recorded_lines();
  // Exactly one reload: the message must reach the engine, and opening the window must not cause a
  // reload of its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "reload_system_fonts"), 1);
}

// Scripts the embedding to claim WM_SIZE with result 7. The window must return that result and
// skip its own resizing of the view.
TEST_F(ShellWindow, MessageTheEmbeddingHandlesNeverReachesTheWindow) {
  script_.handles_message = TRUE;
  script_.handled_message = WM_SIZE;
  script_.handled_result = 7;
  // SetUp installed the script before these fields were changed, so it is installed again, and
  // before the window is opened.
  embedding_script_override(&script_);
  FlutterWindow window(project_);
  ASSERT_TRUE(open(window));
  const HWND view = GetWindow(window.GetHandle(), GW_CHILD);
  ASSERT_NE(view, nullptr);
  const RECT before = client_rect(view);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200)), 7);
  // A real resize goes the same way as the sent message: the frame becomes 500 by 400 while the
  // view keeps its old size.
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(client_rect(view), before) << "the base WM_SIZE handling never ran";
}

TEST_F(ShellWindow, FailedViewFailsTheOpenAndLeavesNoWindow) {
  script_.failure = EMBEDDING_FAIL_VIEW;
  embedding_script_override(&script_);
  {
    // The inner block destroys the object before the lookup, so the test covers what is left after
    // both the failed open and the cleanup.
    FlutterWindow window(project_);
    EXPECT_FALSE(open(window));
  }
  EXPECT_EQ(FindWindowW(luskoxr::kWindowClassName, luskoxr::kWindowTitle), nullptr);
}

// The window class is shared by the window objects and has to last until the last of them goes,
// whether or not that one has a window open.
TEST_F(ShellWindow, ClassStaysRegisteredWhileAnyWindowObjectLives) {
  const auto registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // Asks for the class under this module's handle, since window classes are registered per
    // module.
    return GetClassInfoExW(GetModuleHandleW(nullptr), luskoxr::kWindowClassName, &window_class) !=
           FALSE;
  };
  auto first = std::make_unique<Win32Window>();
  auto second = std::make_unique<Win32Window>();
  ASSERT_TRUE(open(*first));
  // Disposing of a window that was never opened must not take the object out of the count.
  second->DisposeWindow();  // an object without an open window still counts
  // The object that opened the window goes first; the class must survive because second still
  // lives.
  first.reset();
  EXPECT_TRUE(registered());
  second.reset();
  EXPECT_FALSE(registered());
}

TEST_F(ShellWindow, ExitOnCloseQuitsTheMessageLoopWithCodeZero) {
  for (const bool exit_on_close : {true, false}) {
    SCOPED_TRACE(exit_on_close);
    Win32Window window;
    ASSERT_TRUE(open(window));
    window.SetExitOnClose(exit_on_close);
    // WM_DESTROY is handled before DestroyWindow returns, so the handle can be checked at once,
    // without pumping.
    DestroyWindow(window.GetHandle());
    EXPECT_EQ(window.GetHandle(), nullptr);
    MSG message{};
    // Looks only for WM_QUIT and removes it, so a quit from the first round cannot be taken for
    // one in the second, where none is allowed.
    const bool quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    EXPECT_EQ(quit, exit_on_close);
    if (quit) {
      EXPECT_EQ(message.wParam, 0u);
    }
  }
}

TEST(Utf16ToUtf8, InvalidOrMissingTextsGiveEmpty) {
  struct Case {
    const wchar_t* utf16;
    std::string utf8;
  };
  const wchar_t lone_surrogate[] = {0xd800, 0};
  // The two halves of U+1F600 in the wrong order: each is a valid surrogate, but together they
  // encode nothing.
  const wchar_t swapped_pair[] = {0xde00, 0xd83d, 0};
  // One invalid unit empties the whole result instead of being replaced, and null is accepted like
  // an empty text. The valid cases cover two, three and four bytes per character, the last from a
  // surrogate pair.
  const Case cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"plain", "plain"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {lone_surrogate, ""},
      {swapped_pair, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(luskoxr::utf16_to_utf8(c.utf16), c.utf8);
  }
}

// Pins the exact strings, including the single backslash between folder and name, and the empty
// entry point and argument list that callers may fill in later.
TEST(ProjectPaths, JoinTheFolderByPlainConcatenation) {
  const embedding::Project project = luskoxr::project_paths(L"data");
  EXPECT_EQ(project.assets_path, L"data\\flutter_assets");
  EXPECT_EQ(project.icu_data_path, L"data\\icudtl.dat");
  EXPECT_EQ(project.aot_library_path, L"data\\app.so");
  EXPECT_EQ(project.dart_entrypoint, "");
  EXPECT_TRUE(project.dart_entrypoint_arguments.empty());
}

}  // namespace
