#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

/// A benchmark that needs the multi-monitor fixture calls this first: with
/// no display it starts itself again under SKF_XVFB_MONITORS (and returns
/// only when that fails).
inline void run_under_fixture_without_display(int argc, char** argv) {
    if (std::getenv("DISPLAY") != nullptr) {
        return;
    }
    std::vector<char*> args{const_cast<char*>(SKF_XVFB_MONITORS), const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    execv(SKF_XVFB_MONITORS, args.data());
    std::perror("cannot start " SKF_XVFB_MONITORS);
    std::exit(1);
}

}  // namespace bench
