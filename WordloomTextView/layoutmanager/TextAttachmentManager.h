#pragma once

#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/layout/TextAttachment.h"

#include <optional>
#include <vector>

namespace wordloom {

class TextLayoutManager;

class TextAttachmentManagerDelegate : public WeaklyReferenced {
public:
    virtual ~TextAttachmentManagerDelegate() = default;
    virtual void textAttachmentDidAdd(const std::shared_ptr<TextAttachment> &attachment, TextRange range) = 0;
    virtual void textAttachmentDidRemove(const std::shared_ptr<TextAttachment> &attachment, TextRange range) = 0;
};

// A layout manager's attachments, ordered by location (a new one goes
// before existing ones at the same location), kept in step with edits and
// marked selected when the selection covers them. Main thread only.
class TextAttachmentManager {
public:
    TextAttachmentManager() = default;
    TextAttachmentManager(const TextAttachmentManager &) = delete;
    TextAttachmentManager &operator=(const TextAttachmentManager &) = delete;

    TextLayoutManager *layoutManager() const { return m_layoutManager.get(); }
    void setLayoutManager(TextLayoutManager *layoutManager);
    TextAttachmentManagerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TextAttachmentManagerDelegate *delegate) { m_delegate.reset(delegate); }

    // Stores the attachment and collapses the lines that lie under it after
    // its first line.
    void add(std::shared_ptr<TextAttachment> attachment, TextRange range);
    // Removes the attachment that starts exactly at `offset`.
    std::optional<AnyTextAttachment> remove(TextOffset offset);
    // Attachments starting in `range`, nested ones left out.
    std::vector<AnyTextAttachment> getAttachmentsStartingIn(TextRange range) const;
    // Attachments meeting `range`, or ending exactly at its start.
    std::vector<AnyTextAttachment> getAttachmentsOverlapping(TextRange range) const;
    // Shifts or drops attachments after an edit at `offset` that changed
    // the length by `delta`.
    void textUpdated(TextOffset offset, TextOffset delta);
    // The selection changed to `selectedRanges`: attachments wholly inside
    // them become selected, others not; changed ones are redrawn.
    void selectionDidChange(const std::vector<TextRange> &selectedRanges);

    const std::vector<AnyTextAttachment> &orderedAttachments() const { return m_ordered; }

private:
    std::size_t insertionIndex(TextOffset offset) const;

    std::vector<AnyTextAttachment> m_ordered;
    WeakRef<TextLayoutManager> m_layoutManager;
    WeakRef<TextAttachmentManagerDelegate> m_delegate;
};

} // namespace wordloom
