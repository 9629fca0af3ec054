#include "glasses_drivers/glasses_error.hpp"

#include <fmt/format.h>

namespace glasses_drivers {
namespace {

std::string_view io_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::UnexpectedEof:
            return "UnexpectedEof";
        case IoErrorKind::TimedOut:
            return "TimedOut";
        case IoErrorKind::ConnectionRefused:
            return "ConnectionRefused";
        case IoErrorKind::Interrupted:
            return "Interrupted";
        case IoErrorKind::Other:
            break;
    }
    return "Other";
}

// Quoted and escaped as a string literal would be written.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string GlassesError::display() const {
    return std::visit(
        Overloaded{
            [](const IoError&) { return std::string("I/O error"); },
            [](const HidError&) { return std::string("Hidapi error"); },
            [](const NotFound&) { return std::string("Glasses not found"); },
            [](const NotImplemented&) { return std::string("Not implemented for these glasses"); },
            [](const PacketTimeout&) { return std::string("Packet timeout"); },
            [](const Other& other) { return std::string(other.text); },
        },
        value_);
}

std::string GlassesError::debug() const {
    return std::visit(
        Overloaded{
            [](const IoError& e) {
                return fmt::format("IoError({}: {})", io_kind_name(e.kind), e.message);
            },
            [](const HidError& e) { return fmt::format("HidError({})", e.message); },
            [](const NotFound&) { return std::string("NotFound"); },
            [](const NotImplemented&) { return std::string("NotImplemented"); },
            [](const PacketTimeout&) { return std::string("PacketTimeout"); },
            [](const Other& other) { return fmt::format("Other({})", quoted(other.text)); },
        },
        value_);
}

}  // namespace glasses_drivers
