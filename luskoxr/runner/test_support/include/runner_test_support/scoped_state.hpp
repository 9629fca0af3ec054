#pragma once
// Win32 state that a test changes and puts back when the object goes.

#include <string>

#include <windows.h>

namespace luskoxr::test_support {

/// A hidden top-level window of a plain class, destroyed with the object.
class ScopedTopLevelWindow {
 public:
  ScopedTopLevelWindow();
  ScopedTopLevelWindow(const ScopedTopLevelWindow&) = delete;
  ScopedTopLevelWindow& operator=(const ScopedTopLevelWindow&) = delete;
  ~ScopedTopLevelWindow();

  [[nodiscard]] HWND get() const { return window_; }

 private:
  HWND window_;
};

/// Sets an environment variable (wine hands the process's environment on to
/// children) and puts the old value back.
class ScopedEnvironmentVariable {
 public:
  /// Null value: the variable is removed.
  ScopedEnvironmentVariable(std::wstring name, const wchar_t* value);
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
  ~ScopedEnvironmentVariable();

 private:
  std::wstring name_;
  bool had_value_ = false;
  std::wstring old_value_;
};

/// Sets a DWORD registry value under HKEY_CURRENT_USER, or deletes it, and
/// puts the old state back.
class ScopedRegistryDword {
 public:
  /// Null value: the value is deleted.
  ScopedRegistryDword(std::wstring key, std::wstring name, const DWORD* value);
  ScopedRegistryDword(const ScopedRegistryDword&) = delete;
  ScopedRegistryDword& operator=(const ScopedRegistryDword&) = delete;
  ~ScopedRegistryDword();

 private:
  std::wstring key_;
  std::wstring name_;
  bool had_value_ = false;
  DWORD old_value_ = 0;
};

/// A file name in a fresh folder of its own, removed with the object.
class ScopedTemporaryFile {
 public:
  ScopedTemporaryFile();
  ScopedTemporaryFile(const ScopedTemporaryFile&) = delete;
  ScopedTemporaryFile& operator=(const ScopedTemporaryFile&) = delete;
  ~ScopedTemporaryFile();

  [[nodiscard]] const std::wstring& path() const { return path_; }
  /// The file's bytes; empty when it does not exist.
  [[nodiscard]] std::string read() const;

 private:
  std::wstring folder_;
  std::wstring path_;
};

}  // namespace luskoxr::test_support
