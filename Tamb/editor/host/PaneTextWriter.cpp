#include "editor/host/PaneTextWriter.h"

#include "editor/model/EditorPane.h"
#include "foundation/Utf8.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <algorithm>
#include <cstdlib>

namespace tamb {

namespace {

// Hands a text to `take` as UTF-8 pieces, straight from the runs `next`
// answers in turn (no whole-text UTF-16 copy), until an empty one; ASCII
// read in place is passed as it lies in the storage. `take` answers false
// to stop early.
template <typename Next, typename Take>
bool eachUtf8PieceOfRuns(Next &&next, Take &&take)
{
    std::string out;
    char16_t high = 0;
    auto put = [&](char32_t c) { appendUtf8(out, c); };
    for (;;) {
        const wordloom::UnitRun run = next();
        if (run.empty()) break;
        if (!run.narrow.empty()) {
            // ASCII or accented text read in place is its own UTF-8.
            if (high) put(0xFFFD);
            high = 0;
            if (!out.empty() && !take(std::string_view(out))) return false;
            out.clear();
            if (!take(run.narrow)) return false;
            continue;
        }
        for (std::size_t i = 0; i < run.size(); ++i) {
            const char16_t unit = run[i];
            if (high) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    put(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
                    high = 0;
                    continue;
                }
                put(0xFFFD); // a lone high surrogate
                high = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) high = unit;
            else if (unit >= 0xDC00 && unit <= 0xDFFF) put(0xFFFD);
            else put(unit);
        }
        if (out.size() >= 16384) {
            if (!take(std::string_view(out))) return false;
            out.clear();
        }
    }
    if (high) put(0xFFFD);
    return out.empty() || take(std::string_view(out));
}

template <typename Take>
bool eachUtf8Piece(const wordloom::TextStorage &storage, Take &&take)
{
    wordloom::TextOffset offset = 0;
    return eachUtf8PieceOfRuns(
        [&] {
            const wordloom::UnitRun run = storage.contiguousChunk(offset);
            offset += wordloom::TextOffset(run.size());
            return run;
        },
        take);
}

} // namespace

std::string utf8Text(const wordloom::TextStorage &storage)
{
    std::string out;
    out.reserve(std::size_t(storage.length()) + std::size_t(storage.length()) / 8);
    eachUtf8Piece(storage, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

std::string utf8Text(const wordloom::TextSnapshot &snapshot)
{
    std::string out;
    out.reserve(std::size_t(snapshot.length()) + std::size_t(snapshot.length()) / 8);
    std::size_t index = 0;
    const std::vector<wordloom::UnitRun> &runs = snapshot.runs();
    eachUtf8PieceOfRuns([&] { return index < runs.size() ? runs[index++] : wordloom::UnitRun{}; },
                        [&](std::string_view piece) {
                            out.append(piece);
                            return true;
                        });
    return out;
}

std::string HeldStorageText::utf8() const { return utf8Text(m_snapshot); }

std::function<std::string()> HeldStorageText::writer() const
{
    return [snapshot = m_snapshot] { return utf8Text(snapshot); };
}

std::u16string HeldStorageText::lead(std::size_t units) const
{
    std::u16string out;
    for (const wordloom::UnitRun &run : m_snapshot.runs()) {
        if (out.size() >= units) break;
        const std::size_t take = std::min(run.size(), units - out.size());
        const std::size_t at = out.size();
        out.resize(at + take);
        run.copyUnits(0, take, out.data() + at);
    }
    return out;
}

bool HeldStorageText::equalsUtf8(std::string_view bytes) const
{
    // UTF-8 takes at least a byte for each UTF-16 unit: a shorter text
    // differs without a look.
    if (bytes.size() < std::size_t(m_snapshot.length())) return false;
    std::size_t at = 0;
    std::size_t index = 0;
    const std::vector<wordloom::UnitRun> &runs = m_snapshot.runs();
    const bool equal = eachUtf8PieceOfRuns([&] { return index < runs.size() ? runs[index++] : wordloom::UnitRun{}; },
                                           [&](std::string_view piece) {
                                               if (piece.size() > bytes.size() - at) return false;
                                               const bool same = piece == bytes.substr(at, piece.size());
                                               at += piece.size();
                                               return same;
                                           });
    return equal && at == bytes.size();
}

bool utf8TextEquals(const wordloom::TextStorage &storage, std::string_view bytes)
{
    std::size_t at = 0;
    const bool equal = eachUtf8Piece(storage, [&](std::string_view piece) {
        if (piece.size() > bytes.size() - at) return false;
        // ASCII the storage reads in place from these very bytes (an opened
        // file not yet edited there) is equal without a look.
        const bool same = piece.data() == bytes.data() + at || piece == bytes.substr(at, piece.size());
        at += piece.size();
        return same;
    });
    return equal && at == bytes.size();
}

void setViewText(wordloom::TextView &view, std::string_view text)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    auto storage = wordloom::TextStorage::filled(text.size(), [&](char16_t *units) { return decodeUtf8ToUtf16(text, units); });
    storage->setBaseAttributes(view.textStorage()->baseAttributes());
    view.setTextStorage(std::move(storage));
}

std::shared_ptr<wordloom::TextStorage> storageSharingUtf8(std::shared_ptr<const std::string> text)
{
    // The ASCII of the shared bytes is read in place and the rest decoded
    // with the one decoder of document text.
    return wordloom::TextStorage::sharingUtf8(
        std::move(text), [](std::string_view bytes, char16_t *units) { return decodeUtf8ToUtf16(bytes, units); });
}

void setViewText(wordloom::TextView &view, std::shared_ptr<const std::string> text)
{
    auto storage = storageSharingUtf8(std::move(text));
    storage->setBaseAttributes(view.textStorage()->baseAttributes());
    view.setTextStorage(std::move(storage));
}

void setViewText(wordloom::TextView &view, const wordloom::TextSnapshot &snapshot,
                 std::optional<wordloom::LargeVector<std::uint32_t>> lineStarts)
{
    auto storage = wordloom::TextStorage::fromSnapshot(snapshot);
    storage->setBaseAttributes(view.textStorage()->baseAttributes());
    if (lineStarts) storage->offerLineStarts(std::move(*lineStarts));
    view.setTextStorage(std::move(storage));
}

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A point of UTF-8 text written from UTF-16: its UTF-16 offset and its byte
// offset. A four-byte sequence stands for two units, any other for one (a
// lone surrogate was written as the three bytes of U+FFFD).
struct TextPoint {
    int64_t units = 0;
    std::size_t bytes = 0;
};

// Walks `text` from `from` to the point at `units`; none when the text ends
// first, the walk lands inside a sequence or the bytes are not the UTF-8
// this writer writes.
std::optional<TextPoint> walk(std::string_view text, TextPoint from, int64_t units)
{
    while (from.units < units) {
        if (from.bytes >= text.size()) return std::nullopt;
        const Utf8Sequence sequence = utf8SequenceAt(text, from.bytes);
        if (!sequence.valid) return std::nullopt;
        from.units += sequence.length == 4 ? 2 : 1;
        from.bytes += sequence.length;
    }
    while (from.units > units) {
        if (from.bytes == 0) return std::nullopt;
        const std::size_t start = utf8PreviousStart(text, from.bytes);
        const Utf8Sequence sequence = utf8SequenceAt(text, start);
        if (!sequence.valid || sequence.length != from.bytes - start) return std::nullopt;
        from.units -= sequence.length == 4 ? 2 : 1;
        from.bytes = start;
    }
    if (from.units != units || from.bytes > text.size()) return std::nullopt;
    return from;
}

} // namespace

void PaneTextWriter::attach(wordloom::MultiStorageDelegate *delegates)
{
    if (delegates == m_delegates.get()) return;
    if (auto *old = m_delegates.get()) old->removeDelegate(this);
    m_delegates.reset(delegates);
    if (delegates) delegates->addDelegate(this);
    reset();
}

void PaneTextWriter::reset()
{
    // A pane still owed its bytes keeps them owed: its catch-up writes the
    // whole text, as nothing here vouches for a span any more.
    m_valid = false;
    m_span.reset();
}

void PaneTextWriter::adopt(const EditorPane &pane, const wordloom::TextStorage &storage)
{
    m_lastWriteWasWhole = false;
    m_anchorUnits = 0;
    m_anchorBytes = 0;
    m_behind = m_unheard = m_owed = m_unwritten = false;
    remember(pane, storage);
}

void PaneTextWriter::adoptUnwritten(const EditorPane &pane, const wordloom::TextStorage &storage)
{
    adopt(pane, storage);
    m_behind = m_unwritten = true;
}

std::optional<uint64_t> PaneTextWriter::versionOf(const wordloom::TextStorage &storage) const
{
    if (!m_valid || m_unheard || m_owed || &storage != m_storage || storage.revision() != m_revision) return std::nullopt;
    return m_version;
}

std::optional<uint64_t> PaneTextWriter::writtenVersion(const EditorPane &pane, const wordloom::TextStorage &storage) const
{
    if (!m_valid || &pane != m_pane || &storage != m_storage || pane.textVersion() != m_version) return std::nullopt;
    return m_version;
}

void PaneTextWriter::restamp(EditorPane &pane, const wordloom::TextStorage &storage, uint64_t version)
{
    if (&pane != m_pane || versionOf(storage) != pane.textVersion()) return;
    pane.setTextVersion(version);
    m_version = version;
}

void PaneTextWriter::textStorageDidProcessEditing(wordloom::TextStorage &storage, const wordloom::TextStorageEditing &editing)
{
    if (&storage != m_storage) {
        m_valid = false;
        return;
    }
    m_revision = editing.revision;
    if (!editing.hasCharacterEdits() || !editing.edits) return;
    m_unheard = true;
    m_editsSinceNote += editing.edits->size();
    for (const wordloom::TextEdit &edit : *editing.edits) {
        // Each edit is in the text as the ones before it left it.
        const int64_t location = int64_t(edit.oldRange.location);
        const int64_t end = location + int64_t(edit.oldRange.length);
        const int64_t delta = int64_t(edit.newLength) - int64_t(edit.oldRange.length);
        if (!m_span) {
            m_span = Span{location, end, end + delta};
            continue;
        }
        Span &span = *m_span;
        // The span's end moves out to the edit's end, which in the text last
        // written lies as far past the span's old end as it does past its new
        // one.
        span.oldEnd += std::max<int64_t>(0, end - span.newEnd);
        span.newEnd = std::max(span.newEnd, end) + delta;
        span.start = std::min(span.start, location);
    }
}

std::optional<PaneTextWriter::Placed> PaneTextWriter::place(const EditorPane &pane, const wordloom::TextStorage &storage) const
{
    if (!m_span) return std::nullopt;
    Span span = *m_span;
    const int64_t length = int64_t(storage.length());
    const int64_t oldLength = length - (span.newEnd - span.oldEnd);
    // The span never splits a surrogate pair, whose UTF-8 is one sequence
    // (and whose halves alone are U+FFFD each).
    if (span.start > 0 && span.start <= length && isHighSurrogate(storage.characterAt(wordloom::TextOffset(span.start - 1))))
        --span.start;
    if (span.newEnd >= 0 && span.newEnd < length && isLowSurrogate(storage.characterAt(wordloom::TextOffset(span.newEnd)))) {
        ++span.newEnd;
        ++span.oldEnd;
    }
    if (span.start < 0 || span.start > span.oldEnd || span.oldEnd > oldLength || span.start > span.newEnd || span.newEnd > length)
        return std::nullopt;
    const std::string_view text = pane.writtenText();
    // From whichever known point is nearest: the start, the end, or the end
    // of the last span written.
    TextPoint from{};
    for (const TextPoint point : {TextPoint{oldLength, text.size()}, TextPoint{m_anchorUnits, m_anchorBytes}})
        if (std::llabs(point.units - span.start) < std::llabs(from.units - span.start) && point.bytes <= text.size()) from = point;
    const std::optional<TextPoint> start = walk(text, from, span.start);
    const std::optional<TextPoint> oldEnd = start ? walk(text, *start, span.oldEnd) : std::nullopt;
    if (!oldEnd) return std::nullopt;
    return Placed{span.start, start->bytes, oldEnd->bytes, span.newEnd,
                  utf8FromUtf16(storage.substring(
                      wordloom::TextRange(wordloom::TextOffset(span.start), wordloom::TextOffset(span.newEnd - span.start))))};
}

void PaneTextWriter::write(EditorPane &pane, const wordloom::TextStorage &storage)
{
    note(pane, storage);
    catchUp(pane, storage);
}

namespace {

// A document's pane can do without bytes of the text: a reader gets them
// from the editor (the hook), the dirty check has the saved text (or, for an
// untitled buffer, the length), and an untitled buffer's title reads the
// editor's lead.
bool keepsNoBytes(const EditorPane &pane)
{
    return (pane.openedURL() || pane.isUntitled()) && pane.catchUpEditorText;
}

} // namespace

void PaneTextWriter::note(EditorPane &pane, const wordloom::TextStorage &storage)
{
    m_editsSinceNote = 0;
    const bool known = m_valid && &pane == m_pane && &storage == m_storage && pane.textVersion() == m_version &&
                       (pane.isTextUnwritten() || pane.writtenText().size() == m_bytes) && storage.revision() == m_revision;
    if (!known) {
        writeWhole(pane, storage);
        return;
    }
    m_lastWriteWasWhole = false;
    if ((m_span || m_behind) && keepsNoBytes(pane)) {
        // Every edit of the characters since the last note counts as a
        // change (one that put back what it took notifies once too often,
        // never too seldom).
        const bool changed = std::exchange(m_owed, false) || m_unheard || m_span;
        const uint64_t revision = storage.revision();
        // The pane's bytes are the text before the span's edits unless it
        // was behind already.
        std::optional<std::size_t> writtenUnits;
        if (m_span && !m_behind && !pane.isTextBehind())
            writtenUnits = std::size_t(int64_t(storage.length()) - (m_span->newEnd - m_span->oldEnd));
        m_span.reset();
        m_behind = true;
        m_unwritten = true;
        m_unheard = false;
        m_valid = false;
        pane.noteEditorEditUnwritten(changed, std::size_t(storage.length()), writtenUnits);
        if (m_behind && storage.revision() == revision) {
            m_version = pane.textVersion();
            m_revision = revision;
            m_valid = true;
        }
        return;
    }
    if (!m_span) {
        // Nothing since the bytes were written, unless a catch-up wrote
        // edits the pane had not been told of.
        const bool owed = std::exchange(m_owed, false);
        m_unheard = false;
        m_valid = false;
        pane.noteEditorEdit(owed, std::nullopt);
        remember(pane, storage);
        return;
    }
    std::optional<Placed> placed = place(pane, storage);
    if (!placed) {
        writeWhole(pane, storage);
        return;
    }
    // The bytes stay as they are while the span is held: the span's start
    // found in them is the nearest known point for the next key's walk.
    m_anchorUnits = placed->startUnits;
    m_anchorBytes = placed->start;
    const std::string_view text = pane.writtenText();
    // Against the bytes only while they hold the text last announced; once
    // held, any edit of the characters since is taken as a change (one that
    // put back what it took notifies once too often, never too seldom).
    const bool changed = std::exchange(m_owed, false) ||
                         (m_behind ? m_unheard : text.substr(placed->start, placed->oldEnd - placed->start) != placed->replacement);
    const std::size_t bytes = text.size() - (placed->oldEnd - placed->start) + placed->replacement.size();
    const uint64_t revision = storage.revision();
    // Set before the pane is told, as its observers may read the text (and
    // so catch it up) while they hear of the edit.
    m_behind = true;
    m_unheard = false;
    m_valid = false;
    pane.noteEditorEdit(changed, bytes);
    if (m_behind && pane.writtenText().size() == m_bytes && storage.revision() == revision) {
        m_version = pane.textVersion();
        m_valid = true;
    }
    // Edits far apart are written at once: each later key would encode the
    // whole span between them again.
    if (m_behind && m_span && m_span->newEnd - m_span->start > heldSpanLimit) catchUp(pane, storage);
}

void PaneTextWriter::catchUp(EditorPane &pane, const wordloom::TextStorage &storage, bool wholeIfUnsure)
{
    if (!m_behind) return;
    if (m_unwritten) {
        // The pane holds no bytes: the text is the storage's, written out
        // whole for the reader, from the storage the edits were made in.
        // Nor into a pane that has moved on to another document while the
        // editor still holds this one (a tab shown rendered, whose page
        // reads the pane's text): these bytes are not that document's.
        if (!wholeIfUnsure && (&storage != m_storage || pane.textVersion() != m_version)) return;
        m_behind = m_unwritten = false;
        m_owed = m_owed || m_unheard;
        const bool owed = m_owed;
        pane.settleText(utf8Text(storage));
        m_anchorUnits = 0;
        m_anchorBytes = 0;
        remember(pane, storage);
        m_owed = owed;
        return;
    }
    const bool sure = m_span && &pane == m_pane && &storage == m_storage && pane.writtenText().size() == m_bytes;
    std::optional<Placed> placed = sure ? place(pane, storage) : std::nullopt;
    if (!placed && !wholeIfUnsure) return;
    m_behind = false;
    // Edits since the pane was told went into its bytes too: the next note
    // tells it.
    m_owed = m_owed || m_unheard;
    if (!placed) {
        m_valid = false;
        m_span.reset();
        pane.settleText(utf8Text(storage));
        m_anchorUnits = 0;
        m_anchorBytes = 0;
        return;
    }
    pane.settleText(placed->start, placed->oldEnd - placed->start, placed->replacement);
    m_anchorUnits = placed->newEnd;
    m_anchorBytes = placed->start + placed->replacement.size();
    // The pane's version is the one it announced for these bytes (every
    // other writer of the pane catches it up first).
    remember(pane, storage);
}

void PaneTextWriter::release(EditorPane &pane, const wordloom::TextStorage &storage)
{
    if (m_behind || pane.isTextBehind() || !keepsNoBytes(pane) || &pane != m_pane || versionOf(storage) != pane.textVersion())
        return;
    m_behind = m_unwritten = true;
    pane.releaseText(std::size_t(storage.length()));
}

void PaneTextWriter::writeWhole(EditorPane &pane, const wordloom::TextStorage &storage)
{
    m_lastWriteWasWhole = true;
    m_valid = false;
    m_span.reset();
    m_behind = m_unheard = m_owed = m_unwritten = false;
    m_storage = &storage;
    m_revision = storage.revision();
    std::string text = utf8Text(storage);
    const std::size_t bytes = text.size();
    const uint64_t revision = storage.revision();
    // Whatever the pane was owed is in the whole text.
    if (pane.isTextBehind()) pane.settleText(0, 0, {});
    pane.setText(std::move(text));
    m_anchorUnits = 0;
    m_anchorBytes = 0;
    if (pane.writtenText().size() == bytes && storage.revision() == revision) remember(pane, storage);
}

void PaneTextWriter::remember(const EditorPane &pane, const wordloom::TextStorage &storage)
{
    m_pane = &pane;
    m_storage = &storage;
    m_version = pane.textVersion();
    m_bytes = pane.writtenText().size();
    m_revision = storage.revision();
    m_span.reset();
    m_unheard = false;
    m_valid = true;
    m_editsSinceNote = 0;
}

} // namespace tamb
