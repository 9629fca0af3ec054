#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/codec/wire_reader.hpp"
#include "api/codec/wire_writer.hpp"
#include "common_skf/enum_variants.hpp"
#include "common_skf/record_fields.hpp"

namespace luskoxr_native {

/// How one type travels in the wire form. Primitives, std::string (text),
/// std::optional, std::vector (list), std::pair and std::tuple (members in
/// order), maps (a list of key-value entries; a later equal key replaces the
/// earlier value), records (RecordFields, in declaration order) and
/// enumerations (WireEnum, as the i32 variant number) are mapped here. Other
/// types specialise WireCodec with
///
///     static constexpr std::size_t min_size;  // fewest bytes a value takes
///     static WireStatus read(WireReader&, T& out);
///     static void write(WireWriter&, const T&);
///
/// leaving out `read` or `write` where the value travels one way only. After
/// a failed read `out` is partly read; read_value never hands it out.
template <typename T>
struct WireCodec;

template <typename T>
concept WireReadable = requires(WireReader& reader, T& out) {
    { WireCodec<T>::read(reader, out) } -> std::same_as<WireStatus>;
};

template <typename T>
concept WireWritable = requires(WireWriter& writer, const T& value) {
    WireCodec<T>::write(writer, value);
};

template <WireReadable T>
[[nodiscard]] WireResult<T> read_value(WireReader& reader) {
    T value{};
    if (auto status = WireCodec<T>::read(reader, value); !status) {
        return tl::make_unexpected(std::move(status.error()));
    }
    return value;
}

template <WireWritable T>
void write_value(WireWriter& writer, const T& value) {
    WireCodec<T>::write(writer, value);
}

/// The name and variant count of an enumeration that travels as its i32
/// number. Named enumerations take both from EnumVariants.
template <typename T>
struct WireEnum;

template <common_skf::NamedEnum T>
struct WireEnum<T> {
    static constexpr std::string_view name = common_skf::EnumVariants<T>::name;
    static constexpr std::size_t count = common_skf::EnumVariants<T>::names.size();
};

namespace detail {

template <typename T>
WireStatus assign(WireResult<T> result, T& out) {
    if (!result) {
        return tl::make_unexpected(std::move(result.error()));
    }
    out = std::move(*result);
    return {};
}

/// Reads members one after the other, stopping at the first failure.
template <typename... Members>
WireStatus read_all(WireReader& reader, Members&... members) {
    WireStatus status;
    ((status = status ? WireCodec<Members>::read(reader, members) : status), ...);
    return status;
}

template <typename... Members>
constexpr std::size_t min_size_of() {
    return (std::size_t{0} + ... + WireCodec<Members>::min_size);
}

template <typename Map>
concept KeyValueMap = requires(Map& map, typename Map::key_type key,
                               typename Map::mapped_type value) {
    map.insert_or_assign(std::move(key), std::move(value));
};

}  // namespace detail

template <WirePrimitive T>
struct WireCodec<T> {
    static constexpr std::size_t min_size = sizeof(T);
    static WireStatus read(WireReader& reader, T& out) {
        return detail::assign(reader.read<T>(), out);
    }
    static void write(WireWriter& writer, T value) { writer.write(value); }
};

template <>
struct WireCodec<std::string> {
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, std::string& out) {
        return detail::assign(reader.read_text(), out);
    }
    static void write(WireWriter& writer, const std::string& value) { writer.write_text(value); }
};

/// A text argument read as a view of the argument buffer: for rows the
/// synchronous entry runs on the caller's thread, while the buffer lives.
template <>
struct WireCodec<std::string_view> {
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, std::string_view& out) {
        return detail::assign(reader.read_text_view(), out);
    }
    static void write(WireWriter& writer, std::string_view value) { writer.write_text(value); }
};

template <typename T>
requires(std::is_enum_v<T> && requires { WireEnum<T>::count; }) struct WireCodec<T> {
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, T& out) {
        auto number = reader.read_variant_number();
        if (!number) {
            return tl::make_unexpected(std::move(number.error()));
        }
        if (*number < 0 || static_cast<std::size_t>(*number) >= WireEnum<T>::count) {
            return tl::make_unexpected(
                WireError{fmt::format("Invalid variant for {}: {}", WireEnum<T>::name, *number)});
        }
        out = static_cast<T>(*number);
        return {};
    }
    static void write(WireWriter& writer, T value) {
        writer.write_variant_number(static_cast<std::int32_t>(value));
    }
};

template <typename T>
struct WireCodec<std::optional<T>> {
    static constexpr std::size_t min_size = 1;
    static WireStatus read(WireReader& reader, std::optional<T>& out) {
        auto present = reader.read_presence();
        if (!present) {
            return tl::make_unexpected(std::move(present.error()));
        }
        if (!*present) {
            out.reset();
            return {};
        }
        return WireCodec<T>::read(reader, out.emplace());
    }
    static void write(WireWriter& writer, const std::optional<T>& value) {
        writer.write_presence(value.has_value());
        if (value) {
            WireCodec<T>::write(writer, *value);
        }
    }
};

template <typename T>
struct WireCodec<std::vector<T>> {
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, std::vector<T>& out) {
        auto count = reader.read_count();
        if (!count) {
            return tl::make_unexpected(std::move(count.error()));
        }
        // The count is untrusted: reserve no more elements than the bytes
        // left could hold.
        out.clear();
        out.reserve(std::min(*count, reader.remaining() / std::max<std::size_t>(
                                                              1, WireCodec<T>::min_size)));
        for (std::size_t i = 0; i < *count; ++i) {
            if (auto status = WireCodec<T>::read(reader, out.emplace_back()); !status) {
                return status;
            }
        }
        return {};
    }
    static void write(WireWriter& writer, const std::vector<T>& list) {
        writer.write_count(list.size());
        for (const T& element : list) {
            WireCodec<T>::write(writer, element);
        }
    }
};

template <typename A, typename B>
struct WireCodec<std::pair<A, B>> {
    static constexpr std::size_t min_size = detail::min_size_of<A, B>();
    static WireStatus read(WireReader& reader, std::pair<A, B>& out) {
        return detail::read_all(reader, out.first, out.second);
    }
    static void write(WireWriter& writer, const std::pair<A, B>& value) {
        WireCodec<A>::write(writer, value.first);
        WireCodec<B>::write(writer, value.second);
    }
};

template <typename... Ts>
struct WireCodec<std::tuple<Ts...>> {
    static constexpr std::size_t min_size = detail::min_size_of<Ts...>();
    static WireStatus read(WireReader& reader, std::tuple<Ts...>& out) {
        return std::apply([&](Ts&... members) { return detail::read_all(reader, members...); },
                          out);
    }
    static void write(WireWriter& writer, const std::tuple<Ts...>& value) {
        std::apply([&](const Ts&... members) { (WireCodec<Ts>::write(writer, members), ...); },
                   value);
    }
};

/// A map is read entry by entry with insert_or_assign, so of two equal keys
/// the later one's value stays; it is written in its own iteration order.
template <detail::KeyValueMap Map>
struct WireCodec<Map> {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, Map& out) {
        auto count = reader.read_count();
        if (!count) {
            return tl::make_unexpected(std::move(count.error()));
        }
        out.clear();
        for (std::size_t i = 0; i < *count; ++i) {
            Key key{};
            Value value{};
            if (auto status = detail::read_all(reader, key, value); !status) {
                return status;
            }
            out.insert_or_assign(std::move(key), std::move(value));
        }
        return {};
    }
    static void write(WireWriter& writer, const Map& map) {
        writer.write_count(map.size());
        for (const auto& [key, value] : map) {
            WireCodec<Key>::write(writer, key);
            WireCodec<Value>::write(writer, value);
        }
    }
};

/// A record is its fields in declaration order, with nothing around them.
template <common_skf::Record R>
struct WireCodec<R> {
    static constexpr std::size_t min_size = std::apply(
        [](const auto&... fields) {
            return (std::size_t{0} + ... +
                    WireCodec<typename std::remove_cvref_t<decltype(fields)>::member_type>::
                        min_size);
        },
        common_skf::RecordFields<R>::fields);

    static WireStatus read(WireReader& reader, R& out) {
        WireStatus status;
        common_skf::for_each_field<R>([&](const auto& field) {
            using Member = typename std::remove_cvref_t<decltype(field)>::member_type;
            if (status) {
                status = WireCodec<Member>::read(reader, out.*field.member);
            }
        });
        return status;
    }
    static void write(WireWriter& writer, const R& record) {
        common_skf::for_each_field<R>([&](const auto& field) {
            using Member = typename std::remove_cvref_t<decltype(field)>::member_type;
            WireCodec<Member>::write(writer, record.*field.member);
        });
    }
};

}  // namespace luskoxr_native
