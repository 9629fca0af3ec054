// Implements: HidApi over hidapi's hidraw back end (Linux). Lacks: feature
// reports, which no driver uses.
#include <hidapi.h>

#include <climits>
#include <string>

#include "glasses_drivers/hid.hpp"
#include "wide_text.hpp"

namespace glasses_drivers {
namespace {

// With a null device hidapi describes its last global failure, which is what the open calls need,
// as they have no handle when they fail. The text belongs to hidapi, so it is converted into an
// owned string at once.
std::string error_text(hid_device* device, const char* fallback) {
    const wchar_t* text = hid_error(device);
    if (text == nullptr) {
        return fallback;
    }
    return wide_to_utf8(text);
}

// hidapi reports byte counts as int, so a longer buffer is offered as INT_MAX bytes and the count
// still fits; a 64-byte buffer stays 64.
int clamp_length(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// Owns one open handle, which must not be null, and closes it exactly once: the base class forbids
// copying.
class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }

    tl::expected<std::size_t, HidError> write(std::span<const std::uint8_t> report) override {
        const int n = hid_write(device_, report.data(), report.size());
        if (n < 0) {
            return tl::make_unexpected(HidError{error_text(device_, "hid_write failed")});
        }
        return static_cast<std::size_t>(n);
    }

    tl::expected<std::size_t, HidError> read_timeout(std::span<std::uint8_t> buffer,
                                                     int timeout_ms) override {
        const int n =
            hid_read_timeout(device_, buffer.data(),
                             static_cast<std::size_t>(clamp_length(buffer.size())), timeout_ms);
        // Only a negative count is a failure. Zero means that no report came in time and is passed
        // on as a success; exchange_hid_command turns it into PacketTimeout.
        if (n < 0) {
            return tl::make_unexpected(HidError{error_text(device_, "hid_read_timeout failed")});
        }
        return static_cast<std::size_t>(n);
    }

    tl::expected<std::size_t, HidError> read(std::span<std::uint8_t> buffer) override {
        const int n =
            hid_read(device_, buffer.data(), static_cast<std::size_t>(clamp_length(buffer.size())));
        if (n < 0) {
            return tl::make_unexpected(HidError{error_text(device_, "hid_read failed")});
        }
        return static_cast<std::size_t>(n);
    }

    tl::expected<void, HidError> set_nonblocking(bool nonblocking) override {
        // hidapi returns 0 on success here, unlike the read and write calls, where the result is a
        // count.
        if (hid_set_nonblocking(device_, nonblocking ? 1 : 0) != 0) {
            return tl::make_unexpected(HidError{error_text(device_, "hid_set_nonblocking failed")});
        }
        return {};
    }

  private:
    hid_device* device_;
};

class Hidapi final : public HidApi {
  public:
    // hid_exit is never called: detached bridge threads may still hold
    // devices while the process ends.
    bool init() override { return hid_init() == 0; }

    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> list;
        // Ids 0 and 0 match every vendor and product. The head is kept because the whole list is
        // freed through it after the loop; each entry holds its own copies of the strings by then.
        // A null head gives an empty result.
        hid_device_info* head = hid_enumerate(0, 0);
        for (const hid_device_info* info = head; info != nullptr; info = info->next) {
            HidDeviceInfo entry;
            entry.vendor_id = info->vendor_id;
            entry.product_id = info->product_id;
            entry.interface_number = info->interface_number;
            if (info->product_string != nullptr) {
                entry.product = wide_to_utf8(info->product_string);
            }
            // Building a std::string from a null pointer is undefined, so a missing path becomes
            // empty. A missing product name stays nullopt instead.
            entry.path = info->path != nullptr ? info->path : "";
            list.push_back(std::move(entry));
        }
        hid_free_enumeration(head);
        return list;
    }

    tl::expected<HidDevicePtr, HidError> open_path(const std::string& path) override {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) {
            return tl::make_unexpected(HidError{error_text(nullptr, "hid_open_path failed")});
        }
        return std::make_unique<HidapiDevice>(device);
    }

    tl::expected<HidDevicePtr, HidError> open_ids(std::uint16_t vendor_id,
                                                  std::uint16_t product_id) override {
        // The null serial number accepts any unit with these ids.
        hid_device* device = hid_open(vendor_id, product_id, nullptr);
        if (device == nullptr) {
            return tl::make_unexpected(HidError{error_text(nullptr, "hid_open failed")});
        }
        return std::make_unique<HidapiDevice>(device);
    }

    std::string last_error() override { return error_text(nullptr, "Success"); }
};

}  // namespace

// Creating the object does not start the library; init() must succeed first, which HidContext sees
// to on first use.
std::unique_ptr<HidApi> make_hidapi() {
    return std::make_unique<Hidapi>();
}

}  // namespace glasses_drivers
