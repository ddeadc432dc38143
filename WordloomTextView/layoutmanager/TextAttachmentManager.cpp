/*
 * Keeps attachments in a vector ordered by where their ranges start, and answers which of them
 * begin in or touch a stretch of text. Adding or removing one changes that vector first, then the
 * line heights or layout of the layout manager, and last informs the delegate; both are optional
 * and checked before use. Text edits shift or drop the stored ranges, and selection changes set
 * each attachment's selected state. Binary search relies on the order by start, so whatever
 * changes m_ordered must preserve it.
 */
#include "WordloomTextView/layoutmanager/TextAttachmentManager.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include <algorithm>

namespace wordloom {

void TextAttachmentManager::setLayoutManager(TextLayoutManager *layoutManager)
{
    m_layoutManager.reset(layoutManager);
}

// Binary search for the first attachment starting at or after `offset`, or the size of the vector
// when there is none. A new attachment therefore goes in front of those already stored with the
// same start.
std::size_t TextAttachmentManager::insertionIndex(TextOffset offset) const
{
    std::size_t low = 0;
    std::size_t high = m_ordered.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (m_ordered[mid].range.location < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void TextAttachmentManager::add(std::shared_ptr<TextAttachment> attachment, TextRange range)
{
    const AnyTextAttachment stored{range, attachment};
    m_ordered.insert(m_ordered.begin() + std::ptrdiff_t(insertionIndex(range.location)), stored);
    if (TextLayoutManager *manager = m_layoutManager.get()) {
        LineStorage &lines = manager->lineStorage();
        bool collapseFollowing = false;
        bool first = true;
        std::vector<TextLinePosition> covered;
        // The lines are copied out first because the height updates below modify the storage this
        // loop walks.
        for (const TextLinePosition &line : lines.linesInRange(range))
            covered.push_back(line);
        for (const TextLinePosition &line : covered) {
            // The first line holds the attachment's start and keeps its height; later lines are
            // flattened to zero height, with their text lengths unchanged.
            if (first) {
                first = false;
                continue;
            }
            if (line.height != 0)
                lines.update(line.range.location, 0, -line.height);
            if (line.range.end() == range.end() && range.end() != lines.length())
                collapseFollowing = true;
        }
        if (collapseFollowing) {
            if (const auto after = lines.getLine(range.end()); after && after->height != 0)
                lines.update(after->range.location, 0, -after->height);
        }
        manager->setNeedsLayout();
    }
    if (TextAttachmentManagerDelegate *listener = m_delegate.get())
        listener->textAttachmentDidAdd(attachment, range);
}

std::optional<AnyTextAttachment> TextAttachmentManager::remove(TextOffset offset)
{
    const std::size_t index = insertionIndex(offset);
    // Only an exact start matches; an offset further inside an attachment removes nothing.
    if (index >= m_ordered.size() || m_ordered[index].range.location != offset)
        return std::nullopt;
    const AnyTextAttachment removed = m_ordered[index];
    m_ordered.erase(m_ordered.begin() + std::ptrdiff_t(index));
    if (TextLayoutManager *manager = m_layoutManager.get())
        manager->invalidateLayoutForRange(removed.range);
    if (TextAttachmentManagerDelegate *listener = m_delegate.get())
        listener->textAttachmentDidRemove(removed.attachment, removed.range);
    return removed;
}

std::vector<AnyTextAttachment> TextAttachmentManager::getAttachmentsStartingIn(TextRange range) const
{
    std::vector<AnyTextAttachment> result;
    for (std::size_t i = insertionIndex(range.location); i < m_ordered.size(); ++i) {
        const AnyTextAttachment &attachment = m_ordered[i];
        if (attachment.range.location >= range.end())
            break;
        // An attachment starting inside the last one kept is hidden by it: after 5..15, one at 10
        // is skipped and one at 15 is kept.
        if (!result.empty()) {
            const TextRange last = result.back().range;
            if (last.location <= attachment.range.location && attachment.range.location < last.end())
                continue;
        }
        result.push_back(attachment);
    }
    return result;
}

std::vector<AnyTextAttachment> TextAttachmentManager::getAttachmentsOverlapping(TextRange range) const
{
    std::vector<AnyTextAttachment> result;
    const TextOffset end = range.end();
    // A linear scan, since ends are not ordered as starts are. For the same reason the loop below
    // tests each candidate again.
    const auto first = std::find_if(m_ordered.begin(), m_ordered.end(),
                                    [&](const AnyTextAttachment &attachment) { return attachment.range.end() >= range.location; });
    for (auto it = first; it != m_ordered.end(); ++it) {
        const TextRange candidate = it->range;
        if (candidate.location >= end)
            break;
        const TextOffset overlap = std::min(candidate.end(), end) - std::max(candidate.location, range.location);
        // Touching counts on the left only: for 10..20, an attachment over 5..10 is included,
        // while one starting at 20 has already ended the loop.
        if (overlap <= 0 && candidate.end() != range.location)
            continue;
        if (!result.empty() && result.back().range == candidate)
            continue;
        result.push_back(*it);
    }
    return result;
}

void TextAttachmentManager::textUpdated(TextOffset offset, TextOffset delta)
{
    // Runs backwards so that erasing leaves the indices still to be visited valid. For an
    // attachment over 5..10, an edit at 4 shifts it by `delta`, one at 5 to 9 drops it, and one at
    // 10 leaves it alone.
    for (std::size_t i = m_ordered.size(); i-- > 0;) {
        AnyTextAttachment &attachment = m_ordered[i];
        if (offset < attachment.range.location)
            attachment.range.location += delta;
        else if (offset - attachment.range.location < attachment.range.length)
            m_ordered.erase(m_ordered.begin() + std::ptrdiff_t(i));
    }
}

void TextAttachmentManager::selectionDidChange(const std::vector<TextRange> &selectedRanges)
{
    auto covered = [&](TextRange range) {
        // Every index of `range` must lie in the union of the selections.
        std::vector<TextRange> sorted = selectedRanges;
        std::sort(sorted.begin(), sorted.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
        // `reached` is how far the selections cover the range without a gap: 0..5 and 5..9
        // together cover 3..8.
        TextOffset reached = range.location;
        for (const TextRange selection : sorted) {
            if (selection.location > reached)
                break;
            reached = std::max(reached, selection.end());
        }
        return reached >= range.end();
    };
    // Looping over a copy keeps the iteration valid even if m_ordered changes during invalidation.
    const std::vector<AnyTextAttachment> snapshot = m_ordered;
    for (const AnyTextAttachment &attachment : snapshot) {
        if (!attachment.attachment)
            continue;
        const bool selected = !attachment.range.isNotFound() && covered(attachment.range);
        if (selected != attachment.attachment->isSelected()) {
            if (TextLayoutManager *manager = m_layoutManager.get())
                manager->invalidateLayoutForRange(attachment.range);
        }
        attachment.attachment->setSelected(selected);
    }
}

} // namespace wordloom
