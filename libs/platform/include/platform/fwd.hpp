#pragma once

// Every interface of the platform layer, for headers that only name them.
// Back ends live in platform::x11 and platform::linux_os, not
// platform::linux: `linux` is a predefined macro under the GNU dialects
// (-std=gnu++23), which a program using these headers may compile with.

namespace platform {

struct PlatformError;
class AppDataFolders;
struct MonitorDescription;
class MonitorEnumeration;
struct DisplayDevice;
struct DisplayMode;
class DisplayConfiguration;
class FrameBufferPool;
class BufferLease;
class CapturedFrame;
struct CaptureTarget;
struct CaptureOptions;
struct CaptureError;
class Capturer;
class ScreenCapture;
struct DesktopPoint;
class PointerControl;
struct HookEvent;
class InputHook;
class MessageSocket;
class AsyncMessageSocket;
class UdpSocket;
class FileLock;
struct EnvironmentChange;
struct SpawnOptions;
class SpawnedProcess;
class Clock;
struct ElevatedLaunch;
class ElevatedLauncher;
struct UsbDevice;
class UsbWatch;
class UsbDevices;
class ClipboardReader;

}  // namespace platform
