/*
 * Loads the library once per process and fills a table of function pointers from its exported
 * names. A failed load or a missing entry prints the reason and aborts, so callers never see a
 * half-filled table.
 */
#include "native_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace luskoxr_native::test_support {

NativeLibrary& NativeLibrary::instance() {
    // Never deleted, so the pointers stay usable until the process ends.
    static auto* library = new NativeLibrary;
    return *library;
}

NativeLibrary::NativeLibrary() {
    handle_ = dlopen("libluskoxr_native.so", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        std::fprintf(stderr, "cannot load libluskoxr_native.so: %s\n", dlerror());
        std::abort();
    }
    // These need handle_ set, since bind looks names up through it.
    bind(dispatch_async, "native_dispatch_async");
    bind(dispatch_sync, "native_dispatch_sync");
    bind(free_sync_result, "native_free_sync_result");
    bind(interface_hash, "native_interface_hash");
    bind(bytes_new, "native_bytes_new");
    bind(bytes_resize, "native_bytes_resize");
    bind(bytes_free, "native_bytes_free");
    bind(init_dart_api, "native_init_dart_api");
    bind(set_post_object_hook, "native_set_post_object_hook");
}

void* NativeLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

template <typename F>
void NativeLibrary::bind(F& entry, const char* name) {
    void* found = symbol(name);
    if (found == nullptr) {
        std::fprintf(stderr, "libluskoxr_native.so has no %s\n", name);
        std::abort();
    }
    // The cast takes its type from the member's declaration; nothing compares that with the
    // library's real signature.
    entry = reinterpret_cast<F>(found);
}

}  // namespace luskoxr_native::test_support
