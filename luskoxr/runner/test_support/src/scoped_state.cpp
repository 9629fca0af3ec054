/*
 * Changes windows, environment variables, registry values and temporary files for the length of a
 * scope. Constructors save the old state before they write the new one, and destructors write it
 * back, so nested objects for the same name unwind correctly as long as they go in reverse order.
 * Failures to write are not reported, so a test sees them only through its own expectations.
 */
#include "runner_test_support/scoped_state.hpp"

#include <atomic>

namespace luskoxr::test_support {
namespace {

constexpr wchar_t kTopLevelClass[] = L"LuskoxrTestTopLevel";

// DefWindowProcW handles every message, so windows of this class have no behaviour of their own.
void register_top_level_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTopLevelClass;
  RegisterClassExW(&window_class);  // fails harmlessly once registered
}

}  // namespace

ScopedTopLevelWindow::ScopedTopLevelWindow() {
  register_top_level_class();
  // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, which is why the window stays hidden.
  window_ = CreateWindowExW(0, kTopLevelClass, L"test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Has to run on the thread that made the window, since DestroyWindow refuses windows of other
// threads.
ScopedTopLevelWindow::~ScopedTopLevelWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::wstring name, const wchar_t* value)
    : name_(std::move(name)) {
  // Without a buffer the call returns the size including the ending null, and 0 when the variable
  // does not exist.
  const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (size > 0) {
    had_value_ = true;
    old_value_.resize(size);
    // The second call returns the length without the null, so the string is trimmed to the text:
    // for "abc" the size is 4 and the final length 3.
    old_value_.resize(GetEnvironmentVariableW(name_.c_str(), old_value_.data(), size));
  }
  SetEnvironmentVariableW(name_.c_str(), value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  // A null value removes the variable, which is the right old state when there was none.
  SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_value_.c_str() : nullptr);
}

ScopedRegistryDword::ScopedRegistryDword(std::wstring key, std::wstring name, const DWORD* value)
    : key_(std::move(key)), name_(std::move(name)) {
  DWORD size = sizeof(old_value_);
  // Only a REG_DWORD counts as an old value; the flag makes the read fail for other types.
  had_value_ = RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_REG_DWORD,
                            nullptr, &old_value_, &size) == ERROR_SUCCESS;
  if (value != nullptr) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_DWORD, value,
                    sizeof(*value));
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
  }
}

// Decides by had_value_ and not by old_value_, because 0 is a valid setting and differs from a
// missing one.
ScopedRegistryDword::~ScopedRegistryDword() {
  if (had_value_) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_DWORD, &old_value_,
                    sizeof(old_value_));
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
  }
}

ScopedTemporaryFile::ScopedTemporaryFile() {
  // The process id separates test programs running at once, the counter separates objects within
  // one, as in "luskoxr-test-1234-0".
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  folder_.assign(temp, length);
  // GetTempPathW's result ends with a backslash, so the folder name can follow directly.
  folder_ += L"luskoxr-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++);
  CreateDirectoryW(folder_.c_str(), nullptr);
  // The file itself is not created, so it exists only once something writes to this path.
  path_ = folder_ + L"\\file";
}

// The file goes first, because RemoveDirectoryW removes only an empty folder.
ScopedTemporaryFile::~ScopedTemporaryFile() {
  DeleteFileW(path_.c_str());
  RemoveDirectoryW(folder_.c_str());
}

std::string ScopedTemporaryFile::read() const {
  // Sharing for writing lets the read succeed while another process still has the file open to
  // write.
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the file.
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

}  // namespace luskoxr::test_support
