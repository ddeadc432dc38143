#pragma once

#include "syntax/DocumentFacts.h"
#include "syntax/Locals.h"
#include "syntax/SyntaxTree.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamb {
class SerialQueue;
}

namespace tamb::syntax {

// The highlighter's off-main-thread whole-document parser: a serial queue
// "org.tamb.treesitter.parse" and a parser used only on it. A submission
// that a later one overtook before it started never parses.
class BackgroundParser {
public:
    struct LocalsOutcome {
        std::optional<LocationSet> locations;
        std::optional<LocalsCarry> carry;
        // Where each top-level construct that starts a line starts, from a
        // parse of the whole of a long text; filled by `Compute`.
        std::optional<std::vector<int64_t>> topLevelStarts;
        // The part of the text the tree covers, when it covers only a part.
        std::optional<TSRange> window;
        // The injections and the other passes' finds, searched with the
        // tree here rather than on the main thread when it lands.
        std::optional<DocumentFacts> facts;
    };
    using Compute = std::function<LocalsOutcome(const TSTree *tree, const TextSource &text)>;
    // Main thread: the tree (or none when the parse failed) and the locals
    // result (none when there was no tree).
    using Completion = std::function<void(SyntaxTree tree, std::optional<LocalsOutcome> locals)>;

    // From this many UTF-16 units on, a finished parse is reparsed once over
    // an empty edit before it is delivered, so that the first keystroke's
    // reparse takes the old tree's statements over instead of parsing them
    // all again.
    static constexpr size_t kSettleReparseLength = 32 * 1024;

    BackgroundParser();
    ~BackgroundParser();

    void setLanguage(const TSLanguage *language);
    // The file the texts parsed from now on belong to (empty: none), named
    // in the colouring record while each parse runs. Main thread.
    void setDocument(std::string document) { m_document = std::move(document); }
    void parse(std::u16string text, Compute compute, Completion completion);
    // The same for a text read through `text` on the parser's queue (by
    // tree-sitter's read callback), which must be safe to read there: a
    // snapshot of a storage is parsed without a copy of the whole text.
    void parse(std::shared_ptr<const TextSource> text, Compute compute, Completion completion);
    // The same, reusing `edited`: a copy of the tree an edit's reparse would
    // have started from on the main thread, every edit since told to it. The
    // parse then costs about what that reparse costs, not a whole parse.
    // With `window`, only that part of the text is parsed (the nodes keep
    // their offsets in the whole text); `edited` is then a tree of a window.
    void parse(std::shared_ptr<const TextSource> text, SyntaxTree edited, Compute compute, Completion completion,
               std::optional<TextRange> window = std::nullopt);
    // Frees a tree on the parser's queue: what a newer tree no longer
    // shares of it (after an edit, the spine down to the edit and the
    // children lists along it) is released there, not on the caller's thread.
    // With `returnMemory` (a tree a background parse replaced, most of it not
    // shared with its successor) the freed memory goes back to the system
    // afterwards, so that a reparse does not leave the process holding two
    // trees' worth of pages.
    void release(SyntaxTree tree, bool returnMemory = false);
    // The same for what a parse found with its tree, left unused (a tree
    // that landed behind keys): a template's tens of thousands of
    // injections are freed there too.
    void release(LocalsOutcome outcome);
    // How many trees `release` has freed so far.
    int64_t releasedTrees() const;
    // Blocks until everything submitted so far has run (tests, teardown).
    void waitUntilIdleBlocking();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<SerialQueue> m_queue;
    std::string m_document;
};

} // namespace tamb::syntax
