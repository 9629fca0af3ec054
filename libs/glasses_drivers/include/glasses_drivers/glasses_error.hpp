#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace glasses_drivers {

/// Coarse classification of an I/O failure, enough for the drivers to tell a
/// closed peer or a time-out from other failures.
enum class IoErrorKind : std::uint8_t {
    Other,
    UnexpectedEof,
    TimedOut,
    ConnectionRefused,
    Interrupted,
};

/// An operating-system I/O failure (sockets and streams).
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;  ///< the system's own description
    bool operator==(const IoError&) const = default;
};

/// A failure reported by the HID library, with its own description.
struct HidError {
    std::string message;
    bool operator==(const HidError&) const = default;
};

struct NotFound {
    bool operator==(const NotFound&) const = default;
};
struct NotImplemented {
    bool operator==(const NotImplemented&) const = default;
};
struct PacketTimeout {
    bool operator==(const PacketTimeout&) const = default;
};

/// A fixed text that lives as long as the program. Only string literals are
/// accepted, so the text can never dangle.
struct Other {
    template <std::size_t N>
    constexpr Other(const char (&literal)[N]) : text(literal, N - 1) {}  // NOLINT: implicit
    std::string_view text;
    bool operator==(const Other& other) const { return text == other.text; }
};

/// The error of every glasses operation.
class GlassesError {
  public:
    using Value = std::variant<IoError, HidError, NotFound, NotImplemented, PacketTimeout, Other>;

    template <typename T>
    requires std::is_constructible_v<Value, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, GlassesError>)GlassesError(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

    [[nodiscard]] const Value& value() const { return value_; }

    template <typename T>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<T>(value_);
    }

    /// The fixed display text ("I/O error", "Hidapi error", "Glasses not
    /// found", "Not implemented for these glasses", "Packet timeout", or the
    /// text of `Other`).
    [[nodiscard]] std::string display() const;

    /// The debug form: `NotFound`, `PacketTimeout`, `HidError(<text>)`,
    /// `IoError(<kind>: <text>)`, `Other("<escaped text>")`.
    [[nodiscard]] std::string debug() const;

    bool operator==(const GlassesError&) const = default;

  private:
    Value value_;
};

}  // namespace glasses_drivers
