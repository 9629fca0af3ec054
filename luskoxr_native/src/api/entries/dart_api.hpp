#pragma once

#include <cstdint>

namespace luskoxr_native {

/// The Dart runtime's table of native functions as its public layout has
/// it: a version, then named entries ended by a null name.
struct DartApiEntry {
    const char* name;
    void (*function)();
};

struct DartApi {
    int major;
    int minor;
    const DartApiEntry* functions;
};

/// The table's major version this library was written for.
inline constexpr int kDartApiMajor = 2;

}  // namespace luskoxr_native
