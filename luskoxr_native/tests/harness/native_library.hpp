#pragma once

#include <cstdint>

#include "api/runtime/dart_c_object.hpp"

namespace luskoxr_native::test_support {

/// The Dart runtime's table of native functions, in its public layout.
struct DartApiEntry {
    const char* name;
    void (*function)();
};
struct DartApi {
    int major;
    int minor;
    const DartApiEntry* functions;
};

/// The synchronous entry's result, as a foreign caller declares it.
struct SyncResult {
    std::uint8_t* pointer;
    std::int32_t length;
};

/// libluskoxr_native.so as the user interface reaches it: loaded by name
/// (RTLD_NOW | RTLD_LOCAL, found through LD_LIBRARY_PATH), every entry
/// through dlsym. Loaded on first use and never unloaded.
class NativeLibrary {
  public:
    static NativeLibrary& instance();

    /// Any symbol the library's handle reaches, or null.
    void* symbol(const char* name) const;

    void (*dispatch_async)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t,
                           std::int32_t);
    SyncResult (*dispatch_sync)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t);
    void (*free_sync_result)(SyncResult);
    std::int32_t (*interface_hash)();
    std::uint8_t* (*bytes_new)(std::int32_t);
    std::uint8_t* (*bytes_resize)(std::uint8_t*, std::int32_t, std::int32_t);
    void (*bytes_free)(std::uint8_t*, std::int32_t);
    std::intptr_t (*init_dart_api)(void*);
    void (*set_post_object_hook)(PostFunction);

  private:
    NativeLibrary();
    template <typename F>
    void bind(F& entry, const char* name);

    void* handle_ = nullptr;
};

}  // namespace luskoxr_native::test_support
