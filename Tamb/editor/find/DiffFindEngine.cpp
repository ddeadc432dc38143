#include "editor/find/DiffFindEngine.h"

#include "editor/find/FindMatching.h"
#include "editor/find/FindState.h"
#include "editor/find/ProseMatching.h"
#include "foundation/Utf8.h"

#include <algorithm>

namespace tamb {

namespace {

// A diff can be huge: the count stops one past this, which tells the bar
// that more exist ("1000+") without collecting them all.
constexpr std::size_t countLimit = 1000;

TextRange textRange(const ProseRange &range) { return {std::ptrdiff_t(range.location), std::ptrdiff_t(range.length)}; }

std::vector<TextRange> textRanges(const std::vector<ProseRange> &ranges)
{
    std::vector<TextRange> out;
    out.reserve(ranges.size());
    for (const ProseRange &range : ranges) out.push_back(textRange(range));
    return out;
}

ProseQuery queryOf(const FindState &find) { return {find.query(), find.caseSensitive(), find.regex()}; }

} // namespace

DiffFindEngine::~DiffFindEngine()
{
    // The find state points at its engine without owning it.
    if (auto find = m_find.lock(); find && find->engine() == this) find->setEngine(nullptr);
}

void DiffFindEngine::setTextView(DiffFindText *text)
{
    if (text == m_text) return;
    m_text = text;
    m_matches.clear();
    m_currentIndex = -1;
    m_position = 0;
    m_capped = false;
}

void DiffFindEngine::textDidChange()
{
    auto find = m_find.lock();
    if (!find || !find->isPresented() || find->engine() != this) return;
    m_matches.clear();
    findAgain(false);
}

void DiffFindEngine::search(const std::string &)
{
    m_currentIndex = -1;
    findAgain(true);
}

void DiffFindEngine::findAgain(bool select)
{
    auto find = m_find.lock();
    if (!m_text || !find) return;
    const std::u16string text = m_text->findText();
    m_matches = textRanges(findMatchRanges(text, queryOf(*find), countLimit + 1, false));
    m_capped = m_matches.size() > countLimit;
    if (m_capped) m_matches.resize(countLimit);
    if (m_matches.empty()) {
        m_currentIndex = -1;
    } else if (m_currentIndex < 0 || select) {
        m_currentIndex = *firstFindMatchFrom(m_matches, m_text->findSelection().location);
    } else {
        m_currentIndex = std::min(m_currentIndex, int(m_matches.size()) - 1);
    }
    m_position = m_currentIndex + 1;
    if (select && m_currentIndex >= 0) m_text->selectFindMatch(m_matches[size_t(m_currentIndex)]);
    updateHighlights();
    report();
}

void DiffFindEngine::step(int direction)
{
    if (!m_text || m_matches.empty()) return;
    const TextRange selection = m_text->findSelection();
    if (m_capped) {
        stepPastTheCount(selection, direction);
        return;
    }
    // Stepping goes on from the current match while it is still what is
    // selected; from a selection moved elsewhere, from there.
    if (m_currentIndex >= 0 && m_matches[size_t(m_currentIndex)] == selection)
        m_currentIndex = steppedFindIndex(m_currentIndex, direction, int(m_matches.size()));
    else
        m_currentIndex = findMatchBeside(m_matches, selection, direction).value_or(0);
    m_position = m_currentIndex + 1;
    m_text->selectFindMatch(m_matches[size_t(m_currentIndex)]);
    updateHighlights();
    report();
}

void DiffFindEngine::stepPastTheCount(TextRange selection, int direction)
{
    // Only the first matches were counted: a step still reaches every
    // occurrence in the text, and the bar shows how many counted matches
    // lie at or before it.
    auto find = m_find.lock();
    if (!find) return;
    const std::vector<TextRange> all = textRanges(findMatchRanges(m_text->findText(), queryOf(*find), 0, true));
    const std::optional<int> next = findMatchBeside(all, selection, direction);
    if (!next) return;
    const TextRange match = all[size_t(*next)];
    const auto counted = std::find(m_matches.begin(), m_matches.end(), match);
    m_currentIndex = counted == m_matches.end() ? -1 : int(counted - m_matches.begin());
    m_position = m_currentIndex >= 0 ? m_currentIndex + 1
                                     : int(std::count_if(m_matches.begin(), m_matches.end(),
                                                         [&](const TextRange &each) { return each.location <= match.location; }));
    m_text->selectFindMatch(match);
    updateHighlights();
    report();
}

void DiffFindEngine::clear()
{
    m_matches.clear();
    m_currentIndex = -1;
    m_position = 0;
    m_capped = false;
    if (m_text) m_text->showFindMatches({}, -1);
}

void DiffFindEngine::updateHighlights()
{
    if (!m_text) return;
    auto find = m_find.lock();
    const bool shown = find && find->isPresented() && find->highlightsVisible();
    m_text->showFindMatches(shown ? m_matches : std::vector<TextRange>(), shown ? m_currentIndex : -1);
}

void DiffFindEngine::focusText()
{
    if (m_text) m_text->focusFindText();
}

std::optional<std::string> DiffFindEngine::selectedText() const
{
    if (!m_text) return std::nullopt;
    const TextRange selection = m_text->findSelection();
    if (selection.empty()) return std::nullopt;
    const std::u16string text = m_text->findText();
    if (selection.location < 0 || selection.end() > std::ptrdiff_t(text.size())) return std::nullopt;
    return utf8FromUtf16(std::u16string_view(text).substr(size_t(selection.location), size_t(selection.length)));
}

std::optional<std::string> DiffFindEngine::wordAtCaret() const
{
    if (!m_text) return std::nullopt;
    const std::u16string text = m_text->findText();
    const auto word = findWordSpanAt(text, m_text->findSelection().location);
    if (!word) return std::nullopt;
    return utf8FromUtf16(std::u16string_view(text).substr(size_t(word->location), size_t(word->length)));
}

void DiffFindEngine::report()
{
    if (auto find = m_find.lock()) {
        find->reportCount(int(m_matches.size()), m_position);
        find->setCountCapped(m_capped);
    }
}

} // namespace tamb
