#pragma once

#include "editor/model/TabText.h"

#include "WordloomTextView/base/LargeMemory.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/storage/TextSnapshot.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorageDelegate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordloom {
class TextSnapshot;
class TextStorage;
class TextView;
} // namespace wordloom

namespace tamb {

class EditorPane;

// The text as UTF-8; a lone surrogate becomes U+FFFD, so the result is
// always valid UTF-8. (The other way is foundation's utf16FromUtf8: a byte
// order mark stays a character both ways, so a file's bytes come back.)
std::string utf8Text(const wordloom::TextStorage &storage);
// The same of a snapshot, on any thread.
std::string utf8Text(const wordloom::TextSnapshot &snapshot);
// Whether utf8Text(storage) would be `bytes`, without making it: ASCII the
// storage still reads in place from `bytes` is taken as equal unread.
bool utf8TextEquals(const wordloom::TextStorage &storage, std::string_view bytes);

// An edited text put away as a snapshot of the storage it was edited in:
// its chunks are shared, not copied, and a storage made from it again reads
// them in place (see TextStorage::fromSnapshot).
class HeldStorageText final : public HeldText {
public:
    explicit HeldStorageText(wordloom::TextSnapshot snapshot) : m_snapshot(std::move(snapshot)) {}
    const wordloom::TextSnapshot &snapshot() const { return m_snapshot; }
    std::string utf8() const override;
    std::function<std::string()> writer() const override;
    std::size_t units() const override { return std::size_t(m_snapshot.length()); }
    std::u16string lead(std::size_t units) const override;
    bool equalsUtf8(std::string_view bytes) const override;

private:
    wordloom::TextSnapshot m_snapshot;
};

// Gives `view` the UTF-8 `text` as TextView::setUtf16Text gives it UTF-16
// (a new storage, the old one's base attributes, the undo stack cleared),
// decoding the bytes straight into the storage's chunks: no whole-text
// UTF-16 copy on the way in.
void setViewText(wordloom::TextView &view, std::string_view text);
// The same for UTF-8 bytes that their owner shares and never changes while
// shared (a pane's text): the storage reads their ASCII in place, so the
// text is held once.
void setViewText(wordloom::TextView &view, std::shared_ptr<const std::string> text);
// The storage that form gives the view, for a reader that wants the text
// as units before a view shows it (its snapshot then fills the view).
std::shared_ptr<wordloom::TextStorage> storageSharingUtf8(std::shared_ptr<const std::string> text);
// The same for a snapshot of another storage (a text put away, or another
// editor showing this very text): the new storage reads the snapshot's
// units in place, so the text is held once however many views show it.
// `lineStarts`, when given, are the snapshot's text's line starts, found
// already where it was read (a worker), which the layout then takes.
void setViewText(wordloom::TextView &view, const wordloom::TextSnapshot &snapshot,
                 std::optional<wordloom::LargeVector<std::uint32_t>> lineStarts = std::nullopt);

// Keeps a pane's UTF-8 text equal to its editor's UTF-16 storage after each
// turn with edits, at the cost of the edits rather than of the text: it
// listens to the storage, gathers the span the edits since the last write
// touched, and rewrites only that span of the pane's text. Finding the
// span's byte offsets walks the pane's text from the nearest known point
// (the end of the last span written, typically where the caret types).
//
// A key need not even move the bytes after the span: `note` tells the pane
// of the edits (a new version, its notification) and leaves a small span
// to be written when someone reads the pane's text (`catchUp`, through the
// pane's hook), so a burst of keys near the top of a large file moves the
// rest of it once, not once a key.
//
// Whenever it cannot vouch that the pane's text is the one it last wrote
// (another writer stamped a version, the storage was replaced or edited
// unseen, a first write), it writes the whole text instead.
class PaneTextWriter final : public wordloom::TextStorageDelegate {
public:
    // The longest span `note` leaves unwritten, in UTF-16 units: past it
    // (edits far apart) the span is written at once, as each key would
    // otherwise encode all of it again.
    static constexpr int64_t heldSpanLimit = 16384;

    // Listens to the storages `delegates` fans out to; a later call with
    // another fan-out moves there. The first write after it is whole.
    void attach(wordloom::MultiStorageDelegate *delegates);
    // Makes `pane`'s text the storage's text, stamping a new version even
    // when nothing changed (as every edit of the pane's text does).
    void write(EditorPane &pane, const wordloom::TextStorage &storage);
    // The same, except that the bytes of a small span follow at `catchUp`.
    void note(EditorPane &pane, const wordloom::TextStorage &storage);
    // Writes what `note` left unwritten (and any edit since) into `pane`'s
    // bytes without a new version: the pane already announced this text.
    // `wholeIfUnsure` allows writing the whole text when the span cannot be
    // placed, which only a storage known to show the pane's document may.
    void catchUp(EditorPane &pane, const wordloom::TextStorage &storage, bool wholeIfUnsure = true);
    // Takes back the bytes a catch-up wrote out for a reader, from a file's
    // pane whose text this writer still vouches for: the pane keeps no
    // bytes of the text between readers.
    void release(EditorPane &pane, const wordloom::TextStorage &storage);
    // Forgets what was written: the next write is whole.
    void reset();
    // Takes `storage`, just filled from `pane`'s text, as written: the first
    // write after a load costs its edits, not the whole text.
    void adopt(const EditorPane &pane, const wordloom::TextStorage &storage);
    // The same for a storage made from the pane's held text, of which the
    // pane keeps no bytes: a reader's catch-up writes it out whole.
    void adoptUnwritten(const EditorPane &pane, const wordloom::TextStorage &storage);
    // The version of the pane text `storage` holds when this writer can
    // vouch for it (its last write, note or adoption, and no edit of the
    // characters since); none otherwise.
    std::optional<uint64_t> versionOf(const wordloom::TextStorage &storage) const;

    // The version the pane's text had at the last write, note or adoption
    // from `storage`, which no one has stamped over since (the storage's
    // edits since then are not in it); none otherwise.
    std::optional<uint64_t> writtenVersion(const EditorPane &pane, const wordloom::TextStorage &storage) const;
    // How many edits of the characters the storage took since the last
    // write, note or adoption.
    std::size_t editsSinceNote() const { return m_editsSinceNote; }
    // Gives the pane's text, which this writer vouches for, `version`: the
    // stamp another text of exactly these characters carries.
    void restamp(EditorPane &pane, const wordloom::TextStorage &storage, uint64_t version);

    // How the last write went (tests and diagnostics).
    bool lastWriteWasWhole() const { return m_lastWriteWasWhole; }
    // Whether the pane's bytes lack edits it was told of.
    bool holdsEdits() const { return m_behind; }

    void textStorageDidProcessEditing(wordloom::TextStorage &storage, const wordloom::TextStorageEditing &editing) override;

private:
    // The storage's edits since the last write, as one replacement: the
    // units [start, oldEnd) of the text last written became the units
    // [start, newEnd) of the storage.
    struct Span {
        int64_t start = 0;
        int64_t oldEnd = 0;
        int64_t newEnd = 0;
    };
    // The span found in the pane's bytes: its byte offsets there and its
    // new text.
    struct Placed {
        int64_t startUnits = 0;
        std::size_t start = 0;
        std::size_t oldEnd = 0;
        int64_t newEnd = 0;
        std::string replacement;
    };
    std::optional<Placed> place(const EditorPane &pane, const wordloom::TextStorage &storage) const;
    void writeWhole(EditorPane &pane, const wordloom::TextStorage &storage);
    void remember(const EditorPane &pane, const wordloom::TextStorage &storage);

    wordloom::WeakRef<wordloom::MultiStorageDelegate> m_delegates;
    // What the last write left: whose text, its version and byte size, the
    // storage and the last revision of it seen.
    const EditorPane *m_pane = nullptr;
    const wordloom::TextStorage *m_storage = nullptr;
    uint64_t m_version = 0;
    std::size_t m_bytes = 0;
    uint64_t m_revision = 0;
    bool m_valid = false;
    bool m_lastWriteWasWhole = false;
    std::optional<Span> m_span;
    std::size_t m_editsSinceNote = 0;
    // The pane's bytes lack `m_span`, which it was told of.
    bool m_behind = false;
    // The pane was told of the edits and keeps no bytes of the text at all
    // (a file's pane): a catch-up writes the whole text.
    bool m_unwritten = false;
    // Edits the pane has not been told of (since the last note or write).
    bool m_unheard = false;
    // A catch-up wrote edits the pane had not been told of: the next note
    // tells it.
    bool m_owed = false;
    // One point of the written text: UTF-16 offset and its byte offset.
    int64_t m_anchorUnits = 0;
    std::size_t m_anchorBytes = 0;
};

} // namespace tamb
