/*
 * Checks the byte layout of the IPC messages in both directions against hand-written hex. Client
 * messages are only written and server messages only read, so each table pairs a message with its
 * bytes and runs one codec function per row. The variant number is a four-byte little-endian
 * integer followed by the payload fields in order; written items carry one more 00 byte in front,
 * which the read arguments do not have.
 */
#include "api/codec/ipc_message_codecs.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "golden_monitor.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

namespace cm = ipc_messages::client_message;
namespace sm = ipc_messages::server_message;
using test_support::bytes_of;
using test_support::kLeftMonitor;
using test_support::left_monitor;
using test_support::wire;

// The numbers run from 0 for Ping to 10 (0A) for CalibrationComplete, so reordering the variants
// breaks these rows. Floats are little-endian too: 1920.0F is 0x44F00000 and is written as 00 00
// F0 44.
TEST(ClientMessageCodec, ItemsCarryTheVariantNumberAndPayload) {
    const std::string monitor = kLeftMonitor;
    const struct {
        ipc_messages::ClientMessage message;
        std::string item;
    } cases[] = {
        {cm::Ping{}, "00 00000000"},
        {cm::Pong{}, "00 01000000"},
        {cm::Connected{}, "00 02000000"},
        {cm::Disconnected{}, "00 03000000"},
        {cm::AddDisplay{1920.0F, 1080.0F}, "00 04000000 0000F044 00008744"},
        {cm::RemoveAllDisplays{}, "00 05000000"},
        {cm::RemoveDisplay{left_monitor()}, "00 06000000 " + monitor},
        {cm::CopyDisplay{left_monitor()}, "00 07000000 " + monitor},
        {cm::BringAppToCurrentDisplay{}, "00 08000000"},
        {cm::CalibrationStarted{}, "00 09000000"},
        {cm::CalibrationComplete{}, "00 0A000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        WireWriter writer;
        write_value(writer, c.message);
        EXPECT_EQ(bytes_of(writer.bytes()), wire(c.item));
    }
}

// A list is a four-byte count followed by its elements, and a string is a four-byte length
// followed by its characters. In the first fixed setup row the numbers 2 and 3 fill the leading
// pair, and the next 2 counts the two monitors.
TEST(ServerMessageCodec, ArgumentsReadByTheirVariantNumber) {
    const std::string monitor = kLeftMonitor;
    const struct {
        std::string argument;
        ipc_messages::ServerMessage message;
    } cases[] = {
        {"00000000", sm::Ping{}},
        {"01000000", sm::Pong{}},
        {"02000000", sm::Exit{}},
        {"03000000", sm::MoveMouseToSkyloom{}},
        {"04000000 " + monitor, sm::Activate{left_monitor()}},
        {"05000000 " + monitor, sm::Deactivate{left_monitor()}},
        {"06000000 02000000 03000000 02000000 " + monitor + " " + monitor,
         sm::ActivateFixedDisplaySetup{{2, 3}, {left_monitor(), left_monitor()}}},
        {"06000000 01000000 01000000 00000000", sm::ActivateFixedDisplaySetup{{1, 1}, {}}},
        {R"(07000000 05000000 "Hallo")", sm::ShowPopup{"Hallo"}},
        {"08000000", sm::StartCalibration{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto buffer = wire(c.argument);
        WireReader reader(buffer);
        EXPECT_EQ(read_value<ipc_messages::ServerMessage>(reader), c.message);
        // A reader that stopped early could still yield an equal message, so the whole argument
        // must have been consumed.
        EXPECT_EQ(reader.position(), buffer.size());
    }
}

// The number is read as signed, which is why FFFFFFFF is reported as -1. In the cut popup the
// variant takes bytes 0 to 3 and the length needs four more at offset 4, but the buffer ends at 6.
TEST(ServerMessageCodec, UnknownNumbersAndCutPayloadsFail) {
    const struct {
        const char* argument;
        const char* message;
    } cases[] = {
        {"09000000", "ServerMessage variant 9 is not implemented"},
        {"FFFFFFFF", "ServerMessage variant -1 is not implemented"},
        {"07000000 0500", "argument buffer ended early: 4 bytes needed at offset 4, buffer length 6"},
        {"06000000 02000000", "argument buffer ended early: 4 bytes needed at offset 8, buffer length 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto buffer = wire(c.argument);
        WireReader reader(buffer);
        const auto message = read_value<ipc_messages::ServerMessage>(reader);
        // Stops here on success, because error() may be read only when there is no value.
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error().message, c.message);
    }
}

}  // namespace
}  // namespace luskoxr_native
