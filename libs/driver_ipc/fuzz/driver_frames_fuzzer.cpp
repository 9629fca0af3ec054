// Feeds arbitrary bytes from the driver through the splitter and the frame
// reader. The first byte sets the size of each read, the second the
// splitter's bound (0: the real one). The pieces must not depend on how the
// stream falls into reads, the splitter must stay within its bound, and
// every accepted frame must be well-formed JSON whose monitors, written
// back as a State reply, read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common_skf/json_reader.hpp"
#include "driver_ipc/driver_request.hpp"
#include "driver_ipc/frame_reader.hpp"
#include "driver_ipc/frame_splitter.hpp"
#include "driver_ipc/pipe_protocol.hpp"
#include "state_reply.hpp"

namespace {

using namespace driver_ipc;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

const std::vector<Monitor>& monitors_of(const ClientCommand& command) {
    if (const auto* reply = std::get_if<ReplyCommand>(&command)) {
        return std::get<reply_command::State>(*reply).monitors;
    }
    return std::get<event_command::Changed>(std::get<EventCommand>(command)).monitors;
}

// Frames as copies, an overflow as nullopt.
std::vector<std::optional<std::string>> drain(FrameSplitter& splitter) {
    std::vector<std::optional<std::string>> pieces;
    while (auto piece = splitter.next()) {
        if (const auto* frame = std::get_if<std::string_view>(&*piece)) {
            pieces.emplace_back(std::string(*frame));
        } else {
            pieces.emplace_back(std::nullopt);
        }
    }
    return pieces;
}

void check_frame(std::string_view frame) {
    auto command = read_frame(frame);
    if (!command) {
        return;
    }
    check(common_skf::validate_json(frame).has_value());
    const auto& monitors = monitors_of(*command);
    auto again = read_frame(test_support::state_reply(monitors));
    check(again.has_value() && std::holds_alternative<ReplyCommand>(*again) &&
          monitors_of(*again) == monitors);
    const std::string notify = request_frame(driver_request::Notify{monitors});
    check(notify.find(kMessageTerminator) == notify.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t read_size = std::size_t{data[0]} + 1;
    const std::size_t bound = data[1] == 0 ? FrameSplitter::kMaxFrameBytes : data[1] * 16U;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    FrameSplitter in_reads(bound);
    std::vector<std::optional<std::string>> pieces;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        in_reads.append(stream.substr(at, read_size));
        check(in_reads.held_bytes() <= bound + read_size + read_size);
        for (auto& piece : drain(in_reads)) {
            if (piece) {
                check_frame(*piece);
            }
            pieces.push_back(std::move(piece));
        }
        check(in_reads.held_bytes() <= bound + read_size);
    }

    FrameSplitter whole(bound);
    whole.append(stream);
    check(drain(whole) == pieces);
    return 0;
}
