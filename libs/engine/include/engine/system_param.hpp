#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/detail/type_key.hpp"
#include "engine/event.hpp"
#include "engine/observer.hpp"
#include "engine/system.hpp"
#include "engine/world.hpp"

namespace engine {

/// A system is a free function (or a lambda) whose parameters say what it
/// uses; the engine fills them before each run:
///
///   const R& / R&          resource R; missing when the system runs: the
///                          program stops with one line naming R and the system
///   const R* / R*          optional resource (null when absent)
///   EventReader<E>&        this system's read position in the E events
///   EventWriter<E>         sends E events
///   Query<Terms...>        components (see query.hpp)
///   Commands&              deferred changes, applied after the system in order
///   Local<T>&              state of this system alone, kept between runs
///   S& (S a QuerySet)      a lookup of the program's own, made of queries
///   World&                 the whole world (exclusive systems; take nothing else)
///
/// Event types are checked on the first run, not when the system is added,
/// so a plugin may use events that a later plugin adds.
template <typename P>
struct ParamTraits {
    static_assert(
        sizeof(P*) == 0,
        "not a system parameter: take resources as R& / const R& / R*, events as "
        "EventReader<E>& or EventWriter<E>, and Commands&, Local<T>&, Query<...>, World&");
};

/// System-local state, value-initialised before the first run.
template <typename T>
class Local {
  public:
    T& operator*() { return value_; }
    T* operator->() { return &value_; }
    T& get() { return value_; }

  private:
    T value_{};
};

/// The base of a system parameter of the program's own: a class that holds
/// queries and answers questions several systems ask. It is constructed
/// from the World on the system's first run and kept, like a Query:
///
///     class HeldScreen : public engine::QuerySet {
///       public:
///         explicit HeldScreen(engine::World& world) : screens_(world) {}
///         std::optional<engine::Entity> get();
///       private:
///         engine::Query<engine::Entity, const Screen&, engine::With<Held>> screens_;
///     };
///     void drag(HeldScreen& held, const Cursor& cursor);
struct QuerySet {};

namespace detail {
template <typename T>
inline constexpr bool kIsEventWriter = false;
template <typename E>
inline constexpr bool kIsEventWriter<EventWriter<E>> = true;
}  // namespace detail

template <typename T>
struct ParamTraits<T&> {
    using R = std::remove_const_t<T>;
    static_assert(!detail::kIsEventWriter<R>, "take EventWriter<E> by value");
    struct State {};
    static State init(World&, const SystemInfo&) { return {}; }
    static T& get(State&, World& world, const SystemInfo& info) {
        R* r = world.get_resource<R>();
        if (r == nullptr) {
            fail_missing(info, "resource", detail::type_name<R>());
        }
        return *r;
    }
};

template <typename T>
requires std::derived_from<std::remove_const_t<T>, QuerySet>
struct ParamTraits<T&> {
    using State = std::remove_const_t<T>;
    static State init(World& world, const SystemInfo&) { return State(world); }
    static T& get(State& state, World&, const SystemInfo&) { return state; }
};

template <typename T>
struct ParamTraits<T*> {
    using R = std::remove_const_t<T>;
    struct State {};
    static State init(World&, const SystemInfo&) { return {}; }
    static T* get(State&, World& world, const SystemInfo&) { return world.get_resource<R>(); }
};

template <>
struct ParamTraits<World&> {
    struct State {};
    static State init(World&, const SystemInfo&) { return {}; }
    static World& get(State&, World& world, const SystemInfo&) { return world; }
};

template <typename T>
struct ParamTraits<Local<T>&> {
    using State = Local<T>;
    static State init(World&, const SystemInfo&) { return {}; }
    static Local<T>& get(State& state, World&, const SystemInfo&) { return state; }
};

template <typename E>
struct ParamTraits<EventReader<E>&> {
    using State = EventReader<E>;
    static Events<E>& events(World& world, const SystemInfo& info) {
        auto* events = world.get_resource<Events<E>>();
        if (events == nullptr) {
            fail_missing(info, "event type", detail::type_name<E>());
        }
        return *events;
    }
    static State init(World& world, const SystemInfo& info) {
        events(world, info);
        return {};
    }
    static EventReader<E>& get(State& state, World& world, const SystemInfo& info) {
        state.attach(events(world, info));
        return state;
    }
};

template <typename E>
struct ParamTraits<EventWriter<E>> {
    struct State {};
    static State init(World& world, const SystemInfo& info) {
        ParamTraits<EventReader<E>&>::events(world, info);
        return {};
    }
    static EventWriter<E> get(State&, World& world, const SystemInfo& info) {
        return EventWriter<E>(ParamTraits<EventReader<E>&>::events(world, info));
    }
};

namespace detail {

template <typename... A>
struct TypeList {};

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = TypeList<A...>;
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <typename P>
concept Deferred = requires(typename ParamTraits<P>::State& s, World& w) {
    ParamTraits<P>::apply(s, w);
};

/// The resolved parameters of one system: created on its first run.
template <typename... A>
class ParamSet {
  public:
    template <typename F, typename... Lead>
    decltype(auto) call(F& fn, World& world, const SystemInfo& info, Lead&&... lead) {
        if (!states_) {
            states_.emplace(ParamTraits<A>::init(world, info)...);
        }
        return call_with(std::index_sequence_for<A...>{}, fn, world, info,
                         std::forward<Lead>(lead)...);
    }

    /// Applies what the parameters deferred (commands), in parameter order.
    void apply(World& world) {
        if (states_) {
            apply_each(std::index_sequence_for<A...>{}, world);
        }
    }

  private:
    template <std::size_t... I, typename F, typename... Lead>
    decltype(auto) call_with(std::index_sequence<I...>, F& fn, World& world, const SystemInfo& info,
                             Lead&&... lead) {
        return fn(std::forward<Lead>(lead)...,
                  ParamTraits<A>::get(std::get<I>(*states_), world, info)...);
    }

    template <std::size_t... I>
    void apply_each(std::index_sequence<I...>, World& world) {
        (apply_one<A>(std::get<I>(*states_), world), ...);
    }

    template <typename P, typename S>
    static void apply_one(S& state, World& world) {
        if constexpr (Deferred<P>) {
            ParamTraits<P>::apply(state, world);
        }
    }

    std::optional<std::tuple<typename ParamTraits<A>::State...>> states_;
};

template <typename R, typename F, typename Args>
class FunctionSystem;

template <typename R, typename F, typename... A>
class FunctionSystem<R, F, TypeList<A...>> final : public SystemBase<R> {
  public:
    explicit FunctionSystem(F fn) : fn_(std::move(fn)) {}
    R run(World& world) override {
        if constexpr (std::is_void_v<R>) {
            params_.call(fn_, world, this->info());
            params_.apply(world);
        } else {
            R result = params_.call(fn_, world, this->info());
            params_.apply(world);
            return result;
        }
    }

  private:
    F fn_;
    ParamSet<A...> params_;
};

template <typename F, typename Args>
class ObserverSystem;

template <typename F, typename E, typename... A>
class ObserverSystem<F, TypeList<Trigger<E>, A...>> final : public ObserverBase {
  public:
    ObserverSystem(F fn, SystemInfo info)
        : ObserverBase(type_key<E>()), fn_(std::move(fn)), info_(std::move(info)) {}
    void run(World& world, Entity target, const void* event) override {
        params_.call(fn_, world, info_, Trigger<E>(*static_cast<const E*>(event), target));
        params_.apply(world);
    }

  private:
    F fn_;
    SystemInfo info_;
    ParamSet<A...> params_;
};

}  // namespace detail

/// Wraps a function or lambda as a system returning R (void for systems,
/// bool for run conditions).
template <typename R, typename F>
std::unique_ptr<SystemBase<R>> make_system(F fn) {
    using Sig = detail::Signature<std::decay_t<F>>;
    static_assert(std::is_same_v<typename Sig::Result, R>,
                  "a system returns void and a run condition returns bool");
    return std::make_unique<detail::FunctionSystem<R, std::decay_t<F>, typename Sig::Args>>(
        std::move(fn));
}

/// Wraps a function whose first parameter is Trigger<E> as an observer.
template <typename F>
std::unique_ptr<ObserverBase> make_observer(F fn, SystemInfo info) {
    using Sig = detail::Signature<std::decay_t<F>>;
    return std::make_unique<detail::ObserverSystem<std::decay_t<F>, typename Sig::Args>>(
        std::move(fn), std::move(info));
}

}  // namespace engine
