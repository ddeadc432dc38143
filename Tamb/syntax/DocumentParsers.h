#pragma once

#include "syntax/BackgroundParser.h"
#include "syntax/SyntaxTree.h"

#include <tree_sitter/api.h>

#include <memory>
#include <string>

namespace tamb::syntax {

// The two parsers of a highlighted document, both set to its grammar: the
// background one that parses whole texts off the main thread, and the main
// thread's own, for edits and texts short enough to parse there, made on
// its first use after each change of language.
class DocumentParsers {
public:
    DocumentParsers();
    ~DocumentParsers();
    DocumentParsers(const DocumentParsers &) = delete;
    DocumentParsers &operator=(const DocumentParsers &) = delete;

    // None once stopped.
    BackgroundParser *background() const { return m_background.get(); }
    // Frees a tree, or what a parse found with its tree, on the background
    // parser's queue (`BackgroundParser::release`); here once stopped.
    void release(SyntaxTree tree, bool returnMemory = false);
    void release(BackgroundParser::LocalsOutcome outcome);
    // The main thread's parser, set to parse `window` only, or all. A
    // grammar the runtime refuses is kept out: its parses give no tree.
    TSParser *sync(const TSRange *window = nullptr);
    // The texts parsed from now on are the file `document`'s (empty: none),
    // named in the colouring record, and of `grammar` (none: the
    // background parser keeps the one it had, the main thread's has none).
    void setLanguage(const std::string &document, const TSLanguage *grammar);
    // Ends the background parser, waiting for a parse in flight, then frees
    // the main thread's.
    void stop();

private:
    std::unique_ptr<BackgroundParser> m_background;
    TSParser *m_sync = nullptr;
    const TSLanguage *m_grammar = nullptr;
};

} // namespace tamb::syntax
