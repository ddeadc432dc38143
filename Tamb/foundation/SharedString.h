#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace tamb {

// An immutable string whose copies share its bytes: a tool's result of
// megabytes is held once by its message, the message's copies and what the
// transcript shows of it. Reads as a const std::string; a changed text is a
// new value. Safe to copy between threads.
class SharedString {
public:
    SharedString() = default;
    SharedString(std::string text)
        : m_text(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedString(std::string_view text) : SharedString(std::string(text)) {}
    SharedString(const char *text) : SharedString(std::string(text)) {}

    const std::string &str() const
    {
        static const std::string none;
        return m_text ? *m_text : none;
    }
    operator const std::string &() const { return str(); }
    operator std::string_view() const { return str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char *data() const { return str().data(); }
    // The block its copies share; none for an empty text.
    const std::shared_ptr<const std::string> &shared() const { return m_text; }

    friend bool operator==(const SharedString &a, const SharedString &b) { return a.m_text == b.m_text || a.str() == b.str(); }
    friend bool operator==(const SharedString &a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedString &a, const std::string &b) { return a.str() == b; }
    friend bool operator==(const SharedString &a, const char *b) { return a.str() == b; }
    friend std::ostream &operator<<(std::ostream &out, const SharedString &text) { return out << text.str(); }

private:
    std::shared_ptr<const std::string> m_text;
};

} // namespace tamb
