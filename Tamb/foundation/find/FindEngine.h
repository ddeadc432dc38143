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
    virtual void replace() = 0;
    virtual void replaceAll() = 0;
    virtual void clear() = 0;
    virtual void updateHighlights() = 0;
    virtual void focusText() = 0;
    virtual std::optional<std::string> selectedText() const = 0;
    virtual std::optional<std::string> wordAtCaret() const = 0;
};

} // namespace tamb
