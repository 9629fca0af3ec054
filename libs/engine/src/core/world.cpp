/*
 * Keeps the entities, their components, resources, one-shot systems and observers. An entity is a
 * slot index plus a generation: reserving hands out the pair, spawning makes it alive, and
 * despawning raises the generation so that old copies no longer match. Code that calls back into
 * the world first moves the system or observers out of their slot, because the callee may change
 * the same storage.
 */
#include "engine/world.hpp"

#include <algorithm>

#include "engine/hierarchy.hpp"

namespace engine {

World::World() = default;
World::~World() = default;

Entity World::reserve() {
    std::uint32_t index = 0;
    // The slot freed last is reused first. Its generation was already raised by the despawn, and
    // the new sequence number places the entity by reservation, not by index. Until it is spawned,
    // contains() is false for it.
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(metas_.size());
        metas_.emplace_back();
    }
    metas_[index].seq = next_seq_++;
    return Entity{index, metas_[index].generation};
}

void World::spawn_reserved(Entity e) {
    assert(e.index < metas_.size() && metas_[e.index].generation == e.generation &&
           "entity was not reserved here");
    Meta& meta = metas_[e.index];
    if (meta.alive) {
        return;
    }
    meta.alive = true;
    // Reserved ids are nearly always spawned in reservation order; keep the
    // spawn-order list sorted when they are not.
    auto pos = order_.end();
    // Walks back from the end past entities reserved later: with sequences 3 and 6 in the list, 5
    // goes between them.
    while (pos != order_.begin() && metas_[std::prev(pos)->index].seq > meta.seq) {
        --pos;
    }
    order_.insert(pos, e);
}

bool World::contains(Entity e) const {
    return e.index < metas_.size() && metas_[e.index].alive &&
           metas_[e.index].generation == e.generation;
}

bool World::despawn(Entity e) {
    if (!contains(e)) {
        return false;
    }
    // Only the top entity is unlinked from its parent; its descendants go together with the lists
    // that name them.
    if (const Parent* parent = get<Parent>(e)) {
        if (Children* siblings = get<Children>(parent->entity)) {
            std::erase(siblings->entities, e);
        }
    }
    despawn_one(e);
    return true;
}

void World::despawn_one(Entity e) {
    if (!contains(e)) {
        return;
    }
    if (Children* children = get<Children>(e)) {
        // The list is moved out because the recursion removes components from the same stores, and
        // the loop must not depend on them.
        const std::vector<Entity> list = std::move(children->entities);
        for (Entity child : list) {
            despawn_one(child);
        }
    }
    for (auto& s : stores_) {
        if (s) {
            s->remove(e);
        }
    }
    if (e.index < observers_.size()) {
        observers_[e.index].clear();
    }
    Meta& meta = metas_[e.index];
    meta.alive = false;
    ++meta.generation;
    free_.push_back(e.index);
    // Each living entity is in this list once, so the search finds it. The contains() check above
    // keeps a second despawn from reaching this line.
    order_.erase(std::find(order_.begin(), order_.end(), e));
}

void World::add_child(Entity parent, Entity child) {
    if (parent == child || !contains(parent) || !contains(child)) {
        return;
    }
    // The old link goes first, so a child is in one list at a time. Adding it again to the same
    // parent moves it to the end.
    if (const Parent* old = get<Parent>(child)) {
        if (Children* siblings = get<Children>(old->entity)) {
            std::erase(siblings->entities, child);
        }
    }
    insert(child, Parent{parent});
    Children* children = get<Children>(parent);
    if (children == nullptr) {
        children = insert(parent, Children{});
    }
    children->entities.push_back(child);
}

std::unique_ptr<detail::AnyBox>& World::resource_slot(detail::TypeKey key) {
    // Slots up to the key are created empty. Growing may move them all, so a returned reference
    // must not be kept across a call with a larger key.
    if (key >= resources_.size()) {
        resources_.resize(key + std::size_t{1});
    }
    return resources_[key];
}

void World::update_events() {
    for (auto update : event_updaters_) {
        update(*this);
    }
}

SystemId World::add_one_shot(std::unique_ptr<SystemBase<void>> system) {
    one_shots_.push_back(std::move(system));
    // The id is the position in the list, so entries must not be erased or reordered.
    return SystemId{static_cast<std::uint32_t>(one_shots_.size() - 1)};
}

void World::run_system(SystemId id) {
    if (id.value >= one_shots_.size() || !one_shots_[id.value]) {
        return;
    }
    // Taken out while it runs, so a system that queues itself cannot recurse.
    std::unique_ptr<SystemBase<void>> system = std::move(one_shots_[id.value]);
    system->run(*this);
    // Indexed afresh, since the system may have added one-shots and so moved the list's storage.
    one_shots_[id.value] = std::move(system);
}

void World::attach_observer(Entity target, std::unique_ptr<ObserverBase> observer) {
    if (!contains(target)) {
        return;
    }
    if (observers_.size() <= target.index) {
        observers_.resize(target.index + std::size_t{1});
    }
    observers_[target.index].push_back(std::move(observer));
}

void World::trigger_erased(Entity target, detail::TypeKey event, const void* payload) {
    if (!contains(target) || target.index >= observers_.size()) {
        return;
    }
    // Moved out while they run: an observer's commands may despawn the target.
    auto list = std::move(observers_[target.index]);
    // The target's slot is empty during this loop, so a nested trigger on the same target does not
    // run these observers again. The target is checked before each one, as the previous one may
    // have despawned it.
    for (auto& observer : list) {
        if (!contains(target)) {
            break;
        }
        if (observer->event_key() == event) {
            observer->run(*this, target, payload);
        }
    }
    // Observers attached to the target meanwhile come after the others.
    if (contains(target)) {
        // If A and B ran and B attached C, the slot held only C and now becomes A, B, C. It is
        // looked up again because attaching may have resized the outer list.
        auto& slot = observers_[target.index];
        for (auto& added : slot) {
            list.push_back(std::move(added));
        }
        slot = std::move(list);
    }
}

}  // namespace engine
