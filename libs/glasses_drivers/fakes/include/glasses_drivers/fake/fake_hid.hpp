#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "glasses_drivers/hid.hpp"

namespace platform::fake {
class FakeClock;
}  // namespace platform::fake

namespace glasses_drivers::fake {

using Bytes = std::vector<std::uint8_t>;

/// One scripted answer to a read.
struct ReadStep {
    enum class Kind : std::uint8_t { Report, Timeout, Error };
    Kind kind = Kind::Timeout;
    Bytes report;       ///< Kind::Report
    std::string error;  ///< Kind::Error: the HID library's text

    static ReadStep bytes(Bytes report) { return {Kind::Report, std::move(report), {}}; }
    static ReadStep timeout() { return {Kind::Timeout, {}, {}}; }
    static ReadStep failure(std::string text) { return {Kind::Error, {}, std::move(text)}; }
};

/// Thrown when a driver reads far more often than any script allows, so a
/// driver that loops on time-outs fails its test instead of hanging it.
struct FakeOverrun : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The script and the record of one fake device, shared between the test and
/// the opened FakeHidDevice.
struct FakeDeviceState {
    struct ReadCall {
        std::size_t buffer_size = 0;
        int timeout_ms = 0;  ///< -1 for a read without limit
        bool operator==(const ReadCall&) const = default;
    };

    /// Answers to the coming reads, oldest first. An exhausted script answers
    /// with an error ("script exhausted").
    std::deque<ReadStep> reads;
    /// Called after each successful write with the written bytes; may append
    /// to `reads` to answer a command.
    std::function<void(std::span<const std::uint8_t> written, FakeDeviceState& state)> on_write;
    /// The write with this index (0 = first) fails with `write_error`.
    std::optional<std::size_t> fail_write_at;
    std::string write_error = "write failed";
    /// When set, set_nonblocking fails with this text.
    std::optional<std::string> nonblocking_error;
    std::size_t max_reads = 100'000;

    std::vector<Bytes> writes;  ///< every written report, exact bytes
    std::vector<ReadCall> read_calls;
    bool nonblocking = false;
    bool open = false;
    int open_count = 0;
    bool closed = false;  ///< set when the opened device is destroyed

    void push_report(Bytes report) { reads.push_back(ReadStep::bytes(std::move(report))); }
    void push_timeout() { reads.push_back(ReadStep::timeout()); }
    void push_error(std::string text) { reads.push_back(ReadStep::failure(std::move(text))); }
};

/// A fake HID library with a device list the test controls. Opening a path
/// gives a FakeHidDevice bound to that entry's state. Records every call.
/// Not thread-safe: inspect it after the thread that used it has finished.
class FakeHidApi final : public HidApi {
  public:
    /// Adds a device to the list; `open_ids` finds the first entry with the
    /// same ids.
    std::shared_ptr<FakeDeviceState> add_device(HidDeviceInfo info);
    /// Takes a device off the list (an unplug); open devices stay usable.
    void remove_device(const std::string& path);
    [[nodiscard]] std::shared_ptr<FakeDeviceState> state(const std::string& path) const;

    /// Time-out reads advance this clock by their time-out, so code that
    /// waits on time-outs runs in no real time.
    void attach_clock(platform::fake::FakeClock* clock) { clock_ = clock; }

    bool init_fails = false;
    std::set<std::string> failing_paths;  ///< open_path fails for these
    std::string open_error = "open failed";

    int init_calls = 0;
    int enumerate_calls = 0;
    /// Opens in order: "path:<path>" or "ids:vvvv:pppp" (lower-case hex).
    std::vector<std::string> open_log;
    /// Paths of the devices closed, in order.
    std::vector<std::string> close_log;
    [[nodiscard]] int total_calls() const {
        return init_calls + enumerate_calls + static_cast<int>(open_log.size());
    }

    bool init() override;
    std::vector<HidDeviceInfo> enumerate() override;
    tl::expected<HidDevicePtr, HidError> open_path(const std::string& path) override;
    tl::expected<HidDevicePtr, HidError> open_ids(std::uint16_t vendor_id,
                                                  std::uint16_t product_id) override;
    std::string last_error() override { return last_error_; }

  private:
    struct Entry {
        HidDeviceInfo info;
        std::shared_ptr<FakeDeviceState> state;
    };
    tl::expected<HidDevicePtr, HidError> open_entry(const Entry& entry);

    std::vector<Entry> devices_;
    platform::fake::FakeClock* clock_ = nullptr;
    std::string last_error_;
};

/// The opened form of a FakeDeviceState. A read copies min(report, buffer)
/// bytes, returns that count and leaves the rest of the buffer untouched.
class FakeHidDevice final : public HidDevice {
  public:
    FakeHidDevice(std::shared_ptr<FakeDeviceState> state, std::string path,
                  std::vector<std::string>* close_log, platform::fake::FakeClock* clock);
    ~FakeHidDevice() override;

    tl::expected<std::size_t, HidError> write(std::span<const std::uint8_t> report) override;
    tl::expected<std::size_t, HidError> read_timeout(std::span<std::uint8_t> buffer,
                                                     int timeout_ms) override;
    tl::expected<std::size_t, HidError> read(std::span<std::uint8_t> buffer) override;
    tl::expected<void, HidError> set_nonblocking(bool nonblocking) override;

  private:
    std::shared_ptr<FakeDeviceState> state_;
    std::string path_;
    std::vector<std::string>* close_log_;
    platform::fake::FakeClock* clock_;
};

/// Convenience for device lists.
[[nodiscard]] HidDeviceInfo hid_info(std::uint16_t vendor_id, std::uint16_t product_id,
                                     std::string path, int interface_number = 0,
                                     std::optional<std::string> product = std::nullopt);

}  // namespace glasses_drivers::fake
