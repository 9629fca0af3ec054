#pragma once

#include <cstdint>

#include "api/runtime/dart_c_object.hpp"

// The plain C entries of the library, the only symbols it exports. Every
// entry catches everything: none lets an exception out or ends the process.

#define LUSKOXR_EXPORT __attribute__((visibility("default")))

extern "C" {

/// A reply handed back by the synchronous entry; its length is its size.
struct NativeSyncResult {
    std::uint8_t* pointer;
    std::int32_t length;
};

LUSKOXR_EXPORT void native_dispatch_async(std::int32_t function_id, std::int64_t reply_port,
                                          std::uint8_t* buffer, std::int32_t buffer_length,
                                          std::int32_t data_length);
LUSKOXR_EXPORT NativeSyncResult native_dispatch_sync(std::int32_t function_id, std::uint8_t* buffer,
                                                     std::int32_t buffer_length,
                                                     std::int32_t data_length);
LUSKOXR_EXPORT void native_free_sync_result(NativeSyncResult result);
LUSKOXR_EXPORT void native_free_sync_result_object(void* result);
LUSKOXR_EXPORT std::int32_t native_interface_hash();

LUSKOXR_EXPORT std::uint8_t* native_bytes_new(std::int32_t length);
/// Null for a negative length, and for 0, which frees the buffer. When
/// memory runs out it is null too and nothing is freed: the buffer stays
/// valid with its old length, still the caller's to pass or free.
LUSKOXR_EXPORT std::uint8_t* native_bytes_resize(std::uint8_t* buffer, std::int32_t old_length,
                                                 std::int32_t new_length);
LUSKOXR_EXPORT void native_bytes_free(std::uint8_t* buffer, std::int32_t length);

LUSKOXR_EXPORT void native_handle_retain_ArBridgeService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_retain_SkyloomDisplaySetupManager(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_retain_GlassesService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_retain_Quat(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_retain_SocketService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_retain_VirtualDisplay(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_ArBridgeService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_SkyloomDisplaySetupManager(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_GlassesService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_Quat(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_SocketService(std::uintptr_t id);
LUSKOXR_EXPORT void native_handle_release_VirtualDisplay(std::uintptr_t id);

LUSKOXR_EXPORT std::intptr_t native_init_dart_api(void* data);
LUSKOXR_EXPORT void native_set_post_object_hook(luskoxr_native::PostFunction post);

// The bridge runtime's standard set. No function of this library passes
// Dart objects, Dart callbacks or zero-copy buffers, so they do nothing.
LUSKOXR_EXPORT void native_shutdown_callback(void* callback);
LUSKOXR_EXPORT void native_deliver_callback_result(std::int32_t call_id, void* result);
LUSKOXR_EXPORT void* native_dart_object_encode(void* object);
LUSKOXR_EXPORT void* native_dart_object_decode(void* object);
LUSKOXR_EXPORT void native_dart_object_drop(void* object);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_i8(std::int8_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_u8(std::uint8_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_i16(std::int16_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_u16(std::uint16_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_i32(std::int32_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_u32(std::uint32_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_f32(float* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_i64(std::int64_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_u64(std::uint64_t* buffer, std::uintptr_t length);
LUSKOXR_EXPORT void native_free_zero_copy_buffer_f64(double* buffer, std::uintptr_t length);

}  // extern "C"
