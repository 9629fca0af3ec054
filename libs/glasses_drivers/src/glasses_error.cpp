/*
 * Renders a GlassesError as text in two forms: a fixed phrase for each kind of error, and a debug
 * form that adds the stored details. Both visit the variant with one lambda per alternative, so an
 * alternative added without its lambda fails to compile.
 */
#include "glasses_drivers/glasses_error.hpp"

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"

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

// Joins several lambdas into one callable. The using-declaration puts their call operators into a
// single overload set; without it, the inherited operators would be ambiguous when std::visit
// calls the object.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The messages inside IoError and HidError are left out here; only debug() shows them.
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
    return std::visit(Overloaded{
                          [](const IoError& e) {
                              // A read that timed out on a socket gives "IoError(TimedOut: read
                              // timed out)". The message goes in as it is, while the text of Other
                              // passes through the escaping helper.
                              return fmt::format("IoError({}: {})", io_kind_name(e.kind),
                                                 e.message);
                          },
                          [](const HidError& e) { return fmt::format("HidError({})", e.message); },
                          [](const NotFound&) { return std::string("NotFound"); },
                          [](const NotImplemented&) { return std::string("NotImplemented"); },
                          [](const PacketTimeout&) { return std::string("PacketTimeout"); },
                          [](const Other& other) {
                              std::string out = "Other(";
                              common_skf::append_debug_string(out, other.text);
                              return out + ")";
                          },
                      },
                      value_);
}

}  // namespace glasses_drivers
