/*
 * Builds the texts of pipe errors from the inside out. PipeIoError::os words a system error code,
 * and the outer error types put their own prefix before the text they wrap. The two error_text
 * functions pick the text_of for the alternative held, and a failed state request during a connect
 * goes through both.
 */
#include "driver_ipc/pipe_errors.hpp"

#include <system_error>

#include <fmt/format.h>

namespace driver_ipc {
namespace {

// Whole seconds as "5s", anything else in milliseconds ("200ms").
std::string short_duration(std::chrono::milliseconds d) {
    // 5000 gives "5s" and 0 gives "0s", while 1500 stays "1500ms" so that no fraction is lost.
    if (d.count() % 1000 == 0) {
        return fmt::format("{}s", d.count() / 1000);
    }
    return fmt::format("{}ms", d.count());
}

std::string text_of(const ipc_error::SendFailed& e) {
    return "Failed to send message (pipe broken): " + e.error.text;
}

std::string text_of(const ipc_error::ReceiveFailed& e) {
    return "Failed to receive message (pipe broken): " + e.error->text;
}

std::string text_of(const ipc_error::Timeout& e) {
    return fmt::format("Did not get a response in time ({})", short_duration(e.waited));
}

std::string text_of(const driver_connect_error::Open& e) {
    return "Failed to connect to driver: " + e.error.text();
}

std::string text_of(const driver_connect_error::RequestState& e) {
    return "Failed to request state: " + error_text(e.error);
}

}  // namespace

PipeIoError PipeIoError::os(int code) {
    // On Linux, code 32 becomes "Broken pipe (os error 32)".
    return {fmt::format("{} (os error {})", std::system_category().message(code), code)};
}

std::string PipeOpenError::text() const {
    return "Failed to open pipe: " + error.text;
}

std::string PipeSendError::text() const {
    return "Failed to send message: " + error.text;
}

std::string error_text(const IpcError& error) {
    return std::visit([](const auto& e) { return text_of(e); }, error);
}

std::string error_text(const DriverConnectError& error) {
    return std::visit([](const auto& e) { return text_of(e); }, error);
}

}  // namespace driver_ipc
