/*
 * Turns a list of term types into a filtered walk over the world's component stores. Each term
 * resolves to a store pointer when the Query is built; iteration then picks one store to walk,
 * tests each of its entities against the terms, and builds an item from those that pass. Lookups
 * by entity use the same test and the same item building. The Query keeps only pointers to the
 * world and its stores, so items refer to live components, and both world and stores must outlive
 * it.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/detail/component_store.hpp"
#include "engine/entity.hpp"
#include "engine/system_param.hpp"
#include "engine/world.hpp"

namespace engine {

/// Query filters: the entity must have (or lack) a component that is not fetched.
template <typename T>
struct With {};
template <typename T>
struct Without {};

namespace detail {

enum class TermKind { kId, kRequired, kOptional, kWith, kWithout };

// Left undefined, so a term of any form without a specialization below fails to compile.
template <typename Term>
struct QueryTerm;

template <>
struct QueryTerm<Entity> {
    static constexpr TermKind kKind = TermKind::kId;
    using StorePtr = std::nullptr_t;
    static StorePtr resolve(World&) { return nullptr; }
    static std::tuple<Entity> out(StorePtr, Entity e) { return {e}; }
};

template <typename T>
struct QueryTerm<T&> {
    static constexpr TermKind kKind = TermKind::kRequired;
    using StorePtr = ComponentStore<std::remove_const_t<T>>*;
    static StorePtr resolve(World& w) { return &w.store<std::remove_const_t<T>>(); }
    // The store's at() does no check, so this may run only for an entity that has already passed
    // matches().
    static std::tuple<T&> out(StorePtr s, Entity e) { return {s->at(e)}; }
};

template <typename T>
struct QueryTerm<T*> {
    static constexpr TermKind kKind = TermKind::kOptional;
    using StorePtr = ComponentStore<std::remove_const_t<T>>*;
    static StorePtr resolve(World& w) { return &w.store<std::remove_const_t<T>>(); }
    // Null when the entity lacks the component; such an entity still matches.
    static std::tuple<T*> out(StorePtr s, Entity e) { return {s->get(e)}; }
};

template <typename T>
struct QueryTerm<With<T>> {
    static constexpr TermKind kKind = TermKind::kWith;
    using StorePtr = ComponentStore<T>*;
    static StorePtr resolve(World& w) { return &w.store<T>(); }
    // The empty tuple vanishes in tuple_cat, so a filter adds nothing to the item.
    static std::tuple<> out(StorePtr, Entity) { return {}; }
};

template <typename T>
struct QueryTerm<Without<T>> {
    static constexpr TermKind kKind = TermKind::kWithout;
    using StorePtr = ComponentStore<T>*;
    static StorePtr resolve(World& w) { return &w.store<T>(); }
    static std::tuple<> out(StorePtr, Entity) { return {}; }
};

template <typename Tuple>
struct Unwrap {
    using Type = Tuple;
    static Type get(Tuple&& t) { return std::move(t); }
};
// For Query<T&, With<S>> the joined tuple is std::tuple<T&>, and get returns the T& itself, still
// bound to the stored component.
template <typename One>
struct Unwrap<std::tuple<One>> {
    using Type = One;
    static Type get(std::tuple<One>&& t) { return std::get<0>(std::move(t)); }
};

}  // namespace detail

/// The entities that match all terms, in spawn order (stable across
/// despawns). Terms: `Entity` (the id), `T&` / `const T&` (required
/// component), `T*` / `const T*` (optional component), `With<T>`,
/// `Without<T>`. An item is the fetched terms as a tuple, or the one term
/// alone:
///
///     void sys(engine::Query<engine::Entity, Transform&, engine::With<Screen>> screens) {
///         for (auto [e, transform] : screens) { ... }
///     }
///
/// Structural changes (spawn, insert, remove) while iterating invalidate the
/// iteration; make them through Commands.
template <typename... Terms>
class Query {
    using Tuple = decltype(std::tuple_cat(
        std::declval<decltype(detail::QueryTerm<Terms>::out({}, Entity{}))>()...));
    using Unwrap = detail::Unwrap<Tuple>;

  public:
    using Item = typename Unwrap::Type;
    /// What get and single return: a pointer for a single reference term,
    /// else an optional item.
    using Maybe = std::conditional_t<std::is_reference_v<Item>, std::remove_reference_t<Item>*,
                                     std::optional<Item>>;

    explicit Query(World& world)
        : world_(&world), stores_(detail::QueryTerm<Terms>::resolve(world)...) {}

    class Iterator {
      public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        // Skips at once, so begin() lands on the first match, or on the end position when nothing
        // matches.
        Iterator(Query* q, const detail::StoreBase* driver, std::size_t pos)
            : q_(q), driver_(driver), pos_(pos) {
            skip();
        }
        Item operator*() const { return q_->fetch(current()); }
        Entity entity() const { return current(); }
        Iterator& operator++() {
            ++pos_;
            skip();
            return *this;
        }
        void operator++(int) { ++*this; }
        // Compares positions only, so both iterators must come from the same Query and walk the
        // same driver.
        bool operator==(const Iterator& other) const { return pos_ == other.pos_; }

      private:
        std::size_t size() const {
            return driver_ != nullptr ? driver_->size() : q_->world_->entities().size();
        }
        Entity current() const {
            return driver_ != nullptr ? driver_->entity_at(pos_) : q_->world_->entities()[pos_];
        }
        // The bound is tested before current(), which would otherwise read past the end of the
        // list.
        void skip() {
            while (pos_ < size() && !q_->matches(current())) {
                ++pos_;
            }
        }

        Query* q_ = nullptr;
        const detail::StoreBase* driver_ = nullptr;
        std::size_t pos_ = 0;
    };

    Iterator begin() { return Iterator(this, driver(), 0); }
    // Picks the driver again rather than sharing begin()'s choice. The two agree only while the
    // store sizes stay the same, which is one reason structural changes break a loop.
    Iterator end() {
        const detail::StoreBase* d = driver();
        return Iterator(this, d, d != nullptr ? d->size() : world_->entities().size());
    }

    // The world check matters for queries without required terms: with only Entity or Without<T>,
    // matches() would also accept an entity that is gone.
    bool contains(Entity e) const { return world_->contains(e) && matches(e); }

    Maybe get(Entity e) {
        if (!contains(e)) {
            return Maybe{};
        }
        return wrap(fetch(e));
    }

    /// The one matching entity; none when there are zero or several.
    Maybe single() {
        auto it = begin();
        if (it == end()) {
            return Maybe{};
        }
        const Entity first = it.entity();
        // Stops at the second match, so a query with many matches is not walked to its end.
        if (++it != end()) {
            return Maybe{};
        }
        return wrap(fetch(first));
    }

    // Walks and tests the whole driver, because its size is only an upper bound on the matches.
    std::size_t count() {
        std::size_t n = 0;
        for (auto it = begin(), last = end(); it != last; ++it) {
            ++n;
        }
        return n;
    }
    bool empty() { return begin() == end(); }

  private:
    // The smallest store that every match must be in; null means none, and
    // the world's own entity list (also in spawn order) drives instead.
    const detail::StoreBase* driver() const {
        // With 40 entities in A and 3 in B, Query<A&, With<B>> takes A first, then B since 3 < 40,
        // and so tests 3 entities instead of 40. On a tie the earlier term stays.
        const detail::StoreBase* best = nullptr;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (consider<Terms>(std::get<I>(stores_), best), ...);
        }
        (std::index_sequence_for<Terms...>{});
        return best;
    }

    template <typename Term, typename S>
    static void consider(S store, const detail::StoreBase*& best) {
        constexpr auto kind = detail::QueryTerm<Term>::kKind;
        // Optional and Without terms cannot drive: a match may be absent from the first kind of
        // store and must be absent from the second.
        if constexpr (kind == detail::TermKind::kRequired || kind == detail::TermKind::kWith) {
            if (best == nullptr || store->size() < best->size()) {
                best = store;
            }
        }
    }

    bool matches(Entity e) const {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The fold stops at the first term that fails; an empty term list matches everything.
            return (term_matches<Terms>(std::get<I>(stores_), e) && ...);
        }
        (std::index_sequence_for<Terms...>{});
    }

    template <typename Term, typename S>
    static bool term_matches(S store, Entity e) {
        constexpr auto kind = detail::QueryTerm<Term>::kKind;
        if constexpr (kind == detail::TermKind::kRequired || kind == detail::TermKind::kWith) {
            return store->contains(e);
        } else if constexpr (kind == detail::TermKind::kWithout) {
            return !store->contains(e);
        } else {
            // Entity and optional terms exclude nothing.
            return true;
        }
    }

    Item fetch(Entity e) {
        return Unwrap::get([&]<std::size_t... I>(std::index_sequence<I...>) {
            // Joins the pieces in term order: Query<Entity, T&, With<S>> gives tuple<Entity>,
            // tuple<T&> and tuple<>, which become tuple<Entity, T&>.
            return std::tuple_cat(detail::QueryTerm<Terms>::out(std::get<I>(stores_), e)...);
        }(std::index_sequence_for<Terms...>{}));
    }

    static Maybe wrap(Item item) {
        if constexpr (std::is_reference_v<Item>) {
            // Item is a reference here, so this is the address of the component in its store, not
            // of the parameter. Inserting into or removing from that store can leave the pointer
            // dangling or on another entity's component.
            return &item;
        } else {
            return Maybe{std::move(item)};
        }
    }

    World* world_;
    std::tuple<typename detail::QueryTerm<Terms>::StorePtr...> stores_;
};

// The Query is built once as the system's state and reused on each run, so stores are not looked
// up again; the matches are still worked out afresh by each loop.
template <typename... Terms>
struct ParamTraits<Query<Terms...>> {
    using State = Query<Terms...>;
    static State init(World& world, const SystemInfo&) { return State(world); }
    static Query<Terms...>& get(State& state, World&, const SystemInfo&) { return state; }
};

// Lets a system take the Query by reference, with the same state and the same functions.
template <typename... Terms>
struct ParamTraits<Query<Terms...>&> : ParamTraits<Query<Terms...>> {};

}  // namespace engine
