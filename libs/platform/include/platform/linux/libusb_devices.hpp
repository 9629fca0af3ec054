#pragma once

#include "platform/usb_devices.hpp"

namespace platform::linux_os {

/// Implements: USB enumeration and hotplug watches through libusb-1.0.
/// One libusb context serves the whole process: made on first use (a failed
/// start is tried again at the next use) and never destroyed, since detached
/// threads may still use it at exit. Enumeration reads the device list and
/// the descriptors libusb keeps, opening nothing. Each watch is a hotplug
/// registration for arrival and departure of any device; one event thread of
/// this back end handles libusb's events for all of them, and when event
/// handling fails it ends every watch open at that moment. A start fails when
/// libusb cannot start, has no hotplug capability or refuses the
/// registration, with libusb's text for the error.
UsbDevices& libusb_devices();

}  // namespace platform::linux_os
