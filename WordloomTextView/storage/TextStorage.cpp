/*
 * Holds a document's characters and its attribute runs as two structures over the same offsets,
 * and reports changes to a delegate in batches. An edit brings its range inside the text, alters
 * the characters or runs, merges the change into a pending record and then tries to deliver that
 * record. Delivery waits while a transaction is open or an earlier delivery is still running.
 * Attributes are interned in a table, so the runs carry only ids, which are looked up again on
 * reading.
 */
#include "WordloomTextView/storage/TextStorage.h"

#include "WordloomTextView/storage/AttributeRuns.h"
#include "WordloomTextView/storage/ChunkedText.h"

#include <algorithm>

namespace wordloom {

TextStorageDelegate::~TextStorageDelegate() = default;
void TextStorageDelegate::textStorageWillProcessEditing(TextStorage &, const TextStorageEditing &) {}
void TextStorageDelegate::textStorageDidProcessEditing(TextStorage &, const TextStorageEditing &) {}

struct TextStorage::Private {
    detail::ChunkedText text;
    detail::AttributeTable table;
    // Must cover exactly as many units as the text, so whatever changes the text's length resets
    // or replaces here too.
    detail::AttributeRuns runs;
    BaseTextAttributes base;

    int editingDepth = 0;
    std::uint8_t mask = 0;
    // In the coordinates of the text as it now stands, so later edits shift or stretch it.
    TextRange editedRange = TextRange::none();
    TextOffset changeInLength = 0;
    // Character replacements only, in the order made. Each range refers to the text left by the
    // entries before it: after {0, 1} becomes 3 units, an entry at 5 means offset 3 of the
    // original.
    std::vector<TextEdit> edits;
    std::uint64_t revision = 0;
    bool processing = false;
    // Line starts offered for the text at `offeredRevision`.
    mutable std::optional<LargeVector<std::uint32_t>> offeredLineStarts;
    std::uint64_t offeredRevision = 0;

    WeakRef<TextStorageDelegate> delegate;

    // Cuts a range to the text by its two ends. With 10 units, {8, 5} becomes 8 to 10 and {-3, 5}
    // becomes 0 to 2; a zero or negative length gives an empty range.
    TextRange clamp(TextRange range) const
    {
        const TextOffset length = text.size();
        const TextOffset start = std::clamp<TextOffset>(range.location, 0, length);
        const TextOffset end = std::clamp<TextOffset>(range.length > 0 ? range.location + range.length : start, start, length);
        return TextRange::fromBounds(start, end);
    }

    // Records a change of `oldRange` (old coordinates) into `newLength` units.
    void noteEdit(std::uint8_t editMask, TextRange oldRange, TextOffset newLength)
    {
        const TextOffset delta = newLength - oldRange.length;
        mask |= editMask;
        if (editedRange.isNotFound()) {
            editedRange = {oldRange.location, newLength};
        } else {
            TextOffset start = editedRange.location;
            TextOffset end = editedRange.end();
            if (start >= oldRange.end()) {
                // The edit lies wholly before the pending range, which only moves. With 10 to 15
                // pending, replacing {2, 3} by 7 units moves it to 14 to 19, and the union below
                // makes it 2 to 19.
                start += delta;
                end += delta;
            } else if (end > oldRange.location) {
                // The two overlap: join them in old coordinates, then shift the end. With 10 to 15
                // pending, replacing {12, 6} by 1 unit gives 10 to 18 less 5, so 10 to 13.
                start = std::min(start, oldRange.location);
                end = std::max(end, oldRange.end()) + delta;
            }
            editedRange = TextRange::fromBounds(start, end).united({oldRange.location, newLength});
        }
        changeInLength += delta;
    }

    // Delivers the pending record once no transaction is open. A transaction that changed nothing
    // leaves the mask at 0, so it tells no one and keeps the revision.
    void processIfIdle(TextStorage &storage)
    {
        if (editingDepth > 0 || mask == 0 || processing)
            return;
        processing = true;
        ++revision;
        // The record moves into locals and the pending state is cleared before the callbacks, so
        // edits made by a delegate build a fresh record. The list passed by pointer lives only
        // until this call returns.
        const std::vector<TextEdit> appliedEdits = std::move(edits);
        edits.clear();
        TextStorageEditing editing;
        editing.mask = mask;
        editing.editedRange = editedRange;
        editing.changeInLength = changeInLength;
        editing.edits = &appliedEdits;
        editing.revision = revision;
        mask = 0;
        editedRange = TextRange::none();
        changeInLength = 0;
        if (TextStorageDelegate *listener = delegate.get())
            listener->textStorageWillProcessEditing(storage, editing);
        // Looked up again because the first callback may have replaced or destroyed the delegate.
        if (TextStorageDelegate *listener = delegate.get())
            listener->textStorageDidProcessEditing(storage, editing);
        processing = false;
        // A delegate may have edited during the callbacks; report that too.
        processIfIdle(storage);
    }

    void changeAttributes(TextStorage &storage, TextRange range, const std::function<TextAttributes(TextAttributes)> &change)
    {
        range = clamp(range);
        if (range.length == 0)
            return;
        // Each run in the range is changed from its own attributes, so setting a colour keeps the
        // differing fonts beneath it.
        runs.modify(range, [&](detail::AttributeId id) { return table.intern(change(table[id])); });
        noteEdit(editedAttributes, range, range.length);
        processIfIdle(storage);
    }
};

TextStorage::TextStorage() : d(std::make_unique<Private>()) {}

TextStorage::TextStorage(std::u16string_view text) : d(std::make_unique<Private>())
{
    d->text = detail::ChunkedText(text);
    d->runs.reset(TextOffset(text.size()));
}

// Defined here, where Private is complete, as the unique_ptr needs to delete it.
TextStorage::~TextStorage() = default;

std::shared_ptr<TextStorage> TextStorage::filled(std::size_t capacity, const std::function<std::size_t(char16_t *)> &fill)
{
    auto storage = std::make_shared<TextStorage>();
    storage->d->text = detail::ChunkedText::filled(capacity, fill);
    // Sized by the units actually written, which may be fewer than the capacity.
    storage->d->runs.reset(storage->d->text.size());
    return storage;
}

std::shared_ptr<TextStorage> TextStorage::sharingUtf8(std::shared_ptr<const std::string> bytes,
                                                     const std::function<std::size_t(std::string_view, char16_t *)> &decode)
{
    auto storage = std::make_shared<TextStorage>();
    storage->d->text = detail::ChunkedText::sharing(std::move(bytes), decode);
    storage->d->runs.reset(storage->d->text.size());
    return storage;
}

std::shared_ptr<TextStorage> TextStorage::fromSnapshot(const TextSnapshot &snapshot)
{
    auto storage = std::make_shared<TextStorage>();
    storage->d->text = detail::ChunkedText::fromSnapshot(snapshot);
    storage->d->runs.reset(storage->d->text.size());
    return storage;
}

TextOffset TextStorage::length() const
{
    return d->text.size();
}

char16_t TextStorage::characterAt(TextOffset offset) const
{
    if (offset < 0 || offset >= d->text.size())
        return 0;
    return d->text.at(offset);
}

std::u16string TextStorage::substring(TextRange range) const
{
    range = d->clamp(range);
    std::u16string result(std::size_t(range.length), u'\0');
    d->text.copy(range, result.data());
    return result;
}

std::u16string TextStorage::string() const
{
    return substring({0, length()});
}

void TextStorage::copyCharacters(TextRange range, char16_t *out) const
{
    // A range reaching outside is cut first, so fewer units than its length may be written.
    d->text.copy(d->clamp(range), out);
}

TextSnapshot TextStorage::snapshot() const
{
    return d->text.snapshot();
}

// Records no edit and leaves the revision alone, so offered line starts stay valid.
TextOffset TextStorage::adoptUtf8(const std::shared_ptr<const std::string> &bytes)
{
    return d->text.adoptUtf8(bytes);
}

UnitRun TextStorage::contiguousChunk(TextOffset offset) const
{
    return d->text.chunk(offset);
}

void TextStorage::replaceCharacters(TextRange range, std::u16string_view text)
{
    // Tested before clamping, which would otherwise turn a location past the end into an insertion
    // at the end.
    if (range.location < 0 || range.location > length())
        return;
    range = d->clamp(range);
    if (range.length == 0 && text.empty())
        return;
    d->text.replace(range, text);
    d->runs.replace(range, TextOffset(text.size()));
    d->edits.push_back({range, TextOffset(text.size())});
    d->noteEdit(editedCharacters, range, TextOffset(text.size()));
    d->processIfIdle(*this);
}

void TextStorage::setString(std::u16string_view text)
{
    // The transaction holds the report back until the runs are reset, so the delegate doesn't see
    // the new text with old attributes.
    beginEditing();
    replaceCharacters({0, length()}, text);
    d->runs.reset(length());
    endEditing();
}

const BaseTextAttributes &TextStorage::baseAttributes() const
{
    return d->base;
}

void TextStorage::setBaseAttributes(const BaseTextAttributes &attributes)
{
    if (d->base == attributes)
        return;
    d->base = attributes;
    // Noted as the whole text replaced by the same length, so the change in length is 0.
    d->noteEdit(editedAttributes, {0, length()}, length());
    d->processIfIdle(*this);
}

TextAttributes TextStorage::attributes(TextOffset offset, TextRange *effectiveRange) const
{
    return d->table[d->runs.at(offset, effectiveRange)];
}

void TextStorage::setAttributes(TextRange range, const TextAttributes &attributes)
{
    range = d->clamp(range);
    if (range.length == 0)
        return;
    d->runs.set(range, d->table.intern(attributes));
    d->noteEdit(editedAttributes, range, range.length);
    d->processIfIdle(*this);
}

void TextStorage::setForegroundColor(TextRange range, std::optional<Rgba> color)
{
    d->changeAttributes(*this, range, [&](TextAttributes a) { a.foreground = color; return a; });
}

void TextStorage::setBackgroundColor(TextRange range, std::optional<Rgba> color)
{
    d->changeAttributes(*this, range, [&](TextAttributes a) { a.background = color; return a; });
}

void TextStorage::setFont(TextRange range, std::optional<TextFont> font)
{
    d->changeAttributes(*this, range, [&](TextAttributes a) { a.font = font; return a; });
}

void TextStorage::enumerateAttributes(TextRange range, const std::function<void(TextRange, const TextAttributes &)> &visit) const
{
    d->runs.enumerate(d->clamp(range), [&](TextRange run, detail::AttributeId id) { visit(run, d->table[id]); });
}

std::size_t TextStorage::attributeRunCount() const
{
    return d->runs.runCount();
}

void TextStorage::beginEditing()
{
    ++d->editingDepth;
}

void TextStorage::endEditing()
{
    // An unmatched call is ignored, which keeps the depth from going negative and blocking later
    // transactions.
    if (d->editingDepth == 0)
        return;
    --d->editingDepth;
    d->processIfIdle(*this);
}

bool TextStorage::isEditing() const
{
    return d->editingDepth > 0;
}

std::uint64_t TextStorage::revision() const
{
    return d->revision;
}

// Expects the first entry 0 and the last the text's length: "ab", LF, "cd" gives 0, 3, 5, and an
// empty text 0, 0. A rejected offer also drops the one held before.
void TextStorage::offerLineStarts(LargeVector<std::uint32_t> starts)
{
    // Starts that do not close at the text's length belong to another text.
    if (starts.empty() || starts.front() != 0 || starts.back() != std::uint32_t(d->text.size())) {
        d->offeredLineStarts.reset();
        return;
    }
    d->offeredLineStarts = std::move(starts);
    // Any processed transaction raises the revision, so an attribute change voids the offer too.
    d->offeredRevision = d->revision;
}

std::optional<LargeVector<std::uint32_t>> TextStorage::takeOfferedLineStarts() const
{
    std::optional<LargeVector<std::uint32_t>> taken;
    if (d->offeredLineStarts && d->offeredRevision == d->revision)
        taken = std::move(d->offeredLineStarts);
    // Moving out of an optional leaves it engaged, so this reset is what makes a second call
    // answer none. It also frees outdated starts.
    d->offeredLineStarts.reset();
    return taken;
}

TextStorageDelegate *TextStorage::delegate() const
{
    return d->delegate.get();
}

void TextStorage::setDelegate(TextStorageDelegate *delegate)
{
    d->delegate.reset(delegate);
}

} // namespace wordloom
