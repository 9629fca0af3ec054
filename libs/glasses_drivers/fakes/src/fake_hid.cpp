/*
 * Simulates a HID library with scripted devices that record how they are used. FakeHidApi keeps
 * one shared state per added device; opening hands that state to a FakeHidDevice, whose reads
 * consume the script and whose writes are logged. Tests hold the same state, so they can add
 * answers or inspect calls while the device is open and after it is closed. Devices write to the
 * API's close log through a raw pointer, so the API must outlive them.
 */
#include "glasses_drivers/fake/fake_hid.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/fake/fake_clock.hpp"

namespace glasses_drivers::fake {

HidDeviceInfo hid_info(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                       int interface_number, std::optional<std::string> product) {
    return HidDeviceInfo{vendor_id, product_id, interface_number, std::move(product),
                         std::move(path)};
}

std::shared_ptr<FakeDeviceState> FakeHidApi::add_device(HidDeviceInfo info) {
    auto state = std::make_shared<FakeDeviceState>();
    devices_.push_back(Entry{std::move(info), state});
    return state;
}

// Only the list entry goes away. A device already open shares ownership of its state and keeps
// working.
void FakeHidApi::remove_device(const std::string& path) {
    std::erase_if(devices_, [&](const Entry& e) { return e.info.path == path; });
}

std::shared_ptr<FakeDeviceState> FakeHidApi::state(const std::string& path) const {
    for (const Entry& e : devices_) {
        if (e.info.path == path) {
            return e.state;
        }
    }
    return nullptr;
}

bool FakeHidApi::init() {
    ++init_calls;
    return !init_fails;
}

std::vector<HidDeviceInfo> FakeHidApi::enumerate() {
    ++enumerate_calls;
    std::vector<HidDeviceInfo> list;
    list.reserve(devices_.size());
    for (const Entry& e : devices_) {
        list.push_back(e.info);
    }
    return list;
}

// Opening again reuses the same state, so the remaining script and the recorded calls carry over
// and open_count grows.
tl::expected<HidDevicePtr, HidError> FakeHidApi::open_entry(const Entry& entry) {
    auto& state = *entry.state;
    state.open = true;
    state.closed = false;
    ++state.open_count;
    last_error_.clear();
    return std::make_unique<FakeHidDevice>(entry.state, entry.info.path, &close_log, clock_);
}

tl::expected<HidDevicePtr, HidError> FakeHidApi::open_path(const std::string& path) {
    open_log.push_back("path:" + path);
    // A path marked as failing and a path that was never added give the same error, and both leave
    // it in last_error_.
    if (!failing_paths.contains(path)) {
        for (const Entry& e : devices_) {
            if (e.info.path == path) {
                return open_entry(e);
            }
        }
    }
    last_error_ = open_error;
    return tl::make_unexpected(HidError{open_error});
}

tl::expected<HidDevicePtr, HidError> FakeHidApi::open_ids(std::uint16_t vendor_id,
                                                          std::uint16_t product_id) {
    open_log.push_back(fmt::format("ids:{:04x}:{:04x}", vendor_id, product_id));
    for (const Entry& e : devices_) {
        // A failing path is skipped rather than ending the search, so a second device with the
        // same ids can still be opened.
        if (e.info.vendor_id == vendor_id && e.info.product_id == product_id &&
            !failing_paths.contains(e.info.path)) {
            return open_entry(e);
        }
    }
    last_error_ = open_error;
    return tl::make_unexpected(HidError{open_error});
}

FakeHidDevice::FakeHidDevice(std::shared_ptr<FakeDeviceState> state, std::string path,
                             std::vector<std::string>* close_log, platform::fake::FakeClock* clock)
    : state_(std::move(state)), path_(std::move(path)), close_log_(close_log), clock_(clock) {}

FakeHidDevice::~FakeHidDevice() {
    state_->open = false;
    state_->closed = true;
    if (close_log_ != nullptr) {
        close_log_->push_back(path_);
    }
}

tl::expected<std::size_t, HidError> FakeHidDevice::write(std::span<const std::uint8_t> report) {
    // Taken before the append, so indices start at zero: a fail_write_at of 0 fails the first
    // write. The failed report is still recorded, but on_write does not run for it.
    const std::size_t index = state_->writes.size();
    state_->writes.emplace_back(report.begin(), report.end());
    if (state_->fail_write_at && *state_->fail_write_at == index) {
        return tl::make_unexpected(HidError{state_->write_error});
    }
    if (state_->on_write) {
        state_->on_write(report, *state_);
    }
    return report.size();
}

tl::expected<std::size_t, HidError> FakeHidDevice::read_timeout(std::span<std::uint8_t> buffer,
                                                                int timeout_ms) {
    auto& s = *state_;
    s.read_calls.push_back({buffer.size(), timeout_ms});
    // The call is recorded first, so with max_reads at 3 the fourth read throws. An exception,
    // unlike an error result, breaks out of a caller that keeps retrying failed reads.
    if (s.read_calls.size() > s.max_reads) {
        throw FakeOverrun(fmt::format("more than {} reads of {}", s.max_reads, path_));
    }
    if (s.reads.empty()) {
        return tl::make_unexpected(HidError{"script exhausted"});
    }
    ReadStep step = std::move(s.reads.front());
    s.reads.pop_front();
    switch (step.kind) {
        case ReadStep::Kind::Report: {
            // A report longer than the buffer is cut and its tail is lost, because the step has
            // already left the queue: 64 bytes read into 16 return 16. An empty report returns 0,
            // just like a time-out.
            const std::size_t n = std::min(step.report.size(), buffer.size());
            if (n > 0) {
                std::memcpy(buffer.data(), step.report.data(), n);
            }
            return n;
        }
        case ReadStep::Kind::Timeout:
            // Simulated time moves by the full wait, so a 250 ms time-out advances the clock 250
            // ms without sleeping. Zero and negative waits leave the clock alone.
            if (clock_ != nullptr && timeout_ms > 0) {
                clock_->advance(std::chrono::milliseconds(timeout_ms));
            }
            return std::size_t{0};
        case ReadStep::Kind::Error:
            break;
    }
    return tl::make_unexpected(HidError{step.error});
}

tl::expected<std::size_t, HidError> FakeHidDevice::read(std::span<std::uint8_t> buffer) {
    // Passes 0 for no waiting or -1 for no time limit; neither moves the clock on a scripted
    // time-out.
    return read_timeout(buffer, state_->nonblocking ? 0 : -1);
}

tl::expected<void, HidError> FakeHidDevice::set_nonblocking(bool nonblocking) {
    // A scripted failure leaves the previous mode in force.
    if (state_->nonblocking_error) {
        return tl::make_unexpected(HidError{*state_->nonblocking_error});
    }
    state_->nonblocking = nonblocking;
    return {};
}

}  // namespace glasses_drivers::fake
