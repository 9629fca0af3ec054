#include "api/entries/native_entries.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common_skf/log.hpp"

#include "api/codec/malloc_bytes.hpp"
#include "api/codec/wire_writer.hpp"
#include "api/entries/dart_api.hpp"
#include "api/entries/function_table.hpp"
#include "api/functions/service_handles.hpp"
#include "api/runtime/argument_buffer.hpp"
#include "api/runtime/call_failure.hpp"
#include "api/runtime/call_handler.hpp"
#include "api/runtime/dispatcher.hpp"
#include "api/runtime/port_post.hpp"

// One allocator, std::malloc, serves the argument buffers (freed by the
// dispatcher), the synchronous results and native_bytes_*.

namespace luskoxr_native {
namespace {

constexpr std::int32_t kInterfaceHash = 1428980986;  // 0x552C84FA

/// Made on the first call, never destroyed.
Dispatcher& dispatcher() {
    static auto* instance = new Dispatcher(CallHandler::instance(), function_table());
    return *instance;
}

/// The runtime's own post function from its table, and the hook the host
/// stored; the hook wins when both are there.
class PostFunctions {
  public:
    void set_runtime(PostFunction post) {
        update([&] { runtime_ = post; });
    }
    void set_hook(PostFunction post) {
        update([&] { hook_ = post; });
    }

  private:
    template <typename Change>
    void update(Change change) {
        std::lock_guard lock(mutex_);
        change();
        install_post_function(hook_ != nullptr ? hook_ : runtime_);
    }

    std::mutex mutex_;
    PostFunction runtime_ = nullptr;
    PostFunction hook_ = nullptr;
};

PostFunctions& post_functions() {
    static auto* functions = new PostFunctions;
    return *functions;
}

/// Reports the exception being handled; called inside a catch block.
std::string report_caught(std::string_view entry) noexcept {
    try {
        std::string message = failure_message(std::current_exception());
        report_failure(entry, message);
        return message;
    } catch (...) {
        return {};  // Nothing is left to report with.
    }
}

/// Runs an entry's work; whatever it throws is reported, never let out.
template <typename Work>
void guarded(std::string_view entry, Work work) noexcept {
    try {
        work();
    } catch (...) {
        (void)report_caught(entry);
    }
}

/// The failure reply of a call the library could not even start.
MallocBytes failure_reply_of(std::string_view text) {
    WireWriter message(ReplyKind::Failure);
    message.write_text(text);
    return std::move(message).take();
}

/// An id the table does not hold is the caller's slip, not a failure of ours:
/// it is logged (nowhere before init_app starts the logger) and ignored.
template <typename Table>
void log_unknown_handle(const Table& table, std::uintptr_t id, std::string_view entry) {
    common_skf::log_error("luskoxr_native::api", "{}: no {} with handle id {}", entry,
                          table.type_name(), id);
}

template <typename Table>
void retain_in(Table& table, std::uintptr_t id, std::string_view entry) noexcept {
    guarded(entry, [&] {
        if (!table.retain(id)) {
            log_unknown_handle(table, id, entry);
        }
    });
}

template <typename Table>
void release_in(Table& table, std::uintptr_t id, std::string_view entry) noexcept {
    guarded(entry, [&] {
        if (!table.release(id)) {
            log_unknown_handle(table, id, entry);
        }
    });
}

std::uint8_t* allocate_zeroed(std::int32_t length) {
    if (length <= 0) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length), 1));
}

const DartApiEntry* find_entry(const DartApi& api, std::string_view name) {
    for (const DartApiEntry* entry = api.functions; entry != nullptr && entry->name != nullptr;
         ++entry) {
        if (name == entry->name) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace luskoxr_native

using namespace luskoxr_native;

extern "C" {

void native_dispatch_async(std::int32_t function_id, std::int64_t reply_port, std::uint8_t* buffer,
                           std::int32_t buffer_length, std::int32_t data_length) {
    try {
        dispatcher().dispatch(function_id, reply_port, buffer, buffer_length, data_length);
    } catch (...) {
        // Only making the dispatcher can throw; the buffer is still ours.
        std::free(buffer);
        const std::string text = report_caught("native_dispatch_async");
        guarded("native_dispatch_async",
                [&] { (void)post_to_port(reply_port, failure_reply_of(text).bytes()); });
    }
}

NativeSyncResult native_dispatch_sync(std::int32_t function_id, std::uint8_t* buffer,
                                      std::int32_t buffer_length, std::int32_t data_length) {
    MallocBytes reply;
    try {
        reply = dispatcher().dispatch_sync(function_id, buffer, buffer_length, data_length);
    } catch (...) {
        std::free(buffer);
        const std::string text = report_caught("native_dispatch_sync");
        try {
            reply = failure_reply_of(text);
        } catch (...) {
            return {nullptr, 0};
        }
    }
    // The block the reply was written into goes out as it is; replies stay
    // far below 2 GiB.
    const MallocBytes::Released block = std::move(reply).release();
    return {block.data, static_cast<std::int32_t>(block.size)};
}

void native_free_sync_result(NativeSyncResult result) {
    if (result.length != 0) {
        std::free(result.pointer);
    }
}

void native_free_sync_result_object(void* /*result*/) {}

std::int32_t native_interface_hash() {
    return kInterfaceHash;
}

std::uint8_t* native_bytes_new(std::int32_t length) {
    return allocate_zeroed(length);
}

std::uint8_t* native_bytes_resize(std::uint8_t* buffer, std::int32_t old_length,
                                  std::int32_t new_length) {
    if (new_length < 0 || old_length < 0) {
        return nullptr;
    }
    if (new_length == 0) {
        std::free(buffer);
        return nullptr;
    }
    return resize_argument_buffer(buffer, old_length, new_length);
}

void native_bytes_free(std::uint8_t* buffer, std::int32_t length) {
    if (length > 0) {
        std::free(buffer);
    }
}

#define LUSKOXR_HANDLE_ENTRIES(Type, table)                    \
    void native_handle_retain_##Type(std::uintptr_t id) {      \
        retain_in(table, id, "native_handle_retain_" #Type);   \
    }                                                          \
    void native_handle_release_##Type(std::uintptr_t id) {     \
        release_in(table, id, "native_handle_release_" #Type); \
    }

LUSKOXR_HANDLE_ENTRIES(ArBridgeService, handle_table<ArBridgeService>())
LUSKOXR_HANDLE_ENTRIES(SkyloomDisplaySetupManager, handle_table<SkyloomDisplaySetupManager>())
LUSKOXR_HANDLE_ENTRIES(GlassesService, handle_table<GlassesService>())
LUSKOXR_HANDLE_ENTRIES(Quat, quat_handles())
LUSKOXR_HANDLE_ENTRIES(SocketService, handle_table<SocketService>())
LUSKOXR_HANDLE_ENTRIES(VirtualDisplay, handle_table<VirtualDisplay>())

#undef LUSKOXR_HANDLE_ENTRIES

std::intptr_t native_init_dart_api(void* data) {
    // A null table is refused rather than read.
    const auto* api = static_cast<const DartApi*>(data);
    if (api == nullptr || api->major != kDartApiMajor) {
        return -1;
    }
    std::intptr_t status = -1;
    guarded("native_init_dart_api", [&] {
        if (const DartApiEntry* post = find_entry(*api, "Dart_PostCObject")) {
            // The table stores every function under one generic type.
            post_functions().set_runtime(reinterpret_cast<PostFunction>(post->function));
        }
        status = 0;
    });
    return status;
}

void native_set_post_object_hook(PostFunction post) {
    guarded("native_set_post_object_hook", [&] { post_functions().set_hook(post); });
}

void native_shutdown_callback(void* /*callback*/) {}
void native_deliver_callback_result(std::int32_t /*call_id*/, void* /*result*/) {}
void* native_dart_object_encode(void* /*object*/) {
    return nullptr;
}
void* native_dart_object_decode(void* /*object*/) {
    return nullptr;
}
void native_dart_object_drop(void* /*object*/) {}

}  // extern "C"

namespace luskoxr_native {
namespace {

// One body per element width: no zero-copy buffer is ever handed out.
template <std::size_t Width>
void free_zero_copy_buffer(void* /*buffer*/, std::uintptr_t /*length*/) noexcept {}

}  // namespace
}  // namespace luskoxr_native

extern "C" {

void native_free_zero_copy_buffer_i8(std::int8_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<1>(buffer, length);
}
void native_free_zero_copy_buffer_u8(std::uint8_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<1>(buffer, length);
}
void native_free_zero_copy_buffer_i16(std::int16_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<2>(buffer, length);
}
void native_free_zero_copy_buffer_u16(std::uint16_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<2>(buffer, length);
}
void native_free_zero_copy_buffer_i32(std::int32_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<4>(buffer, length);
}
void native_free_zero_copy_buffer_u32(std::uint32_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<4>(buffer, length);
}
void native_free_zero_copy_buffer_f32(float* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<4>(buffer, length);
}
void native_free_zero_copy_buffer_i64(std::int64_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<8>(buffer, length);
}
void native_free_zero_copy_buffer_u64(std::uint64_t* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<8>(buffer, length);
}
void native_free_zero_copy_buffer_f64(double* buffer, std::uintptr_t length) {
    free_zero_copy_buffer<8>(buffer, length);
}

}  // extern "C"
