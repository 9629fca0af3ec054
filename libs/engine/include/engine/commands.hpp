#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/entity.hpp"
#include "engine/system.hpp"
#include "engine/system_param.hpp"
#include "engine/world.hpp"

namespace engine {

namespace detail {
struct Command {
    virtual ~Command() = default;
    virtual void apply(World& world) = 0;
};
template <typename F>
struct CommandFn final : Command {
    explicit CommandFn(F f) : fn(std::move(f)) {}
    void apply(World& world) override { fn(world); }
    F fn;
};
}  // namespace detail

/// Commands waiting to be applied, in the order they were queued.
class CommandQueue {
  public:
    template <typename F>
    void push(F fn) {
        commands_.push_back(std::make_unique<detail::CommandFn<F>>(std::move(fn)));
    }
    void apply(World& world);
    bool empty() const { return commands_.empty(); }

  private:
    std::vector<std::unique_ptr<detail::Command>> commands_;
    std::vector<std::unique_ptr<detail::Command>> applying_;
};

/// Deferred changes to the world, applied after the system that queued them
/// has finished, in queue order. `spawn` hands out the new id at once. A
/// command aimed at an entity that is gone by then (despawned by an earlier
/// command or system) does nothing.
class Commands {
  public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    template <typename... Cs>
    Entity spawn(Cs... components) {
        const Entity e = world_->reserve();
        queue_->push([e, ... cs = std::move(components)](World& w) mutable {
            w.spawn_reserved(e);
            (w.insert(e, std::move(cs)), ...);
        });
        return e;
    }

    /// Despawns the entity and all its descendants.
    void despawn(Entity e) {
        queue_->push([e](World& w) { w.despawn(e); });
    }

    /// Adds the component, or replaces the one the entity has.
    template <typename T>
    void insert(Entity e, T component) {
        queue_->push(
            [e, c = std::move(component)](World& w) mutable { w.insert(e, std::move(c)); });
    }

    template <typename T>
    void remove(Entity e) {
        queue_->push([e](World& w) { w.remove<T>(e); });
    }

    void add_child(Entity parent, Entity child) {
        queue_->push([parent, child](World& w) { w.add_child(parent, child); });
    }

    /// Inserts or replaces.
    template <typename R>
    void insert_resource(R value) {
        queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }

    template <typename R>
    void remove_resource() {
        queue_->push([](World& w) { w.remove_resource<R>(); });
    }

    /// Runs a registered one-shot system when the commands are applied; what
    /// it queues itself is applied right after it.
    void run_system(SystemId id) {
        queue_->push([id](World& w) { w.run_system(id); });
    }

    /// Attaches an observer (first parameter Trigger<E>) to the entity.
    template <typename F>
    void observe(Entity e, F observer, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE()) {
        auto o =
            make_observer(std::move(observer), SystemInfo{source_name(file, line), "", "observer"});
        queue_->push(
            [e, o = std::move(o)](World& w) mutable { w.attach_observer(e, std::move(o)); });
    }

    /// Triggers the entity's observers when the commands are applied.
    template <typename E>
    void trigger(Entity target, E event) {
        queue_->push([target, ev = std::move(event)](World& w) { w.trigger(target, ev); });
    }

    World& world() { return *world_; }

  private:
    World* world_;
    CommandQueue* queue_;
};

template <>
struct ParamTraits<Commands&> {
    struct State {
        CommandQueue queue;
        std::optional<Commands> commands;
    };
    static State init(World&, const SystemInfo&) { return {}; }
    static Commands& get(State& state, World& world, const SystemInfo&) {
        if (!state.commands) {
            state.commands.emplace(world, state.queue);
        }
        return *state.commands;
    }
    static void apply(State& state, World& world) { state.queue.apply(world); }
};

}  // namespace engine
