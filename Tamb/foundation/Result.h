#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tamb {

// The failure half of a Result: a sentence a person can read, plus an
// optional numeric code (errno, exit status, protocol code) for callers
// that branch on it.
struct Error {
    std::string message;
    int code = 0;

    Error() = default;
    explicit Error(std::string text, int errorCode = 0) : message(std::move(text)), code(errorCode) {}
    friend bool operator==(const Error &, const Error &) = default;
};

// Shaped like std::expected<T, E>: a value or an error, never both.
// Fallible calls across library boundaries return this (E is Error unless
// a layer has a richer failure of its own, such as a git run's); exceptions
// are caught only at the event loop and by the terminate handler.
template<class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T &value() & { return std::get<0>(m_storage); }
    const T &value() const & { return std::get<0>(m_storage); }
    T &&value() && { return std::get<0>(std::move(m_storage)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const E &error() const { return std::get<1>(m_storage); }

    template<class U>
    T valueOr(U &&fallback) const & { return hasValue() ? value() : static_cast<T>(std::forward<U>(fallback)); }

private:
    std::variant<T, E> m_storage;
};

template<class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)), m_failed(true) {}

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const E &error() const { return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};

inline Result<void> success() { return {}; }

// Logs a deliberately ignored failure once, with where it was dropped.
void logIgnoredError(const Error &error, const char *where);

template<class T>
void ignoreResult(const Result<T> &result, const char *where)
{
    if (!result) logIgnoredError(result.error(), where);
}

} // namespace tamb
