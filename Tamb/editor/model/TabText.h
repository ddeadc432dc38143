#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace tamb {

// A background tab's text kept by whatever edited it (the editor's storage,
// as a snapshot that shares its chunks) rather than as bytes: a tab switch
// puts an edited document away without writing it out. A held text is
// always an edited one (it differs from the saved text). Main thread only.
class HeldText {
public:
    virtual ~HeldText() = default;
    // The text as UTF-8, for a reader that needs the bytes.
    virtual std::string utf8() const = 0;
    // The same for a reader on another thread: the answer is called there.
    virtual std::function<std::string()> writer() const = 0;
    // The text's length in UTF-16 units.
    virtual std::size_t units() const = 0;
    // The first `units` UTF-16 units (fewer when the text is shorter).
    virtual std::u16string lead(std::size_t units) const = 0;
    // Whether the text as UTF-8 is `bytes`, without writing it out; any
    // thread (a held text never changes).
    virtual bool equalsUtf8(std::string_view bytes) const = 0;
};

// A tab's UTF-8 text: bytes shared with whoever else keeps the same text
// (a clean file's tab and its saved text are one set of bytes, the pane's
// live text and its tab too), or a held text written out the first time a
// reader asks for the bytes. Reads like a const std::string; every
// assignment replaces the whole text. Main thread only.
class TabText {
public:
    TabText();
    TabText(std::string text);
    TabText(const char *text) : TabText(std::string(text)) {}
    // Shares `bytes`, which their owner never changes while shared.
    static TabText sharing(std::shared_ptr<const std::string> bytes);
    // Keeps `held` until a reader needs the bytes.
    static TabText holding(std::shared_ptr<const HeldText> held);

    // The bytes, written out from a held text on the first read.
    const std::string &str() const;
    operator const std::string &() const { return str(); }
    operator std::string_view() const { return str(); }
    // The bytes for a reader that keeps them (no copy).
    std::shared_ptr<const std::string> shared() const;
    // A copy of the bytes for a reader that needs them once: a held text is
    // written out for that reader alone and stays held, so the tab never
    // keeps a written-out copy beside its snapshot.
    std::string copy() const;
    // The bytes for a reader on another thread, which calls the answer
    // there: shared bytes as they are, a held text written out there from
    // its snapshot (the tab keeps holding it).
    std::function<std::shared_ptr<const std::string>()> forWorker() const;
    // Whether the text is `bytes`, for a caller on another thread: a held
    // text is compared from its snapshot there, without writing it out.
    std::function<bool(std::string_view bytes)> comparerForWorker() const;
    // The held text while no reader has asked for the bytes.
    const std::shared_ptr<const HeldText> &held() const { return m_held; }
    bool isHeld() const { return bool(m_held); }
    // Whether the two are one set of bytes (no comparison of the text).
    bool sharesBytesWith(const TabText &other) const { return !m_held && !other.m_held && m_bytes == other.m_bytes; }
    bool sharesBytesWith(const std::shared_ptr<const std::string> &bytes) const { return !m_held && m_bytes == bytes; }

    // Answered for a held text from its length, without writing it out.
    bool empty() const { return m_held ? m_held->units() == 0 : m_bytes->empty(); }
    std::size_t size() const { return str().size(); }
    std::size_t length() const { return size(); }
    const char *data() const { return str().data(); }
    const char *c_str() const { return str().c_str(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    char operator[](std::size_t index) const { return str()[index]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string substr(std::size_t at = 0, std::size_t count = std::string::npos) const { return str().substr(at, count); }
    std::size_t find(std::string_view what, std::size_t at = 0) const { return str().find(what, at); }
    std::size_t find(char what, std::size_t at = 0) const { return str().find(what, at); }
    std::size_t rfind(std::string_view what, std::size_t at = std::string::npos) const { return str().rfind(what, at); }
    std::size_t rfind(char what, std::size_t at = std::string::npos) const { return str().rfind(what, at); }
    bool starts_with(std::string_view what) const { return std::string_view(str()).starts_with(what); }
    bool ends_with(std::string_view what) const { return std::string_view(str()).ends_with(what); }
    int compare(std::string_view other) const { return std::string_view(str()).compare(other); }
    // Lets go of the bytes (or the held text): the text is empty.
    void clear();
    // An edit of part of the text: the `length` bytes at `location` become
    // `replacement` (clamped to the text). The bytes change in place while
    // this text made them and alone holds them; otherwise the text moves to
    // bytes of its own, and whoever shares the old ones keeps them as they
    // were. False, with nothing changed, when the part already reads so.
    bool replace(std::size_t location, std::size_t length, std::string_view replacement);

    friend bool operator==(const TabText &a, const TabText &b)
    {
        return a.sharesBytesWith(b) || a.str() == b.str();
    }
    friend bool operator==(const TabText &a, const std::string &b) { return a.str() == b; }
    friend bool operator==(const TabText &a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const TabText &a, const char *b) { return a.str() == b; }
    friend std::ostream &operator<<(std::ostream &out, const TabText &text) { return out << text.str(); }

private:
    void writeOut() const;
    // Never null.
    mutable std::shared_ptr<const std::string> m_bytes;
    // The bytes were made here as a string of their own (not shared in),
    // so an edit may change them in place while nobody else holds them.
    mutable std::shared_ptr<std::string> m_ownBytes;
    mutable std::shared_ptr<const HeldText> m_held;
};

} // namespace tamb
