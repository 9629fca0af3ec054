#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/detail/component_store.hpp"
#include "engine/detail/type_key.hpp"
#include "engine/entity.hpp"
#include "engine/event.hpp"
#include "engine/observer.hpp"
#include "engine/system.hpp"

namespace engine {

namespace detail {
struct AnyBox {
    virtual ~AnyBox() = default;
};
template <typename T>
struct Box final : AnyBox {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
};
}  // namespace detail

/// Entities with their components, resources (one value per type), event
/// buffers, observers and one-shot systems. Systems reach it through their
/// parameters; exclusive systems, plugins' set-up and tests use it directly.
///
/// Order: entities, and so queries, iterate in spawn order, whatever was
/// despawned in between.
class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Entities and components (EnTT's verbs, Bevy's names).

    template <typename... Cs>
    Entity spawn(Cs... components) {
        const Entity e = reserve();
        spawn_reserved(e);
        (insert(e, std::move(components)), ...);
        return e;
    }

    /// Hands out an id at once; the entity exists once spawn_reserved runs
    /// (Commands::spawn does both).
    Entity reserve();
    void spawn_reserved(Entity e);

    /// Despawns the entity with all its descendants; false if it was gone.
    bool despawn(Entity e);
    bool contains(Entity e) const;
    /// Live entities in spawn order.
    const std::vector<Entity>& entities() const { return order_; }

    /// Adds or replaces a component; null if the entity is gone.
    template <typename T>
    T* insert(Entity e, T component) {
        if (!contains(e)) {
            return nullptr;
        }
        return &store<T>().insert(e, metas_[e.index].seq, std::move(component));
    }

    template <typename T>
    bool remove(Entity e) {
        auto* s = find_store<T>();
        if (s == nullptr || !s->contains(e)) {
            return false;
        }
        s->remove(e);
        return true;
    }

    template <typename T>
    T* get(Entity e) {
        auto* s = find_store<T>();
        return s == nullptr ? nullptr : s->get(e);
    }
    template <typename T>
    const T* get(Entity e) const {
        const auto* s = find_store<T>();
        return s == nullptr ? nullptr : s->get(e);
    }
    template <typename T>
    bool has(Entity e) const {
        return get<T>(e) != nullptr;
    }

    /// Makes `child` the last child of `parent`, leaving any earlier parent.
    void add_child(Entity parent, Entity child);

    // Resources.

    /// Inserts or replaces.
    template <typename R>
    R& insert_resource(R value) {
        auto& slot = resource_slot(detail::type_key<R>());
        slot = std::make_unique<detail::Box<R>>(std::move(value));
        return static_cast<detail::Box<R>&>(*slot).value;
    }
    /// Inserts a default value unless one is there.
    template <typename R>
    R& init_resource() {
        if (R* r = get_resource<R>()) {
            return *r;
        }
        return insert_resource(R{});
    }
    template <typename R>
    R* get_resource() {
        const detail::TypeKey key = detail::type_key<R>();
        if (key >= resources_.size() || !resources_[key]) {
            return nullptr;
        }
        return &static_cast<detail::Box<R>&>(*resources_[key]).value;
    }
    template <typename R>
    const R* get_resource() const {
        return const_cast<World*>(this)->get_resource<R>();
    }
    /// The resource; the program stops with one line when it is missing.
    template <typename R>
    R& resource() {
        R* r = get_resource<R>();
        if (r == nullptr) {
            fail_missing_resource(detail::type_name<R>());
        }
        return *r;
    }
    template <typename R>
    bool remove_resource() {
        const detail::TypeKey key = detail::type_key<R>();
        if (key >= resources_.size() || !resources_[key]) {
            return false;
        }
        resources_[key].reset();
        return true;
    }
    template <typename R>
    bool contains_resource() const {
        return get_resource<R>() != nullptr;
    }

    // Events.

    template <typename E>
    void add_event() {
        if (contains_resource<Events<E>>()) {
            return;
        }
        insert_resource(Events<E>{});
        event_updaters_.push_back([](World& w) {
            if (auto* events = w.get_resource<Events<E>>()) {
                events->update();
            }
        });
    }
    /// Sends an event of a type added with add_event (else the program stops
    /// with one line).
    template <typename E>
    void send(E event) {
        resource<Events<E>>().send(std::move(event));
    }
    /// Swaps every event type's buffers (the app decides when).
    void update_events();

    // One-shot systems.

    SystemId add_one_shot(std::unique_ptr<SystemBase<void>> system);
    /// Runs it now and applies its commands. Unknown ids, and a system that
    /// asks to run itself, do nothing.
    void run_system(SystemId id);

    // Observers.

    void attach_observer(Entity target, std::unique_ptr<ObserverBase> observer);

    /// Runs the target's observers of this event type at once, in attach
    /// order, each followed by its commands. Hold no component references
    /// across the call: the observers' commands may change the world.
    template <typename E>
    void trigger(Entity target, const E& event) {
        trigger_erased(target, detail::type_key<E>(), &event);
    }

    // Storage access for queries.

    template <typename T>
    detail::ComponentStore<T>& store() {
        const detail::TypeKey key = detail::type_key<T>();
        if (key >= stores_.size()) {
            stores_.resize(key + std::size_t{1});
        }
        if (!stores_[key]) {
            stores_[key] = std::make_unique<detail::ComponentStore<T>>();
        }
        return static_cast<detail::ComponentStore<T>&>(*stores_[key]);
    }

  private:
    struct Meta {
        std::uint32_t generation = 1;
        bool alive = false;
        std::uint64_t seq = 0;
    };

    template <typename T>
    detail::ComponentStore<T>* find_store() const {
        const detail::TypeKey key = detail::type_key<T>();
        if (key >= stores_.size() || !stores_[key]) {
            return nullptr;
        }
        return static_cast<detail::ComponentStore<T>*>(stores_[key].get());
    }

    std::unique_ptr<detail::AnyBox>& resource_slot(detail::TypeKey key);
    void despawn_one(Entity e);
    void trigger_erased(Entity target, detail::TypeKey event, const void* payload);

    std::vector<Meta> metas_;
    std::vector<std::uint32_t> free_;
    std::vector<Entity> order_;
    std::uint64_t next_seq_ = 0;
    std::vector<std::unique_ptr<detail::StoreBase>> stores_;
    std::vector<std::unique_ptr<detail::AnyBox>> resources_;
    std::vector<void (*)(World&)> event_updaters_;
    std::vector<std::unique_ptr<SystemBase<void>>> one_shots_;
    std::vector<std::vector<std::unique_ptr<ObserverBase>>> observers_;
};

}  // namespace engine
