/*
 * Makes, retargets and frees the document's two parsers; the main thread's one exists only from a
 * sync() call until the next setLanguage() or stop().
 */
#include "syntax/DocumentParsers.h"

namespace tamb::syntax {

DocumentParsers::DocumentParsers() : m_background(std::make_unique<BackgroundParser>()) {}

DocumentParsers::~DocumentParsers() { stop(); }

void DocumentParsers::release(SyntaxTree tree, bool returnMemory)
{
    if (m_background) m_background->release(std::move(tree), returnMemory);
}

void DocumentParsers::release(BackgroundParser::LocalsOutcome outcome)
{
    if (m_background) m_background->release(std::move(outcome));
}

// The parser keeps its ranges between parses, so they are set on every call: a null window passes
// a count of 0, which brings back the whole text.
TSParser *DocumentParsers::sync(const TSRange *window)
{
    if (!m_sync) {
        m_sync = ts_parser_new();
        (void)ts_parser_set_language(m_sync, m_grammar);
    }
    (void)ts_parser_set_included_ranges(m_sync, window, window ? 1 : 0);
    return m_sync;
}

void DocumentParsers::setLanguage(const std::string &document, const TSLanguage *grammar)
{
    if (m_sync) {
        ts_parser_delete(m_sync);
        m_sync = nullptr;
    }
    m_grammar = grammar;
    if (!m_background) return;
    m_background->setDocument(document);
    if (grammar) m_background->setLanguage(grammar);
}

void DocumentParsers::stop()
{
    m_background.reset();
    if (m_sync) ts_parser_delete(m_sync);
    // Nulled so that the destructor's stop() after an explicit one does not delete it twice.
    m_sync = nullptr;
}

} // namespace tamb::syntax
