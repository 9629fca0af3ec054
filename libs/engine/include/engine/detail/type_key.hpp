#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

namespace engine::detail {

/// Small dense numbers for the types the world stores (components, resources,
/// event kinds), so lookups are vector indexing rather than hashing.
using TypeKey = std::uint32_t;

TypeKey next_type_key();

template <typename T>
TypeKey type_key() {
    static const TypeKey key = next_type_key();
    return key;
}

/// The readable name of a type, for the few messages that name one.
std::string demangle(const char* mangled);

template <typename T>
std::string type_name() {
    return demangle(typeid(T).name());
}

}  // namespace engine::detail
