/*
 * Gathers lines from two sinks into separate lists behind one mutex, so a line may arrive on
 * another thread while out() or err() copies its list.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common_skf/line_printer.hpp"

namespace common_skf {

/// Collects the diagnostic lines printed while it lives, for tests.
class CapturedLines {
  public:
    CapturedLines()
        : sinks_([this](std::string_view l) { add(out_, l); },
                 [this](std::string_view l) { add(err_, l); }) {}

    std::vector<std::string> out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::vector<std::string> err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }

  private:
    void add(std::vector<std::string>& lines, std::string_view line) {
        std::lock_guard lock(mutex_);
        lines.emplace_back(line);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> out_;
    std::vector<std::string> err_;
    // Declared last, so it is built after the mutex and lists its callbacks use and destroyed
    // before them.
    ScopedLineSinks sinks_;
};

}  // namespace common_skf
