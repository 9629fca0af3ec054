// Implements: a USB bus scripted in memory.
#include "platform/fake/fake_usb_devices.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform::fake {

// Shared by the fake and its watches, so a watch can outlive the fake and still remove its own
// entry on destruction.
struct FakeUsbDevices::Bus {
    struct OpenWatch {
        std::uint64_t id = 0;
        /// Absent once the watch has ended.
        std::optional<channels::Sender<UsbEvent>> sender;
    };

    // The lock is held for the whole round, so all watches get events from different threads in
    // the same order. A watch that has ended is skipped.
    void send(const UsbEvent& event) {
        std::lock_guard lock(mutex);
        for (auto& watch : watches) {
            if (watch.sender) {
                (void)watch.sender->send(event);  // the receiver is gone only with its watch
            }
        }
    }

    mutable std::mutex mutex;
    std::vector<UsbDevice> devices;
    std::optional<PlatformError> enumeration_error;
    std::optional<PlatformError> watch_failure;
    std::vector<OpenWatch> watches;
    // Ids are handed out upwards and not reused, so a watch being destroyed erases its own entry
    // and no other.
    std::uint64_t next_id = 1;
};

class FakeUsbDevices::Watch final : public UsbWatch {
  public:
    Watch(std::shared_ptr<Bus> bus, std::uint64_t id, channels::Receiver<UsbEvent> events)
        : bus_(std::move(bus)), id_(id), events_(std::move(events)) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // The entry, with its sender, is removed here in the body, before the receiver member is
    // destroyed. That order keeps send() from meeting a sender whose receiver is already gone.
    ~Watch() override {
        std::lock_guard lock(bus_->mutex);
        std::erase_if(bus_->watches, [this](const Bus::OpenWatch& open) { return open.id == id_; });
    }

    channels::Receiver<UsbEvent>& events() override { return events_; }

  private:
    std::shared_ptr<Bus> bus_;
    std::uint64_t id_;
    channels::Receiver<UsbEvent> events_;
};

FakeUsbDevices::FakeUsbDevices() : bus_(std::make_shared<Bus>()) {}

// A bus that goes away ends its watches, as an unplugged controller would.
FakeUsbDevices::~FakeUsbDevices() {
    end_watches();
}

void FakeUsbDevices::set_devices(std::vector<UsbDevice> devices) {
    std::lock_guard lock(bus_->mutex);
    bus_->devices = std::move(devices);
}

void FakeUsbDevices::set_enumeration_error(std::optional<PlatformError> error) {
    std::lock_guard lock(bus_->mutex);
    bus_->enumeration_error = std::move(error);
}

void FakeUsbDevices::set_watch_failure(std::optional<PlatformError> error) {
    std::lock_guard lock(bus_->mutex);
    bus_->watch_failure = std::move(error);
}

// Sends the event alone. The list behind enumerate() is separate, so a test that wants both to
// agree must call set_devices as well.
void FakeUsbDevices::arrive(const UsbDevice& device) {
    bus_->send(usb_event::Arrived{device});
}

void FakeUsbDevices::remove(std::uint32_t instance) {
    bus_->send(usb_event::Removed{instance});
}

// Drops the senders but keeps the entries, so live_watches() still counts an ended watch until its
// holder destroys it. Calling this twice does no harm.
void FakeUsbDevices::end_watches() {
    std::lock_guard lock(bus_->mutex);
    for (auto& watch : bus_->watches) {
        watch.sender.reset();
    }
}

std::size_t FakeUsbDevices::live_watches() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->watches.size();
}

tl::expected<std::vector<UsbDevice>, PlatformError> FakeUsbDevices::enumerate() {
    std::lock_guard lock(bus_->mutex);
    if (bus_->enumeration_error) {
        return tl::make_unexpected(*bus_->enumeration_error);
    }
    return bus_->devices;
}

// Registration happens under the lock, so events sent after this returns reach the watch. Earlier
// events are not replayed, and devices already in the list are not announced.
tl::expected<std::unique_ptr<UsbWatch>, PlatformError> FakeUsbDevices::watch() {
    std::lock_guard lock(bus_->mutex);
    if (bus_->watch_failure) {
        return tl::make_unexpected(*bus_->watch_failure);
    }
    // The channel is unbounded, so arrive() and remove() do not wait for a slow reader.
    auto [sender, receiver] = channels::unbounded_channel<UsbEvent>();
    const std::uint64_t id = bus_->next_id++;
    bus_->watches.push_back({id, std::move(sender)});
    return std::make_unique<Watch>(bus_, id, std::move(receiver));
}

}  // namespace platform::fake
