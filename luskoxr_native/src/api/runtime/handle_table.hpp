#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "api/runtime/internal_failure.hpp"

namespace luskoxr_native {

/// The objects of one handle type lent to the user interface, by id. Each
/// entry counts the references held through its handle: the user
/// interface's, and one brought by every call that passes the handle. A call
/// keeps its own share of the object, so an entry that retires while a call
/// runs leaves the object alive until that call lets go.
///
/// Ids count from 1 and are never reused. The table's lock is never held
/// while an object is destroyed: destructors end streams and may reach this
/// or another table. Thread-safe.
template <typename T>
class HandleTable {
  public:
    /// `type_name` names the type in failure texts ("SocketService").
    explicit HandleTable(std::string_view type_name) : type_name_(type_name) {}

    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    /// A new entry holding one reference, the user interface's. Running out
    /// of ids is an internal failure.
    std::uint64_t insert(std::shared_ptr<T> object) {
        std::unique_lock lock(mutex_);
        if (next_id_ == std::numeric_limits<std::uint64_t>::max()) {
            throw InternalFailure(fmt::format("no {} handle ids are left", type_name_));
        }
        const std::uint64_t id = next_id_++;
        entries_.emplace(id, Entry{std::move(object), 1});
        return id;
    }

    /// The object of a live entry, as a share for one call.
    [[nodiscard]] tl::expected<std::shared_ptr<T>, std::string> lookup(std::uint64_t id) const {
        std::shared_lock lock(mutex_);
        const auto entry = entries_.find(id);
        if (entry == entries_.end()) {
            return tl::make_unexpected(fmt::format("no {} with handle id {}", type_name_, id));
        }
        return entry->second.object;
    }

    /// Adds one reference; false for an id the table does not hold.
    [[nodiscard]] bool retain(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        const auto entry = entries_.find(id);
        if (entry == entries_.end() ||
            entry->second.count == std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        ++entry->second.count;
        return true;
    }

    /// Removes one reference; at zero the entry retires and the table lets
    /// go of the object. False for an id the table does not hold.
    [[nodiscard]] bool release(std::uint64_t id) {
        std::shared_ptr<T> retired;
        {
            std::unique_lock lock(mutex_);
            const auto entry = entries_.find(id);
            if (entry == entries_.end()) {
                return false;
            }
            if (--entry->second.count == 0) {
                retired = std::move(entry->second.object);
                entries_.erase(entry);
            }
        }
        return true;
    }

    std::string_view type_name() const noexcept { return type_name_; }

  private:
    struct Entry {
        std::shared_ptr<T> object;
        std::uint32_t count = 0;
    };

    std::string type_name_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t next_id_ = 1;
};

}  // namespace luskoxr_native
