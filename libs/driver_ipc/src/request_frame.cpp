/*
 * Serializes driver requests as JSON frames, each ended by kMessageTerminator. The type held by
 * the request picks the write overload: Notify and Remove carry their list under their name, while
 * RemoveAll and the state request are bare strings. Remove with ids 3 and 4 becomes
 * {"Remove":[3,4]} plus the terminator.
 */
#include <string>

#include "common_skf/json_codec.hpp"
#include "common_skf/json_writer.hpp"
#include "driver_ipc/driver_request.hpp"
#include "driver_ipc/pipe_protocol.hpp"

namespace driver_ipc {
namespace {

using common_skf::JsonWriter;

void write(JsonWriter& writer, const driver_request::Notify& notify) {
    common_skf::write_variant(writer, "Notify", notify.monitors);
}

void write(JsonWriter& writer, const driver_request::Remove& remove) {
    common_skf::write_variant(writer, "Remove", remove.ids);
}

void write(JsonWriter& writer, const driver_request::RemoveAll&) {
    writer.write_string("RemoveAll");
}

std::string terminated(JsonWriter& writer) {
    std::string frame = writer.take();
    frame.push_back(kMessageTerminator);
    return frame;
}

}  // namespace

std::string request_frame(const DriverRequest& request) {
    JsonWriter writer;
    std::visit([&](const auto& r) { write(writer, r); }, request);
    return terminated(writer);
}

std::string state_request_frame() {
    JsonWriter writer;
    writer.write_string("State");
    return terminated(writer);
}

}  // namespace driver_ipc
