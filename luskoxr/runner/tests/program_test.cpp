// Runs luskoxr.exe as a user would and drives it from outside.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "runner_test_support/embedding_record.hpp"
#include "runner_test_support/processes.hpp"
#include "runner_test_support/scoped_state.hpp"

namespace {

using namespace std::chrono_literals;
using luskoxr::test_support::ChildProcess;
using luskoxr::test_support::program_folder;
using luskoxr::test_support::ScopedEnvironmentVariable;
using luskoxr::test_support::ScopedRegistryDword;
using luskoxr::test_support::ScopedTemporaryFile;

// Written out again instead of taken from shell_values.hpp, so a change to the class or title
// there makes these tests fail.
constexpr wchar_t kClass[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
constexpr wchar_t kTitle[] = L"LuskoXR";
constexpr DWORD kExitLimitMs = 30000;

std::wstring program_path() { return program_folder() + L"luskoxr.exe"; }
// The program path is quoted because its folder may contain spaces. The arguments are appended
// raw, so a test controls their quoting exactly.
std::wstring program_command(const std::wstring& arguments = L"") {
  return L"\"" + program_path() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
}

/// Polls for a condition that another process brings about.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  // A steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

/// The running instance's main window once it is shown, or null.
HWND shown_main_window() {
  HWND window = nullptr;
  // The lookup is repeated at each poll: the window appears some time after the process starts and
  // stays hidden until the first frame.
  eventually([&] {
    window = FindWindowW(kClass, kTitle);
    return window != nullptr && IsWindowVisible(window);
  });
  return window;
}

// Reads two digits per byte, so "c3a9" gives the two bytes of an e with acute accent. A single
// digit left at the end is ignored.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Each test starts real processes that inherit this one's environment. The members therefore set
// the record file and clear the failure and handle variables before any child starts, and put the
// old values back afterwards.
class ShellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Window rectangles of a DPI-aware program read unscaled only by a
    // DPI-aware caller.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // A shell left running would make the next start exit with 1 and would be mistaken for the new
    // one's window.
    ASSERT_EQ(FindWindowW(kClass, kTitle), nullptr) << "a shell from an earlier test still runs";
  }

  /// Starts the program, waits for its window, closes it and returns the
  /// lines it recorded; expects exit code 0.
  std::vector<std::string> run_and_close(const std::wstring& arguments) {
    ChildProcess shell(program_command(arguments));
    EXPECT_TRUE(shell.started());
    const HWND window = shown_main_window();
    EXPECT_NE(window, nullptr);
    // Posted, not sent, so the test does not block on the other process while that closes its
    // window.
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell.wait(kExitLimitMs), 0u);
    // Read only after the wait, when the program has normally ended and written its last lines.
    return luskoxr::test_support::split_lines(record_.read());
  }

  // Must stay above record_variable_, whose initialiser uses its path; members are built in the
  // order they are declared.
  ScopedTemporaryFile record_;
  ScopedEnvironmentVariable record_variable_{L"LUSKOXR_EMBEDDING_RECORD", record_.path().c_str()};
  ScopedEnvironmentVariable no_fail_{L"LUSKOXR_EMBEDDING_FAIL", nullptr};
  ScopedEnvironmentVariable no_handle_{L"LUSKOXR_EMBEDDING_HANDLE", nullptr};
};

TEST_F(ShellProgram, SecondStartRestoresTheFirstWindowAndExitsWithOne) {
  ChildProcess first(program_command());
  ASSERT_TRUE(first.started());
  const HWND window = shown_main_window();
  ASSERT_NE(window, nullptr);
  // Minimised first, so that the restore by the second start can be observed.
  ShowWindow(window, SW_MINIMIZE);
  // The window belongs to another process, so its new state may show only after a delay.
  ASSERT_TRUE(eventually([&] { return IsIconic(window) != FALSE; }));

  // The second start must end by itself within the limit; an empty result, from a failed start or
  // a timeout, also fails the comparison.
  EXPECT_EQ(luskoxr::test_support::run_process(program_command(), kExitLimitMs), 1u);
  EXPECT_TRUE(eventually([&] { return IsIconic(window) == FALSE; }));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == window; }));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.wait(kExitLimitMs), 0u);
}

TEST_F(ShellProgram, ArgumentsReachTheEntryPointAsUtf8) {
  struct Case {
    const char* name;
    std::wstring command_line;
    std::vector<std::string> arguments;
  };
  // Spelled as an array because a surrogate on its own cannot be written as a universal character
  // name in a literal.
  const wchar_t lone_surrogate[] = {L'x', L' ', 0xd800, L' ', L'y', 0};
  // In the backslash case, three backslashes and a quote give one backslash and a literal quote,
  // two before a plain letter stay two, and four before a closing quote become two. The empty pair
  // of quotes is kept as an empty argument, and the lone surrogate turns into one, so later
  // arguments keep their positions.
  const std::vector<Case> cases = {
      {"none", L"", {}},
      {"plain words", L"plain words", {"plain", "words"}},
      {"quoted", LR"("two words" "" three)", {"two words", "", "three"}},
      {"backslashes", LR"(a\\\"b c\\d "e\\\\")", {R"(a\"b)", R"(c\\d)", R"(e\\)"}},
      {"non-ASCII", L"\u00e9 \u65e5\u672c\u8a9e \U0001F600",
       {"\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xf0\x9f\x98\x80"}},
      {"lone surrogate", lone_surrogate, {"x", "", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins without a record file, so arguments of the case before cannot be counted
    // again.
    DeleteFileW(record_.path().c_str());
    std::vector<std::string> arguments;
    for (const auto& line : run_and_close(c.command_line)) {
      if (line.starts_with("dart_entrypoint_argument=")) {
        // The record holds arguments as hex digits, so decoding gives back the exact UTF-8 bytes
        // for the comparison.
        arguments.push_back(from_hex(line.substr(line.find('=') + 1)));
      }
    }
    EXPECT_EQ(arguments, c.arguments) << "the program path is never passed";
  }
}

// The paths are expected relative, just as they were joined; the record holds other lines too, so
// a superset is enough.
TEST_F(ShellProgram, ProjectIsTheDataFolderWithTheDefaultEntryPoint) {
  EXPECT_THAT(run_and_close(L""),
              ::testing::IsSupersetOf({"assets_path=data\\flutter_assets",
                                       "icu_data_path=data\\icudtl.dat",
                                       "aot_library_path=data\\app.so", "dart_entrypoint="}));
}

TEST_F(ShellProgram, WindowIsScaledByTheMonitorsDpi) {
  struct Case {
    DWORD dpi;
    RECT rect;
  };
  // Origin 10, 10 and size 1280 by 720 are scaled by dpi / 96. At 144 the factor is 1.5, giving 15
  // and 1920 by 1080; at 120 it is 1.25, where 12.5 is cut to 12 and the size becomes 1600 by 900.
  const Case cases[] = {
      {144, {15, 15, 15 + 1920, 15 + 1080}},
      {120, {12, 12, 12 + 1600, 12 + 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Set before the program starts and declared before shell, so the old value returns only after
    // the child has ended.
    const ScopedRegistryDword log_pixels(L"Control Panel\\Desktop", L"LogPixels", &c.dpi);
    ChildProcess shell(program_command());
    ASSERT_TRUE(shell.started());
    const HWND window = shown_main_window();
    ASSERT_NE(window, nullptr);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell.wait(kExitLimitMs), 0u);
  }
}

TEST_F(ShellProgram, FailedViewExitsWithOneAndLeavesNoWindow) {
  // The child inherits the variable, which makes its embedding fail to create the view; the
  // fixture's cleared value comes back at the end of the test.
  const ScopedEnvironmentVariable fail(L"LUSKOXR_EMBEDDING_FAIL", L"view");
  EXPECT_EQ(luskoxr::test_support::run_process(program_command(), kExitLimitMs), 1u);
  // run_process has already waited for the exit, so a window found here would belong to some other
  // instance.
  EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr);
}

TEST(ShellResources, IconManifestAndPublicKeyAreBuiltIn) {
  // Mapped as data only: the resources can be read without running any of the program's code.
  const HMODULE program = LoadLibraryExW(program_path().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  const auto resource_text = [&](const wchar_t* name, const wchar_t* type) -> std::string {
    const HRSRC resource = FindResourceW(program, name, type);
    // A missing resource gives an empty text, so the expectations below fail with a message
    // instead of reading through null.
    if (resource == nullptr) return {};
    const HGLOBAL loaded = LoadResource(program, resource);
    // Resource data has no ending null, so the length comes from SizeofResource. The copy also
    // stays valid after FreeLibrary.
    return std::string(static_cast<const char*>(LockResource(loaded)),
                       SizeofResource(program, resource));
  };
  // 101 is the value of kAppIconResource, repeated here as a literal.
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);

  // Resource id 1 is where Windows looks for a program's own manifest when it starts a process.
  const std::string manifest = resource_text(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_THAT(manifest, ::testing::HasSubstr(R"(level="asInvoker")"));
  EXPECT_THAT(manifest, ::testing::HasSubstr(">PerMonitorV2<"));
  EXPECT_THAT(manifest, ::testing::HasSubstr("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));

  const std::string key = resource_text(L"DSAPUB", L"DSAPEM");
  // A failure prints just the first 40 characters, enough to see what was embedded instead.
  EXPECT_TRUE(key.starts_with("-----BEGIN PUBLIC KEY-----\n")) << key.substr(0, 40);
  EXPECT_TRUE(key.ends_with("-----END PUBLIC KEY-----\n"));
  EXPECT_THAT(key, ::testing::Not(::testing::HasSubstr("PRIVATE")));
  FreeLibrary(program);
}

}  // namespace
