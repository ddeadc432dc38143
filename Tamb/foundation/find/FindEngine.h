#pragma once

#include <optional>
#include <string>

namespace tamb {

// What the shared find bar drives: the active tab's search (a document's,
// a terminal's). Main thread only.
class FindEngine {
public:
    virtual ~FindEngine() = default;
    virtual std::string emptyResultText() const { return "No results"; }
    virtual void search(const std::string &query) = 0;
    // Negative: backwards.
    virtual void step(int direction) = 0;
    // A search that cannot replace (a diff's, a terminal's, a chat's)
    // leaves these as they are: they do nothing.
    virtual void replace() {}
    virtual void replaceAll() {}
    virtual void clear() = 0;
    virtual void updateHighlights() = 0;
    virtual void focusText() = 0;
    virtual std::optional<std::string> selectedText() const = 0;
    // Nothing where there is no caret to take a word from.
    virtual std::optional<std::string> wordAtCaret() const { return std::nullopt; }
};

} // namespace tamb
