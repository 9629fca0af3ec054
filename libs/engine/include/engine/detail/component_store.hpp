#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/entity.hpp"

namespace engine::detail {

class StoreBase {
  public:
    virtual ~StoreBase() = default;
    virtual void remove(Entity e) = 0;
    virtual bool contains(Entity e) const = 0;
    virtual std::size_t size() const = 0;
    virtual Entity entity_at(std::size_t position) const = 0;
};

/// The components of one type, kept in the spawn order of their entities:
/// that order is the documented query order, and it must survive despawns
/// (a swap-remove would reorder). Lookups go through an index by entity
/// slot. Inserting on an older entity or removing shifts the tail, which is
/// cheap at the tens of entities this engine holds.
template <typename T>
class ComponentStore final : public StoreBase {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    /// Adds or replaces; `seq` is the entity's spawn sequence number.
    T& insert(Entity e, std::uint64_t seq, T value) {
        if (T* existing = get(e)) {
            *existing = std::move(value);
            return *existing;
        }
        if (slot_.size() <= e.index) {
            slot_.resize(e.index + std::size_t{1}, kNone);
        }
        std::size_t pos = seqs_.size();
        if (!seqs_.empty() && seqs_.back() > seq) {
            pos = static_cast<std::size_t>(std::lower_bound(seqs_.begin(), seqs_.end(), seq) -
                                           seqs_.begin());
        }
        const auto at = static_cast<std::ptrdiff_t>(pos);
        entities_.insert(entities_.begin() + at, e);
        seqs_.insert(seqs_.begin() + at, seq);
        values_.insert(values_.begin() + at, std::move(value));
        reindex_from(pos);
        return values_[pos];
    }

    void remove(Entity e) override {
        const std::uint32_t pos = position(e);
        if (pos == kNone) {
            return;
        }
        const auto at = static_cast<std::ptrdiff_t>(pos);
        entities_.erase(entities_.begin() + at);
        seqs_.erase(seqs_.begin() + at);
        values_.erase(values_.begin() + at);
        slot_[e.index] = kNone;
        reindex_from(pos);
    }

    bool contains(Entity e) const override { return position(e) != kNone; }
    std::size_t size() const override { return entities_.size(); }
    Entity entity_at(std::size_t position) const override { return entities_[position]; }

    T* get(Entity e) {
        const std::uint32_t pos = position(e);
        return pos == kNone ? nullptr : &values_[pos];
    }
    const T* get(Entity e) const {
        const std::uint32_t pos = position(e);
        return pos == kNone ? nullptr : &values_[pos];
    }
    /// The component of an entity known to have one.
    T& at(Entity e) { return values_[slot_[e.index]]; }

  private:
    std::uint32_t position(Entity e) const {
        if (e.index >= slot_.size()) {
            return kNone;
        }
        const std::uint32_t pos = slot_[e.index];
        return pos != kNone && entities_[pos] == e ? pos : kNone;
    }

    void reindex_from(std::size_t pos) {
        for (std::size_t i = pos; i < entities_.size(); ++i) {
            slot_[entities_[i].index] = static_cast<std::uint32_t>(i);
        }
    }

    std::vector<std::uint32_t> slot_;
    std::vector<Entity> entities_;
    std::vector<std::uint64_t> seqs_;
    std::vector<T> values_;
};

}  // namespace engine::detail
