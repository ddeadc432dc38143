#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tamb {

class DefaultsStore;

// Which code blocks wrap their lines instead of scrolling sideways,
// process-wide. Blocks of a markdown preview ("mdpreview|" keys) are kept in
// the defaults store under "preview.wrappedCodeBlocks", most recently
// wrapped first, at most 200, so they persist; every other key lives in
// memory, at most 2000, the first inserted going first. Main thread only.
struct CodeWrapState {
    CodeWrapState() = delete;

    static constexpr size_t limit = 2000;
    static constexpr int persistedLimit = 200;
    static constexpr const char *persistedKey = "preview.wrappedCodeBlocks";
    static constexpr const char *previewScope = "mdpreview|";
    static constexpr const char *bodyPart = "body";

    static bool isWrapped(const std::string &key);
    static void set(const std::string &key, bool wrapped);

    // The store persisted keys go to: the application's, unless a test
    // gives another (null restores the application's).
    static void useDefaults(DefaultsStore *store);
    // Forgets the in-memory keys; for tests.
    static void resetMemory();
};

// A block view's own wrap toggle: reads and flips the store for its key, or
// a local state for an empty key. Every change counts (`bump`), so the view
// that owns the flag draws again, and releases scroll following.
class CodeWrapFlag {
public:
    explicit CodeWrapFlag(std::function<void(bool)> releaseScrollFollow = {});

    bool isWrapped(const std::string &key) const;
    void setWrapped(bool value, const std::string &key);
    int bump() const { return m_bump; }

private:
    std::function<void(bool)> m_releaseScrollFollow;
    int m_bump = 0;
    bool m_localWrapped = false;
};

// The wrap key of code block `index` of a message: "m<id>|code<index>".
std::string codeWrapKey(const std::string &messageID, int index);
// The same key made within a row's disclosure scope: "<scope>|code<index>".
std::string codeWrapKeyInScope(std::string_view scope, int index);
// The wrap key of the body of a card whose state key is `key`.
std::string disclosureBodyKey(const std::string &key);

} // namespace tamb
