#pragma once

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

namespace platform::linux_os {

/// posix_spawn's attributes and file actions, destroyed with the object.
/// Each call returns 0 or the errno value posix_spawn's set-up gave.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    /// The child starts with no signal blocked and SIGPIPE at its default,
    /// whatever the calling thread had.
    int reset_signals() {
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int code = ::posix_spawnattr_setsigmask(&attributes_, &none); code != 0) {
            return code;
        }
        if (int code = ::posix_spawnattr_setsigdefault(&attributes_, &defaults); code != 0) {
            return code;
        }
        return ::posix_spawnattr_setflags(
            &attributes_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    }

    int change_directory(const std::string& directory) {
        return ::posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
    }

    /// The child's descriptor `child_fd` (1 for standard output) is a copy
    /// of our `fd`, which it inherits under that number only.
    int give(int fd, int child_fd) {
        return ::posix_spawn_file_actions_adddup2(&actions_, fd, child_fd);
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

/// The texts as exec's NUL-ended array of pointers into them, valid while
/// they are.
inline std::vector<char*> exec_array(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace platform::linux_os
