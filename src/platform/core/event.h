#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/object.h"

namespace tf::engine {

namespace detail {
// Reports an exception that escaped an event handler; `target` is the handler's object, if it is one.
void ReportHandlerException(const Object* target) noexcept;

template <auto Method>
struct MethodTag {
    static constexpr char id = 0;
};

template <class... Args>
struct Handler {
    void (*call)(const Handler&, Args...);
    void* target;      // the subscriber for method handlers
    const void* tag;   // which method (method handlers only)
    Life* life;        // retained; the handler is skipped once its target is gone
    std::shared_ptr<std::function<void(Args...)>> fn;
    std::uint64_t connection;  // the Connection that removes it; 0: none

    Handler(void (*c)(const Handler&, Args...), void* t, const void* g, Life* l,
            std::shared_ptr<std::function<void(Args...)>> f, std::uint64_t conn)
        : call(c), target(t), tag(g), life(l), fn(std::move(f)), connection(conn) {
        Retain(life);
    }
    Handler(const Handler& o) : Handler(o.call, o.target, o.tag, o.life, o.fn, o.connection) {}
    Handler& operator=(Handler o) noexcept {
        std::swap(call, o.call);
        std::swap(target, o.target);
        std::swap(tag, o.tag);
        std::swap(life, o.life);
        std::swap(fn, o.fn);
        std::swap(connection, o.connection);
        return *this;
    }
    ~Handler() { Release(life); }
};

// Copy-on-write list: an Invoke holds the list it started with, so handlers may subscribe, unsubscribe
// or destroy things while it runs. Single-threaded reference count.
template <class... Args>
struct HandlerList {
    std::uint32_t refs = 1;
    std::vector<Handler<Args...>> items;
};

template <class... Args>
struct EventState {
    HandlerList<Args...>* list = nullptr;
    std::uint64_t nextConnection = 1;
    ~EventState() {
        if (list && --list->refs == 0) delete list;
    }
    // The list to write to: a private copy when an Invoke still holds the current one.
    std::vector<Handler<Args...>>& Writable() {
        if (!list) {
            list = new HandlerList<Args...>();
        } else if (list->refs > 1) {
            auto* copy = new HandlerList<Args...>();
            copy->items = list->items;
            --list->refs;
            list = copy;
        }
        return list->items;
    }
    // Removes the subscription that connection `id` made, if it is still there.
    static void Disconnect(void* self, std::uint64_t id) {
        auto* st = static_cast<EventState*>(self);
        if (!st->list) return;
        const auto& cur = st->list->items;
        for (std::size_t i = cur.size(); i-- > 0;) {
            if (cur[i].connection == id) {
                auto& items = st->Writable();
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
};
}  // namespace detail

// One subscription (a callable's, or a method's made with Connect); unsubscribes exactly that one when
// disconnected or destroyed, unless released. Outliving the event is harmless.
class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<void> event, void (*disconnect)(void*, std::uint64_t), std::uint64_t id)
        : _event(std::move(event)), _disconnect(disconnect), _id(id) {}
    Connection(Connection&& o) noexcept
        : _event(std::move(o._event)), _disconnect(std::exchange(o._disconnect, nullptr)), _id(o._id) {}
    Connection& operator=(Connection&& o) noexcept {
        if (this != &o) {
            Disconnect();
            _event = std::move(o._event);
            _disconnect = std::exchange(o._disconnect, nullptr);
            _id = o._id;
        }
        return *this;
    }
    ~Connection() { Disconnect(); }
    void Disconnect() {
        if (auto d = std::exchange(_disconnect, nullptr))
            if (auto e = _event.lock()) d(e.get(), _id);
        _event.reset();
    }
    // Keeps the subscription for the event's whole life.
    void Release() {
        _disconnect = nullptr;
        _event.reset();
    }
    bool Connected() const { return _disconnect != nullptr; }

private:
    std::weak_ptr<void> _event;
    void (*_disconnect)(void*, std::uint64_t) = nullptr;
    std::uint64_t _id = 0;
};

// Multicast callback without result. Only `Owner` may raise it; everyone may subscribe.
// Handlers run in order of subscription on the list present when Invoke starts; a handler whose target
// has been destroyed is skipped; an exception in one handler is logged and the next one runs.
template <class Owner, class... Args>
class Event {
    friend Owner;
    using H = detail::Handler<Args...>;

public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    template <auto Method, class T>
    void Subscribe(T* target) {
        detail::Life* life = nullptr;
        if constexpr (std::is_base_of_v<Object, T>) life = static_cast<const Object*>(target)->LifeBlock();
        State().Writable().emplace_back(&CallMethod<Method, T>, static_cast<void*>(target),
                                        &detail::MethodTag<Method>::id, life, nullptr, 0);
    }

    // Subscribes a method as Subscribe does; the returned connection removes this very subscription
    // when it goes (for a member that an OnDisable would otherwise have to undo by hand).
    template <auto Method, class T>
    [[nodiscard]] Connection Connect(T* target) {
        detail::Life* life = nullptr;
        if constexpr (std::is_base_of_v<Object, T>) life = static_cast<const Object*>(target)->LifeBlock();
        auto& st = State();
        const std::uint64_t id = st.nextConnection++;
        st.Writable().emplace_back(&CallMethod<Method, T>, static_cast<void*>(target),
                                   &detail::MethodTag<Method>::id, life, nullptr, id);
        return Connection(_state, &detail::EventState<Args...>::Disconnect, id);
    }

    // Removes the latest matching subscription; nothing when there is none.
    template <auto Method, class T>
    void Unsubscribe(T* target) {
        if (!_state || !_state->list) return;
        RemoveLast(static_cast<void*>(target), &detail::MethodTag<Method>::id);
    }

    // Subscribes a callable; the returned connection unsubscribes it when it goes.
    [[nodiscard]] Connection Subscribe(std::function<void(Args...)> fn) {
        auto& st = State();
        const std::uint64_t id = st.nextConnection++;
        st.Writable().emplace_back(&CallFunctor, nullptr, nullptr, nullptr,
                                   std::make_shared<std::function<void(Args...)>>(std::move(fn)), id);
        return Connection(_state, &detail::EventState<Args...>::Disconnect, id);
    }

    std::size_t SubscriberCount() const { return _state && _state->list ? _state->list->items.size() : 0; }

private:
    void Invoke(Args... args) {
        if (!_state || !_state->list) return;
        detail::HandlerList<Args...>* list = _state->list;
        ++list->refs;
        struct Hold {
            detail::HandlerList<Args...>* l;
            ~Hold() {
                if (--l->refs == 0) delete l;
            }
        } hold{list};
        for (const H& h : list->items) {
            if (h.life && !h.life->alive) continue;
            h.call(h, args...);
        }
    }

    detail::EventState<Args...>& State() {
        if (!_state) _state = std::make_shared<detail::EventState<Args...>>();
        return *_state;
    }

    void RemoveLast(void* target, const void* tag) {
        const auto& cur = _state->list->items;
        for (std::size_t i = cur.size(); i-- > 0;) {
            if (cur[i].target == target && cur[i].tag == tag) {
                auto& items = _state->Writable();
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    template <auto Method, class T>
    static void CallMethod(const H& h, Args... args) {
        T* t = static_cast<T*>(h.target);
        try {
            (t->*Method)(args...);
        } catch (...) {
            if constexpr (std::is_base_of_v<Object, T>)
                detail::ReportHandlerException(t);
            else
                detail::ReportHandlerException(nullptr);
        }
    }
    static void CallFunctor(const H& h, Args... args) {
        try {
            (*h.fn)(args...);
        } catch (...) {
            detail::ReportHandlerException(nullptr);
        }
    }

    std::shared_ptr<detail::EventState<Args...>> _state;
};

// The connections of a component that listens to whichever objects it holds now (the rope in its hand,
// the teams it counts): each made to one event, each dropped by that event, the latest made to it first,
// as Unsubscribe takes the latest subscription. All go with the list.
class ConnectionList {
public:
    template <auto Method, class T, class Owner, class... Args>
    void Connect(Event<Owner, Args...>& event, T* target) {
        _items.emplace_back(&event, event.template Connect<Method>(target));
    }
    // Disconnects the latest connection made to `event`; nothing when there is none.
    template <class Owner, class... Args>
    void Drop(const Event<Owner, Args...>& event) {
        for (std::size_t i = _items.size(); i-- > 0;)
            if (_items[i].first == &event) {
                _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    void Clear() { _items.clear(); }
    std::size_t Size() const { return _items.size(); }

private:
    // Kept by the event's address; a connection whose event has gone disconnects nothing.
    std::vector<std::pair<const void*, Connection>> _items;
};

}  // namespace tf::engine
