/*
 * Serves a line's text by line-relative range, either from an owned copy or straight from the
 * storage at a remembered start. For a storage line, readableStorage is the gate the reads pass:
 * it compares the remembered revision with the storage's, so an edit leaves the text unreadable
 * until carryEditInside or acceptRevision brings the revision up to date. Only the text is read
 * live; the attribute spans are taken at construction and then kept in step by carryEditInside and
 * addAttributes. After an edit, the line is carried over it first and the new revision accepted
 * afterwards.
 */
#include "WordloomTextView/layout/DeferredLineText.h"

#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>
#include <string>

namespace wordloom {

// The copy must not be null. m_copy is declared before the members set from it, so it is already
// filled when they read through it.
DeferredLineText::DeferredLineText(std::shared_ptr<const AttributedText> copy)
    : m_copy(std::move(copy)), m_length(m_copy->length()), m_base(m_copy->base)
{
}

DeferredLineText::DeferredLineText(const TextStorage &storage, TextRange lineRange)
    : m_storage(&storage), m_revision(storage.revision()), m_lineStart(lineRange.location), m_length(lineRange.length),
      m_base(storage.baseAttributes()), m_endsWithLineFeed(lineRange.length > 0 && storage.characterAt(lineRange.end() - 1) == u'\n')
{
    // CR LF counts as two units and any other break as one; carryEditInside keeps edits out of
    // these units. The length check stops the look at end() - 2 from reaching into the line
    // before.
    if (lineRange.length > 0 && isLineBreakUnit(storage.characterAt(lineRange.end() - 1)))
        m_endingLength = m_endsWithLineFeed && lineRange.length > 1 && storage.characterAt(lineRange.end() - 2) == u'\r' ? 2 : 1;
    // Plain runs are left out, so a gap between spans means plain attributes; addAttributes relies
    // on this when it fills the gaps.
    storage.enumerateAttributes(lineRange, [&](TextRange run, const TextAttributes &attributes) {
        if (!attributes.isPlain())
            m_spans.push_back({run.shifted(-lineRange.location), attributes});
    });
}

const TextStorage *DeferredLineText::readableStorage() const
{
    const TextStorage *storage = m_storage.get();
    // The revision catches edits not yet carried over, and the length check keeps a line that no
    // longer fits from being read past the storage's end.
    if (m_copy || m_lost || !storage || storage->revision() != m_revision || m_lineStart + m_length > storage->length())
        return nullptr;
    return storage;
}

std::optional<AttributedText> DeferredLineText::substring(TextRange range) const
{
    range = range.intersection({0, m_length});
    if (m_copy)
        return m_copy->substring(range);
    const TextStorage *storage = readableStorage();
    if (!storage)
        return std::nullopt;
    AttributedText result;
    result.base = m_base;
    result.text = storage->substring(range.shifted(m_lineStart));
    // Spans are sorted and do not overlap, so their ends ascend too and the search can go by end.
    // For the range {10, 5}, a span {8, 4} ends past 10 and is taken; it is cut to {10, 2} and
    // handed on as {0, 2}.
    auto first = std::lower_bound(m_spans.begin(), m_spans.end(), range.location,
                                  [](const AttributeSpan &span, TextOffset location) { return span.range.end() <= location; });
    for (auto span = first; span != m_spans.end() && span->range.location < range.end(); ++span) {
        const TextRange part = span->range.intersection(range);
        if (part.length > 0)
            result.spans.push_back({part.shifted(-range.location), span->attributes});
    }
    return result;
}

TextRange DeferredLineText::composedCharacterRange(TextOffset index) const
{
    if (m_copy)
        return wordloom::composedCharacterRange(std::u16string_view(m_copy->text), index);
    if (const TextStorage *storage = readableStorage()) {
        // Printable ASCII between printable ASCII is a sequence of its own
        // (nothing joins it to a neighbour): the common case of the cuts
        // through a long line, answered without the boundary finder.
        const TextOffset at = m_lineStart + index;
        auto printable = [&](TextOffset position) {
            const char16_t unit = storage->characterAt(position);
            return unit >= 0x20 && unit < 0x7f;
        };
        // Both neighbours must lie inside the line, so its first and last units go to the full
        // lookup.
        if (index > 0 && index + 1 < m_length && printable(at - 1) && printable(at) && printable(at + 1))
            return {index, 1};
        return wordloom::composedCharacterRange(*storage, at).shifted(-m_lineStart);
    }
    // An unreadable line still answers one unit, never an empty range.
    return {index, 1};
}

void DeferredLineText::forEachPiece(TextRange range, const std::function<void(std::u16string_view, std::string_view)> &visit) const
{
    range = range.intersection({0, m_length});
    if (m_copy) {
        visit(std::u16string_view(m_copy->text).substr(std::size_t(range.location), std::size_t(range.length)), {});
        return;
    }
    const TextStorage *storage = readableStorage();
    if (!storage)
        return;
    TextOffset at = m_lineStart + range.location;
    const TextOffset end = m_lineStart + range.end();
    while (at < end) {
        const UnitRun run = storage->contiguousChunk(at);
        if (run.empty())
            break;
        const auto take = std::size_t(std::min<TextOffset>(TextOffset(run.size()), end - at));
        if (run.utf8) {
            // Accented text read in place is decoded for the reader, a chunk
            // at most.
            std::u16string units(take, u'\0');
            // The decoded units live only until visit returns, so it must not keep the view.
            run.copyUnits(0, take, units.data());
            visit(units, {});
        } else {
            visit(run.wide.substr(0, run.wide.empty() ? 0 : take), run.narrow.substr(0, run.narrow.empty() ? 0 : take));
        }
        at += TextOffset(take);
    }
}

bool DeferredLineText::carryOverEdit(TextRange removed, TextOffset insertedLength)
{
    // A copy does not depend on the storage, so an edit leaves it readable unless lose() was
    // called. A lost line stays lost.
    if (m_copy || m_lost)
        return !m_lost;
    const TextOffset lineEnd = m_lineStart + m_length;
    // Strictly before: an edit ending right at the line's start may add to the line or remove the
    // break before it, so it falls through and loses the line. For a line at 100, replacing {40,
    // 3} by 5 units moves the start to 102.
    if (removed.end() < m_lineStart) {
        m_lineStart += insertedLength - removed.length;
        return true;
    }
    // At the line's very end, text after a line feed begins another line. Without a break it would
    // extend this one, and after a lone CR it could be the LF that completes the pair, so both
    // lose the line.
    const bool after = removed.location > lineEnd || (removed.location == lineEnd && m_endsWithLineFeed);
    m_lost = !after;
    return after;
}

std::optional<TextOffset> DeferredLineText::carryEditInside(TextRange removed, TextOffset insertedLength, bool &carried)
{
    // Taken without readableStorage, which would refuse: the storage already holds the edit, so
    // its revision has moved past m_revision.
    const TextStorage *storage = m_storage.get();
    const TextOffset lineEnd = m_lineStart + m_length;
    // The line ending stays (no other CR lies inside a line, and no line
    // break is inserted, so the edit cannot join or part one).
    const TextOffset contentEnd = lineEnd - m_endingLength;
    const bool inside = !m_copy && !m_lost && storage && removed.location >= m_lineStart && removed.end() <= contentEnd &&
                        m_length - removed.length + insertedLength > 0 &&
                        removed.location + insertedLength <= storage->length();
    if (!inside) {
        carried = carryOverEdit(removed, insertedLength);
        return std::nullopt;
    }
    const TextRange added{removed.location, insertedLength};
    // Read in place, a chunk at a time: a paste of a million units is not
    // copied to be looked at.
    bool breaks = false;
    for (TextOffset at = added.location; at < added.end() && !breaks;) {
        const UnitRun run = storage->contiguousChunk(at);
        if (run.empty())
            break;
        const auto take = std::size_t(std::min<TextOffset>(TextOffset(run.size()), added.end() - at));
        if (!run.wide.empty()) {
            breaks = std::any_of(run.wide.begin(), run.wide.begin() + std::ptrdiff_t(take), isLineBreakUnit);
        } else if (run.utf8) {
            std::u16string units(take, u'\0');
            run.copyUnits(0, take, units.data());
            breaks = std::any_of(units.begin(), units.end(), isLineBreakUnit);
        } else {
            breaks = std::any_of(run.narrow.begin(), run.narrow.begin() + std::ptrdiff_t(take),
                                 [](char unit) { return isLineBreakUnit(char16_t(static_cast<unsigned char>(unit))); });
        }
        at += TextOffset(take);
    }
    // The edit lies within the line, so carryOverEdit marks the line lost here.
    if (breaks) {
        carried = carryOverEdit(removed, insertedLength);
        return std::nullopt;
    }
    const TextOffset at = removed.location - m_lineStart;
    const TextOffset removedEnd = at + removed.length;
    const TextOffset delta = insertedLength - removed.length;
    std::vector<AttributeSpan> spans;
    spans.reserve(m_spans.size() + 2);
    auto insertAdded = [&] {
        storage->enumerateAttributes(added, [&](TextRange run, const TextAttributes &attributes) {
            if (!attributes.isPlain())
                spans.push_back({run.shifted(-m_lineStart), attributes});
        });
    };
    bool addedIn = false;
    // Each span is cut around the edit, the part inside the removed text is dropped, and the new
    // text's spans go in once, at their sorted place. With a span {0, 10}, replacing the
    // line-relative {4, 2} by 5 units gives {0, 4}, the storage's spans for {4, 5}, and the tail
    // {6, 4} shifted by 3 to {9, 4}.
    for (const AttributeSpan &span : m_spans) {
        // A span ending exactly at the edit is not stretched over the new text, whose attributes
        // come from the storage alone.
        if (span.range.end() <= at) {
            spans.push_back(span);
            continue;
        }
        if (span.range.location < at)
            spans.push_back({TextRange::fromBounds(span.range.location, at), span.attributes});
        if (!addedIn) {
            insertAdded();
            addedIn = true;
        }
        if (span.range.end() > removedEnd)
            spans.push_back({TextRange::fromBounds(std::max(span.range.location, removedEnd), span.range.end()).shifted(delta), span.attributes});
    }
    if (!addedIn)
        insertAdded();
    m_spans = std::move(spans);
    m_length += delta;
    // The storage is final: the line reads it from now on.
    m_revision = storage->revision();
    carried = true;
    return at;
}

void DeferredLineText::addAttributes(TextRange range, const TextAttributes &overrides)
{
    range = range.intersection({0, m_length});
    if (range.length <= 0)
        return;
    // The spans with the gaps between them (plain) inside `range`, each
    // merged with the overrides; the rest as it was.
    std::vector<AttributeSpan> rebuilt;
    // `at` is how far the range has been covered. For the range {5, 10} and one span {8, 4}, the
    // pieces are the gap {5, 3}, the span itself, and the gap {12, 3} added after the loop.
    TextOffset at = range.location;
    auto addMerged = [&](TextRange part, const TextAttributes &attributes) {
        if (part.length > 0)
            rebuilt.push_back({part, attributes.mergedWith(overrides)});
    };
    for (const AttributeSpan &span : m_spans) {
        if (span.range.end() <= range.location || span.range.location >= range.end()) {
            // The first span past the range closes the last gap before it is added itself; moving
            // `at` to the end keeps that gap from being added again.
            if (span.range.location >= range.end() && at < range.end()) {
                addMerged(TextRange::fromBounds(at, range.end()), TextAttributes{});
                at = range.end();
            }
            rebuilt.push_back(span);
            continue;
        }
        if (span.range.location < range.location)
            rebuilt.push_back({TextRange::fromBounds(span.range.location, range.location), span.attributes});
        const TextRange inside = span.range.intersection(range);
        addMerged(TextRange::fromBounds(at, inside.location), TextAttributes{});
        addMerged(inside, span.attributes);
        at = inside.end();
        if (span.range.end() > range.end())
            rebuilt.push_back({TextRange::fromBounds(range.end(), span.range.end()), span.attributes});
    }
    if (at < range.end())
        addMerged(TextRange::fromBounds(at, range.end()), TextAttributes{});
    std::sort(rebuilt.begin(), rebuilt.end(), [](const AttributeSpan &a, const AttributeSpan &b) { return a.range.location < b.range.location; });
    m_spans.clear();
    for (AttributeSpan &span : rebuilt) {
        if (span.attributes.isPlain())
            continue;
        m_spans.push_back(std::move(span));
    }
}

// Takes the caller's word that each edit up to `revision` was carried over; otherwise reads would
// return text from the wrong place. A lost line stays unreadable, since m_lost is not reset.
void DeferredLineText::acceptRevision(std::uint64_t revision)
{
    m_revision = revision;
}

} // namespace wordloom
