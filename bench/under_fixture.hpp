#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace bench {

/// Starts this program again, with its arguments, on an X server of its own
/// with the monitors named (tools/xvfb-monitors' default two when none are);
/// returns only when that fails, and then exits.
[[noreturn]] inline void restart_under_fixture(int argc, char** argv,
                                               std::initializer_list<const char*> monitors = {}) {
    std::vector<char*> args{const_cast<char*>(SKF_XVFB_MONITORS)};
    for (const char* m : monitors) {
        args.push_back(const_cast<char*>(m));
    }
    args.push_back(const_cast<char*>("--"));
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    execv(SKF_XVFB_MONITORS, args.data());
    std::perror("cannot start " SKF_XVFB_MONITORS);
    std::exit(1);
}

/// A benchmark that needs the multi-monitor fixture calls this first: with
/// no display it starts itself again on one.
inline void run_under_fixture_without_display(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        restart_under_fixture(argc, argv);
    }
}

}  // namespace bench
