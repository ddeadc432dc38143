/*
 * Tracks which parse belongs to the current text, using a generation number that each prepare
 * raises. Raising it also makes a background reparse recorded under an older number stop counting
 * as under way.
 */
#include "syntax/ParseSchedule.h"

namespace tamb::syntax {

int64_t ParseSchedule::beginPrepare(int64_t length)
{
    m_pendingPrepare = ++m_generation;
    beginParseOfCurrentText();
    m_pendingPrepareLength = length;
    return m_generation;
}

void ParseSchedule::prepareLanded(int64_t generation)
{
    // A late landing of an older generation leaves the newer pending prepare in place.
    if (m_pendingPrepare == generation) m_pendingPrepare.reset();
}

void ParseSchedule::beginParseOfCurrentText()
{
    m_editsBehindParse.clear();
    m_editsBehindParseLost = false;
}

void ParseSchedule::recordEditBehindParse(const RecordedEdit &edit)
{
    if (m_editsBehindParse.size() < mostEditsBehindParse) {
        m_editsBehindParse.push_back(edit);
    } else {
        // Later edits may fill the list again, but the flag stays set until the next
        // beginParseOfCurrentText, so the list is complete only while the flag is false.
        m_editsBehindParse.clear();
        m_editsBehindParseLost = true;
    }
}

bool ParseSchedule::reparseUnderWay(const HighlightView::TextStamp &stamp, const TSLanguage *grammar, bool initial) const
{
    // An initial reparse answers either request; one that is not initial does not answer a request
    // for an initial one.
    return m_backgroundReparse && m_backgroundReparse->generation == m_generation && m_backgroundReparse->stamp == stamp &&
           m_backgroundReparse->grammar == grammar && (m_backgroundReparse->initial || !initial);
}

void ParseSchedule::startReparse(int64_t generation, const std::optional<HighlightView::TextStamp> &stamp, const TSLanguage *grammar,
                                 bool initial)
{
    m_backgroundReparse.reset();
    if (stamp) m_backgroundReparse = BackgroundReparse{generation, *stamp, grammar, initial};
}

bool ParseSchedule::tryEditReparseHere(std::optional<int64_t> row) const
{
    // Without a row, an earlier overrun never counts against the edit.
    const bool overranHere = row && m_overrunRow == row;
    return !m_editReparseHandedOff && !overranHere;
}

void ParseSchedule::handEditReparseOff()
{
    m_editReparseHandedOff = true;
    ++m_editReparsesHandedOff;
}

} // namespace tamb::syntax
