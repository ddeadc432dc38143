#pragma once

#include "WordloomTextView/base/LargeMemory.h"
#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/storage/TextAttributes.h"
#include "WordloomTextView/storage/TextSnapshot.h"
#include "WordloomTextView/storage/TextStorageDelegate.h"
#include "WordloomTextView/storage/UnitRun.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordloom {

// The document text: UTF-16 code units in chunks held in a balanced tree,
// so that an edit anywhere in a large file costs O(log n) plus one chunk,
// plus runs of attributes (colours, fonts) kept beside the text in a tree
// of their own.
//
// Edits and attribute changes are grouped into transactions. Between
// beginEditing() and the matching endEditing() changes accumulate; at the
// outermost endEditing() (or right after a change made outside any
// transaction) the delegate is told, first willProcessEditing then
// didProcessEditing, with the edited mask, the edited range in the new text,
// the change in length and the exact list of replacements.
//
// Ranges past the end are clamped; a location past the end is skipped.
// Main thread only; a background reader takes a snapshot (snapshot()),
// which shares the chunks rather than copying the text.
class TextStorage : public WeaklyReferenced {
public:
    TextStorage();
    explicit TextStorage(std::u16string_view text);
    ~TextStorage();

    // A storage whose text `fill` writes straight into the storage's own
    // chunks (room for `capacity` units; it answers how many it wrote): a
    // file's bytes decoded with no whole-text UTF-16 copy on the way.
    static std::shared_ptr<TextStorage> filled(std::size_t capacity, const std::function<std::size_t(char16_t *units)> &fill);
    // A storage of UTF-8 `bytes` that their owner shares and never changes
    // while shared: its ASCII is read from the bytes in place (a byte a
    // unit), the rest decoded by `decode`, the owner's decoder (it writes
    // the units of the bytes it is given and answers how many). A file read
    // once is thus held once.
    static std::shared_ptr<TextStorage> sharingUtf8(std::shared_ptr<const std::string> bytes,
                                                    const std::function<std::size_t(std::string_view bytes, char16_t *units)> &decode);

    // A storage of the text of `snapshot`, reading the units it holds in
    // place: a document put away as a snapshot comes back without a copy,
    // and edits never change the snapshot.
    static std::shared_ptr<TextStorage> fromSnapshot(const TextSnapshot &snapshot);

    TextStorage(const TextStorage &) = delete;
    TextStorage &operator=(const TextStorage &) = delete;

    // --- Characters ---
    TextOffset length() const;
    bool isEmpty() const { return length() == 0; }
    // 0 for an offset outside the text.
    char16_t characterAt(TextOffset offset) const;
    // The units of `range`, clamped to the text.
    std::u16string substring(TextRange range) const;
    std::u16string string() const;
    // Copies the units of `range` (which must lie inside the text) to `out`.
    void copyCharacters(TextRange range, char16_t *out) const;
    // The longest run of contiguous units that starts at `offset`, for
    // readers that take text in chunks (an incremental parser's read
    // callback): UTF-16, or ASCII bytes read in place. Valid until the next
    // edit; empty at or past the end.
    UnitRun contiguousChunk(TextOffset offset) const;
    // The text as it is now, for a reader on any thread: it shares the
    // storage's units, and later edits never change it.
    TextSnapshot snapshot() const;
    // Reads the text's ASCII in place from `bytes`, this very text's UTF-8,
    // which their owner shares and never changes while shared (the bytes a
    // file was just saved as), letting go of what held those units before:
    // the text is not changed, so no one is told. Chunks are taken only
    // where the bytes hold exactly their units. Runs handed out by
    // contiguousChunk are invalid afterwards, as after an edit. Answers how
    // many units read the bytes.
    TextOffset adoptUtf8(const std::shared_ptr<const std::string> &bytes);

    // Replaces the units of `range` by `text`. The new units take the
    // attributes of the first replaced unit, or, for an insertion, those of
    // the unit before (after, at the start of the text).
    void replaceCharacters(TextRange range, std::u16string_view text);
    // Replaces the whole text and drops every attribute run.
    void setString(std::u16string_view text);

    // --- Attributes ---
    const BaseTextAttributes &baseAttributes() const;
    // Changes the fall-back font, colour and tab width: an attribute edit of
    // the whole text.
    void setBaseAttributes(const BaseTextAttributes &attributes);

    // The attributes at `offset` and, when asked, the longest range around it
    // with the same attributes. Plain attributes (no values) outside the text.
    TextAttributes attributes(TextOffset offset, TextRange *effectiveRange = nullptr) const;
    void setAttributes(TextRange range, const TextAttributes &attributes);
    void setForegroundColor(TextRange range, std::optional<Rgba> color);
    void setBackgroundColor(TextRange range, std::optional<Rgba> color);
    void setFont(TextRange range, std::optional<TextFont> font);
    void removeAllAttributes(TextRange range) { setAttributes(range, {}); }
    // Calls `visit` for each maximal run of equal attributes that meets
    // `range`, clipped to it, in text order.
    void enumerateAttributes(TextRange range, const std::function<void(TextRange, const TextAttributes &)> &visit) const;
    // Number of attribute runs (for tests and diagnostics).
    std::size_t attributeRunCount() const;

    // --- Transactions ---
    void beginEditing();
    void endEditing();
    bool isEditing() const;
    // Raised by every processed transaction.
    std::uint64_t revision() const;

    // --- Line starts worked out elsewhere ---
    // The offsets where the text's lines start (as lineStarts answers them),
    // found by whoever read this very text on another thread before the
    // storage was shown: the layout takes them instead of scanning the text
    // again. They are kept for the text as it is now; after an edit, or once
    // taken, the answer is none.
    void offerLineStarts(LargeVector<std::uint32_t> starts);
    std::optional<LargeVector<std::uint32_t>> takeOfferedLineStarts() const;

    // --- Delegate (held weakly) ---
    TextStorageDelegate *delegate() const;
    void setDelegate(TextStorageDelegate *delegate);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace wordloom
