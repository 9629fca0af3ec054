/*
 * Forward declarations; the enum's fixed underlying type lets it be used by value here.
 */
#pragma once

#include <cstdint>

namespace glasses_drivers {

enum class ArDeviceType : std::uint8_t;
class Glasses;
class GlassesError;
class HidApi;
class HidContext;
class HidDevice;
class TcpConnector;
class ByteStream;
struct GlassesEnv;

}  // namespace glasses_drivers
