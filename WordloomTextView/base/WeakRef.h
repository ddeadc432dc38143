#pragma once

#include <memory>

namespace wordloom {

// Base of objects that others hold weakly without owning them (delegates,
// the views a layout manager serves, listeners of a text storage). A
// WeakRef to such an object answers null once the object is gone, so a
// released listener is simply skipped. Main thread only, like everything
// in the engine.
class WeaklyReferenced {
public:
    WeaklyReferenced() : m_lifetime(std::make_shared<char>(0)) {}
    // A copy is a new object with a lifetime of its own.
    WeaklyReferenced(const WeaklyReferenced &) : WeaklyReferenced() {}
    WeaklyReferenced &operator=(const WeaklyReferenced &) { return *this; }

    std::weak_ptr<const void> lifetimeToken() const { return m_lifetime; }

protected:
    ~WeaklyReferenced() = default;

private:
    std::shared_ptr<char> m_lifetime;
};

template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T *object) { reset(object); }

    void reset(T *object = nullptr)
    {
        m_object = object;
        m_token = object ? static_cast<const WeaklyReferenced *>(object)->lifetimeToken() : std::weak_ptr<const void>();
    }
    T *get() const { return m_object && !m_token.expired() ? m_object : nullptr; }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Whether this refers to `object` (alive or not).
    bool refersTo(const T *object) const { return m_object == object && object; }

private:
    T *m_object = nullptr;
    std::weak_ptr<const void> m_token;
};

} // namespace wordloom
