#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

/// A plain id of an asset in its Assets<T> store. Handles do not own: an
/// asset lives until it is removed from its store, however many handles
/// (such as a material's image) still name it; such a handle then finds
/// nothing.
template <typename T>
struct Handle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    bool operator==(const Handle&) const = default;
};

/// Store of one asset kind (a resource). Each asset carries a version that
/// get_mut raises, so a consumer (the renderer) re-uploads what changed.
template <typename T>
class Assets {
  public:
    Handle<T> add(T asset) {
        std::uint32_t index = 0;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.value.emplace(std::move(asset));
        ++slot.version;
        return Handle<T>{index, slot.generation};
    }

    const T* get(Handle<T> h) const {
        const Slot* slot = find(h);
        return slot != nullptr ? &*slot->value : nullptr;
    }
    /// Marks the asset modified.
    T* get_mut(Handle<T> h) {
        Slot* slot = const_cast<Slot*>(find(h));
        if (slot == nullptr) {
            return nullptr;
        }
        ++slot->version;
        return &*slot->value;
    }
    bool contains(Handle<T> h) const { return find(h) != nullptr; }
    /// Raised by add and by every get_mut; 0 for a handle that finds nothing.
    std::uint64_t version(Handle<T> h) const {
        const Slot* slot = find(h);
        return slot != nullptr ? slot->version : 0;
    }

    bool remove(Handle<T> h) {
        Slot* slot = const_cast<Slot*>(find(h));
        if (slot == nullptr) {
            return false;
        }
        slot->value.reset();
        ++slot->generation;
        free_.push_back(h.index);
        return true;
    }

    std::size_t size() const { return slots_.size() - free_.size(); }

    /// Calls fn(handle, asset) for every asset, in slot order.
    template <typename F>
    void for_each(F&& fn) const {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].value) {
                fn(Handle<T>{static_cast<std::uint32_t>(i), slots_[i].generation},
                   *slots_[i].value);
            }
        }
    }

  private:
    struct Slot {
        std::optional<T> value;
        std::uint32_t generation = 0;
        std::uint64_t version = 0;
    };

    const Slot* find(Handle<T> h) const {
        if (h.index >= slots_.size()) {
            return nullptr;
        }
        const Slot& slot = slots_[h.index];
        return slot.value && slot.generation == h.generation ? &slot : nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

}  // namespace engine

template <typename T>
struct std::hash<engine::Handle<T>> {
    std::size_t operator()(engine::Handle<T> h) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{h.generation} << 32) | h.index);
    }
};
