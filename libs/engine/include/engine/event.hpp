#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

/// The buffered events of one type (a resource, added by App::add_event).
/// Events live in two buffers: those sent since the last swap and those of
/// the swap before. The app swaps at the start of a frame, but only once a
/// fixed step has run since the previous swap, so an event sent in Update is
/// still there for the next fixed step even in frames that run none. Each
/// event has a running id; readers keep the id of the next one they have not
/// read.
template <typename E>
class Events {
  public:
    void send(E event) {
        newer_.push_back(std::move(event));
        ++next_id_;
    }

    /// Drops the older buffer; the newer one becomes the older.
    void update() {
        older_.swap(newer_);
        newer_.clear();
    }

    std::size_t size() const { return older_.size() + newer_.size(); }
    bool empty() const { return size() == 0; }

    std::uint64_t oldest_id() const { return next_id_ - size(); }
    std::uint64_t next_id() const { return next_id_; }

    const E& at(std::uint64_t id) const {
        assert(id >= oldest_id() && id < next_id_ && "event id out of the buffers");
        const std::uint64_t newer_start = next_id_ - newer_.size();
        return id >= newer_start ? newer_[static_cast<std::size_t>(id - newer_start)]
                                 : older_[static_cast<std::size_t>(id - oldest_id())];
    }

  private:
    std::vector<E> older_;
    std::vector<E> newer_;
    std::uint64_t next_id_ = 0;
};

/// A system's own read position in the events of one type. Take it by
/// reference: `void sys(engine::EventReader<ServerMessage>& messages)`. An
/// event counts as read once the loop has reached it, so leaving a loop
/// early leaves the rest for the next run:
///
///     for (const auto& m : messages.read()) { if (!send(m)) break; }
///
/// A reader's first run sees every event still buffered. Do not send events
/// of the same type while iterating them.
template <typename E>
class EventReader {
  public:
    class Iterator {
      public:
        using value_type = E;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(EventReader* reader, std::uint64_t id) : reader_(reader), id_(id) {}
        const E& operator*() const {
            reader_->cursor_ = id_ + 1;
            return reader_->events_->at(id_);
        }
        Iterator& operator++() {
            ++id_;
            return *this;
        }
        void operator++(int) { ++id_; }
        bool operator==(const Iterator& other) const { return id_ == other.id_; }

      private:
        EventReader* reader_ = nullptr;
        std::uint64_t id_ = 0;
    };

    struct Range {
        Iterator first;
        Iterator last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
    };

    /// The unread events, oldest first.
    Range read() {
        const std::uint64_t start = std::max(cursor_, events_->oldest_id());
        cursor_ = start;
        return Range{Iterator(this, start), Iterator(this, events_->next_id())};
    }

    /// The next unread event, or null; it counts as read.
    const E* next() {
        cursor_ = std::max(cursor_, events_->oldest_id());
        if (cursor_ == events_->next_id()) {
            return nullptr;
        }
        return &events_->at(cursor_++);
    }

    std::size_t size() const {
        return static_cast<std::size_t>(events_->next_id() -
                                        std::max(cursor_, events_->oldest_id()));
    }
    bool empty() const { return size() == 0; }

    /// Marks every buffered event as read.
    void clear() { cursor_ = events_->next_id(); }

    /// Used by the system machinery before each run.
    void attach(const Events<E>& events) { events_ = &events; }

  private:
    const Events<E>* events_ = nullptr;
    std::uint64_t cursor_ = 0;
};

/// Sends events of one type: `void sys(engine::EventWriter<ClientMessage> out)`.
template <typename E>
class EventWriter {
  public:
    explicit EventWriter(Events<E>& events) : events_(&events) {}
    void send(E event) { events_->send(std::move(event)); }

  private:
    Events<E>* events_;
};

}  // namespace engine
