#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tamb {

// The change notification of observable models, without QObject: a model
// holds one Signal per observed property and emits it only when the stored
// value really changed (see ObservedValue). Main thread only.
//
// connect() returns a Connection; destroying or resetting it disconnects,
// so an observer that goes away can never be called.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : m_disconnect(std::move(disconnect)) {}
    Connection(Connection &&other) noexcept : m_disconnect(std::exchange(other.m_disconnect, {})) {}
    Connection &operator=(Connection &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_disconnect = std::exchange(other.m_disconnect, {});
        }
        return *this;
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { reset(); }
    void reset()
    {
        if (m_disconnect) std::exchange(m_disconnect, {})();
    }
    bool isConnected() const { return bool(m_disconnect); }

private:
    std::function<void()> m_disconnect;
};

template<class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args &...)>;

    Signal() : m_state(std::make_shared<State>()) {}
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    [[nodiscard]] Connection connect(Slot slot)
    {
        const int id = ++m_state->nextId;
        m_state->slots.push_back({id, std::make_shared<Slot>(std::move(slot))});
        std::weak_ptr<State> weak = m_state;
        return Connection([weak, id] {
            if (auto state = weak.lock()) {
                for (auto &entry : state->slots)
                    if (entry.id == id) entry.slot.reset();
            }
        });
    }

    // Slots connected during emission are not called for this emission;
    // slots disconnected during emission are not called any more.
    void emit(const Args &...args) const
    {
        auto state = m_state;
        const size_t count = state->slots.size();
        ++state->emitting;
        for (size_t i = 0; i < count && i < state->slots.size(); ++i) {
            auto slot = state->slots[i].slot;
            if (slot) (*slot)(args...);
        }
        if (--state->emitting == 0) {
            std::erase_if(state->slots, [](const Entry &e) { return !e.slot; });
        }
    }
    void operator()(const Args &...args) const { emit(args...); }

    size_t connectionCount() const
    {
        size_t n = 0;
        for (auto &e : m_state->slots) n += e.slot ? 1 : 0;
        return n;
    }

private:
    struct Entry {
        int id;
        std::shared_ptr<Slot> slot;
    };
    struct State {
        std::vector<Entry> slots;
        int nextId = 0;
        int emitting = 0;
    };
    std::shared_ptr<State> m_state;
};

// A stored property that notifies only on change. The change handler (if
// any) runs after every store with the previous value.
template<class T>
class ObservedValue {
public:
    ObservedValue() = default;
    explicit ObservedValue(T initial) : m_value(std::move(initial)) {}

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    // Returns true when the value changed (and observers were told).
    bool set(T value)
    {
        if (value == m_value) return false;
        T previous = std::exchange(m_value, std::move(value));
        changed.emit(m_value, previous);
        return true;
    }

    // (new value, previous value)
    Signal<T, T> changed;

private:
    T m_value{};
};

} // namespace tamb
