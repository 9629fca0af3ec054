#pragma once

#include "engine/detail/type_key.hpp"
#include "engine/entity.hpp"

namespace engine {

class World;

/// The first parameter of an observer: the event and the entity it targets.
/// Observers run at once when the event is triggered on their entity (unlike
/// buffered events), in the order they were attached:
///
///     void pointer_down(engine::Trigger<PointerPressed> trigger, AppState& state);
///     commands.observe(screen, pointer_down);
template <typename E>
class Trigger {
  public:
    Trigger(const E& event, Entity target) : event_(&event), target_(target) {}
    const E& event() const { return *event_; }
    const E* operator->() const { return event_; }
    Entity target() const { return target_; }

  private:
    const E* event_;
    Entity target_;
};

class ObserverBase {
  public:
    explicit ObserverBase(detail::TypeKey event) : event_(event) {}
    virtual ~ObserverBase() = default;
    detail::TypeKey event_key() const { return event_; }
    /// Runs the observer and applies the commands it queued.
    virtual void run(World& world, Entity target, const void* event) = 0;

  private:
    detail::TypeKey event_;
};

}  // namespace engine
