#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "glasses_drivers/glasses.hpp"

namespace glasses_drivers::fake {

/// The script and record of a FakeGlasses, shared with the test and safe to
/// use from the test's thread while the glasses run on another.
class FakeGlassesScript {
  public:
    void push_event(GlassesEvent event);
    void push_error(GlassesError error);
    /// When the script is empty, next_event waits for more entries (or for
    /// `finish`) instead of failing, so a test can pace a running thread.
    void set_wait_when_empty(bool wait);
    /// Ends the wait: an empty script then answers PacketTimeout.
    void finish();

    [[nodiscard]] std::size_t next_event_calls() const;
    [[nodiscard]] bool released() const;

  private:
    friend class FakeGlasses;
    GlassesResult<GlassesEvent> take();
    void mark_released();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GlassesResult<GlassesEvent>> steps_;
    bool wait_when_empty_ = false;
    bool finished_ = false;
    std::size_t calls_ = 0;
    bool released_ = false;
};

/// Glasses that replay a script: next_event hands out the scripted events
/// and errors in order, then PacketTimeout.
class FakeGlasses final : public Glasses {
  public:
    /// `model_name` must be a string literal or otherwise outlive the object.
    FakeGlasses(std::string_view model_name, std::shared_ptr<FakeGlassesScript> script);
    ~FakeGlasses() override;

    GlassesResult<std::string> serial_number() override { return std::string("-"); }
    GlassesResult<GlassesEvent> next_event() override { return script_->take(); }
    GlassesResult<DisplayMode> current_display_mode() override { return DisplayMode{0}; }
    GlassesResult<void> change_display_mode(DisplayMode /*mode*/) override { return {}; }
    std::string_view model_name() const override { return model_name_; }

  private:
    std::string_view model_name_;
    std::shared_ptr<FakeGlassesScript> script_;
};

}  // namespace glasses_drivers::fake
