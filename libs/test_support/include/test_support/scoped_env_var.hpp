#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

/// Sets a variable of this process's environment, or removes it when
/// `value` is empty, and puts the old state back when it goes. The
/// environment is process-wide: only tests that start no threads which read
/// it may use this.
class ScopedEnvVar {
  public:
    ScopedEnvVar(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), saved_(lookup(name_)) {
        apply(value);
    }
    ~ScopedEnvVar() { apply(saved_); }
    ScopedEnvVar(const ScopedEnvVar&) = delete;
    ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  private:
    static std::optional<std::string> lookup(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
