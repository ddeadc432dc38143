/*
 * Delivers notifications to connected slots and ties each connection to a move-only handle.
 * Connecting stores the slot under a fresh id in state owned by the signal, and the handle carries
 * a closure that erases that id. Posting walks a copy of the entries but checks each against the
 * live list, so slots may change the connections while it runs.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wordloom {

// Disconnects its slot when destroyed (or on disconnect()); harmless once
// the signal is gone.
class EngineConnection {
public:
    EngineConnection() = default;
    explicit EngineConnection(std::function<void()> disconnect) : m_disconnect(std::move(disconnect)) {}
    // The source is left empty, so its destructor does not disconnect the slot this handle now
    // holds.
    EngineConnection(EngineConnection &&other) noexcept : m_disconnect(std::exchange(other.m_disconnect, nullptr)) {}
    EngineConnection &operator=(EngineConnection &&other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_disconnect = std::exchange(other.m_disconnect, nullptr);
        }
        return *this;
    }
    EngineConnection(const EngineConnection &) = delete;
    EngineConnection &operator=(const EngineConnection &) = delete;
    ~EngineConnection() { disconnect(); }

    void disconnect()
    {
        // The callback is cleared before it runs, so a repeated disconnect does nothing.
        if (m_disconnect)
            std::exchange(m_disconnect, nullptr)();
    }

private:
    std::function<void()> m_disconnect;
};

// The engine's notifications: observers connect a slot and are called
// synchronously, in connection order, on the thread that emits (always the
// main thread). A slot may disconnect itself or others while being called.
template <typename... Args>
class EngineSignal {
public:
    using Slot = std::function<void(Args...)>;

    EngineSignal() : m_state(std::make_shared<State>()) {}
    EngineSignal(const EngineSignal &) = delete;
    EngineSignal &operator=(const EngineSignal &) = delete;

    [[nodiscard]] EngineConnection connect(Slot slot)
    {
        const int id = ++m_state->nextId;
        m_state->entries.push_back({id, std::make_shared<Slot>(std::move(slot))});
        // Held weakly, so a handle that outlives the signal does not keep the state alive.
        std::weak_ptr<State> weak = m_state;
        return EngineConnection([weak, id]() {
            if (auto state = weak.lock())
                std::erase_if(state->entries, [id](const Entry &entry) { return entry.id == id; });
        });
    }

    void post(Args... args) const
    {
        // The copy shares ownership of the slots, so one that disconnects itself stays alive until
        // its call returns. Slots connected during a post first run on the next one.
        const std::vector<Entry> snapshot = m_state->entries;
        for (const Entry &entry : snapshot) {
            // If slot 1 disconnects slot 2, the copy still lists 2, but this lookup fails and 2 is
            // skipped.
            const bool stillConnected = std::any_of(m_state->entries.begin(), m_state->entries.end(),
                                                    [&](const Entry &current) { return current.id == entry.id; });
            if (stillConnected)
                (*entry.slot)(args...);
        }
    }

    std::size_t connectionCount() const { return m_state->entries.size(); }

private:
    struct Entry {
        int id;
        std::shared_ptr<Slot> slot;
    };
    struct State {
        int nextId = 0;
        std::vector<Entry> entries;
    };
    std::shared_ptr<State> m_state;
};

} // namespace wordloom
