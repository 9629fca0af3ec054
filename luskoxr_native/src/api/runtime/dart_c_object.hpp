#pragma once

#include <cstddef>
#include <cstdint>

namespace luskoxr_native {

/// The message object the Dart runtime's post function takes, declared here
/// in the runtime's public layout: a type tag, then a union whose largest
/// member takes 40 bytes. Only the typed-data form is used: its bytes are
/// copied by the runtime during the post, so the object and its bytes may
/// live on the poster's stack.
struct DartCObject {
    std::int32_t type = 0;
    union Value {
        struct TypedData {
            std::int32_t type;
            std::intptr_t length;
            const std::uint8_t* values;
        } as_typed_data;
        std::uint8_t reserved[40];
    } value{};
};

/// The tag of typed data; one of the two tags that kept their numbers across
/// the runtime's versions.
inline constexpr std::int32_t kDartCObjectTypedData = 7;
/// The element type of a byte list.
inline constexpr std::int32_t kDartTypedDataUint8 = 2;

static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(offsetof(DartCObject, type) == 0);
static_assert(offsetof(DartCObject, value.as_typed_data.type) == 8);
static_assert(offsetof(DartCObject, value.as_typed_data.length) == 16);
static_assert(offsetof(DartCObject, value.as_typed_data.values) == 24);
static_assert(sizeof(DartCObject) == 48);

/// The runtime's post function: whether the port took the message.
using PostFunction = bool (*)(std::int64_t port, DartCObject* message);

}  // namespace luskoxr_native
