#include "platform/linux/libusb_devices.hpp"

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "os_error.hpp"

namespace platform::linux_os {
namespace {

tl::unexpected<PlatformError> libusb_failure(int code) {
    return failure(libusb_strerror(code));
}

std::uint32_t instance_of(libusb_device* device) {
    return std::uint32_t{libusb_get_bus_number(device)} * 256U +
           std::uint32_t{libusb_get_device_address(device)};
}

/// The description from the descriptor libusb read when it found the device.
tl::expected<UsbDevice, PlatformError> describe(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (const int rc = libusb_get_device_descriptor(device, &descriptor); rc != LIBUSB_SUCCESS) {
        return libusb_failure(rc);
    }
    return UsbDevice{.vendor_id = descriptor.idVendor,
                     .product_id = descriptor.idProduct,
                     .instance = instance_of(device)};
}

class LibusbDevices final : public UsbDevices {
  public:
    tl::expected<std::vector<UsbDevice>, PlatformError> enumerate() override;
    tl::expected<std::unique_ptr<UsbWatch>, PlatformError> watch() override;

    /// Ends a watch: its sender goes, so it can receive what came before.
    void stop(std::uintptr_t watch_id);

  private:
    class Watch;

    tl::expected<libusb_context*, PlatformError> context();
    void start_event_thread_locked(libusb_context* context);
    void handle_events(libusb_context* context);
    static int on_hotplug(libusb_context* context, libusb_device* device,
                          libusb_hotplug_event event, void* watch_id);
    /// False when the watch is gone, so libusb drops its registration.
    bool deliver(std::uintptr_t watch_id, UsbEvent event);

    std::mutex context_mutex_;
    libusb_context* context_ = nullptr;

    // Callbacks know their watch by number, never by pointer: libusb may
    // still be running one while its watch is being destroyed.
    std::mutex watches_mutex_;
    std::map<std::uintptr_t, channels::Sender<UsbEvent>> senders_;
    std::uintptr_t next_watch_id_ = 1;
    bool event_thread_running_ = false;
};

class LibusbDevices::Watch final : public UsbWatch {
  public:
    Watch(LibusbDevices& devices, libusb_context* context, std::uintptr_t id,
          channels::Receiver<UsbEvent> events)
        : devices_(devices), context_(context), id_(id), events_(std::move(events)) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() override {
        devices_.stop(id_);
        if (handle_) {
            // A registration libusb already dropped is not found: harmless.
            libusb_hotplug_deregister_callback(context_, *handle_);
        }
    }

    void registered(libusb_hotplug_callback_handle handle) { handle_ = handle; }
    channels::Receiver<UsbEvent>& events() override { return events_; }

  private:
    LibusbDevices& devices_;
    libusb_context* context_;
    std::uintptr_t id_;
    std::optional<libusb_hotplug_callback_handle> handle_;
    channels::Receiver<UsbEvent> events_;
};

tl::expected<libusb_context*, PlatformError> LibusbDevices::context() {
    std::lock_guard lock(context_mutex_);
    if (context_ == nullptr) {
        if (const int rc = libusb_init(&context_); rc != LIBUSB_SUCCESS) {
            context_ = nullptr;
            return libusb_failure(rc);
        }
    }
    return context_;
}

tl::expected<std::vector<UsbDevice>, PlatformError> LibusbDevices::enumerate() {
    auto context = this->context();
    if (!context) {
        return tl::make_unexpected(context.error());
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(*context, &list);
    if (count < 0) {
        return libusb_failure(static_cast<int>(count));
    }
    std::vector<UsbDevice> devices;
    devices.reserve(static_cast<std::size_t>(count));
    tl::expected<void, PlatformError> outcome;
    for (ssize_t i = 0; i < count && outcome; ++i) {
        auto device = describe(list[i]);
        if (device) {
            devices.push_back(*device);
        } else {
            outcome = tl::make_unexpected(device.error());
        }
    }
    libusb_free_device_list(list, 1);
    if (!outcome) {
        return tl::make_unexpected(outcome.error());
    }
    return devices;
}

tl::expected<std::unique_ptr<UsbWatch>, PlatformError> LibusbDevices::watch() {
    auto context = this->context();
    if (!context) {
        return tl::make_unexpected(context.error());
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        return libusb_failure(LIBUSB_ERROR_NOT_SUPPORTED);
    }
    auto [sender, receiver] = channels::unbounded_channel<UsbEvent>();
    std::uintptr_t id = 0;
    {
        std::lock_guard lock(watches_mutex_);
        id = next_watch_id_++;
        senders_.emplace(id, std::move(sender));
        start_event_thread_locked(*context);
    }
    // Made before the registration, so a failure below stops it like any other.
    auto watch = std::make_unique<Watch>(*this, *context, id, std::move(receiver));
    libusb_hotplug_callback_handle handle = 0;
    // Without LIBUSB_HOTPLUG_ENUMERATE: devices present now are not reported.
    const int rc = libusb_hotplug_register_callback(
        *context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &LibusbDevices::on_hotplug,
        reinterpret_cast<void*>(id),  // NOLINT: the watch's number, not an address
        &handle);
    if (rc != LIBUSB_SUCCESS) {
        return libusb_failure(rc);
    }
    watch->registered(handle);
    return watch;
}

void LibusbDevices::stop(std::uintptr_t watch_id) {
    std::lock_guard lock(watches_mutex_);
    senders_.erase(watch_id);
}

void LibusbDevices::start_event_thread_locked(libusb_context* context) {
    if (event_thread_running_) {
        return;
    }
    event_thread_running_ = true;
    // Detached: it ends when event handling fails, otherwise with the process.
    std::thread([this, context] { handle_events(context); }).detach();
}

void LibusbDevices::handle_events(libusb_context* context) {
    while (true) {
        const int rc = libusb_handle_events(context);
        if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) {
            break;
        }
    }
    // Nothing would be delivered any more: end every watch, and let the next
    // one start the thread again.
    std::lock_guard lock(watches_mutex_);
    senders_.clear();
    event_thread_running_ = false;
}

int LibusbDevices::on_hotplug(libusb_context* /*context*/, libusb_device* device,
                              libusb_hotplug_event event, void* watch_id) {
    const auto id = reinterpret_cast<std::uintptr_t>(watch_id);  // NOLINT: see watch()
    auto& devices = static_cast<LibusbDevices&>(libusb_devices());
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
        return devices.deliver(id, usb_event::Removed{instance_of(device)}) ? 0 : 1;
    }
    auto described = describe(device);
    if (!described) {
        return 0;  // libusb read the descriptor when it found the device: never seen
    }
    return devices.deliver(id, usb_event::Arrived{*described}) ? 0 : 1;
}

bool LibusbDevices::deliver(std::uintptr_t watch_id, UsbEvent event) {
    // The channel has no bound, so this never holds up libusb's event handling.
    std::lock_guard lock(watches_mutex_);
    const auto found = senders_.find(watch_id);
    if (found == senders_.end()) {
        return false;
    }
    if (!found->second.send(std::move(event))) {
        senders_.erase(found);
        return false;
    }
    return true;
}

}  // namespace

UsbDevices& libusb_devices() {
    static auto* const devices = new LibusbDevices;
    return *devices;
}

}  // namespace platform::linux_os
