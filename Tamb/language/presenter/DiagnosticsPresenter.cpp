/*
 * Maps the active tab's diagnostics to ranges of the editor's text, draws them, and drives the
 * hover card, the fixes and the jumps to definitions. refresh() fills diagnosticSpans if the
 * results belong to the text now in the view, update() draws from them, and shiftSpans() moves
 * them along with an edit. pointerMoved() decides what the pointer is on; server answers arrive
 * later in hoverInfo and hoverActions and go through showHover() again. Edits made here pass
 * through applyEdits() and are followed by scheduleRelint(). Callbacks hold m_alive weakly and do
 * nothing once the presenter is gone.
 */
#include "language/presenter/DiagnosticsPresenter.h"

#include "foundation/Utf8.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "language/HoverDoc.h"
#include "language/LSPServerKind.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

namespace tamb {

namespace {


// Ranges count UTF-16 units, so replacement text and undo names are converted before they reach
// the view.
std::u16string toUtf16(const std::string &utf8) { return QString::fromStdString(utf8).toStdU16String(); }

// A text as the ranges read it: its length, its units, and where its
// 1-based lines start (none past the last line).
struct UnitsText {
    // A view only: the text it was made from must outlive it.
    std::u16string_view text;
    int64_t size() const { return int64_t(text.size()); }
    char16_t operator[](int64_t offset) const { return text[size_t(offset)]; }
    std::optional<int64_t> lineStart(int64_t line) const { return DiagnosticsPresenter::lineStartOffset(text, line); }
};

// A storage read in place: the starts of the lines asked for, found in one
// pass over its chunks, and its units one at a time.
class StorageText {
public:
    // Every line that will be asked for must be in `lines`: lineStart() answers for one left out
    // as it does for a line past the end.
    StorageText(const wordloom::TextStorage &storage, std::vector<int64_t> lines) : m_storage(storage), m_length(storage.length())
    {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        auto wanted = std::lower_bound(lines.begin(), lines.end(), int64_t(2));
        if (std::binary_search(lines.begin(), lines.end(), int64_t(1))) m_starts.emplace_back(1, 0);
        int64_t line = 1;
        for (wordloom::TextOffset offset = 0; offset < m_length && wanted != lines.end();) {
            const wordloom::UnitRun chunk = storage.contiguousChunk(offset);
            // An empty chunk would not advance the offset, and the loop would never end.
            if (chunk.empty()) break;
            // Accented text read in place is decoded first: its units are
            // found by walking its bytes.
            std::u16string decoded;
            if (chunk.utf8) decoded = chunk.toU16();
            const wordloom::UnitRun run = chunk.utf8 ? wordloom::UnitRun{decoded, {}} : chunk;
            for (size_t i = 0; i < run.size() && wanted != lines.end(); ++i) {
                if (run[i] != u'\n') continue;
                if (++line == *wanted) {
                    m_starts.emplace_back(line, int64_t(offset) + int64_t(i) + 1);
                    ++wanted;
                }
            }
            // Advances by units, not bytes, since offsets in the storage are UTF-16 units.
            offset += wordloom::TextOffset(run.size());
        }
    }
    int64_t size() const { return int64_t(m_length); }
    char16_t operator[](int64_t offset) const { return m_storage.characterAt(wordloom::TextOffset(offset)); }
    std::optional<int64_t> lineStart(int64_t line) const
    {
        // Paired with the smallest offset, the search lands on the entry for `line` itself, if
        // there is one.
        const auto found = std::lower_bound(m_starts.begin(), m_starts.end(), std::pair<int64_t, int64_t>(line, std::numeric_limits<int64_t>::min()));
        if (found == m_starts.end() || found->first != line) return std::nullopt;
        return found->second;
    }

private:
    // Held by reference, so the storage must outlive this object and stay unchanged while it is
    // used; the starts are not updated.
    const wordloom::TextStorage &m_storage;
    wordloom::TextOffset m_length;
    std::vector<std::pair<int64_t, int64_t>> m_starts;
};

// Written once for both kinds of text: a plain view of units and a storage read in place. Each
// offers size(), an index operator and lineStart().
template <typename Text>
wordloom::TextRange rangeInText(const Diagnostic &diagnostic, const Text &text)
{
    const Diagnostic::TextSpan span = diagnostic.range(text);
    return wordloom::TextRange(span.location, span.length);
}

// Gives none when there is no fix or when its place does not fit the text. Such a diagnostic is
// still drawn, but applyFix() refuses it.
template <typename Text>
std::optional<wordloom::TextRange> fixRangeInText(const Diagnostic &diagnostic, const Text &text)
{
    if (!diagnostic.fix) return std::nullopt;
    const int64_t length = text.size();
    if (const auto *range = std::get_if<Diagnostic::Fix::UTF16Range>(&diagnostic.fix->location)) {
        // A range may end exactly at the text's end: in a text of 10 units, location 8 with length
        // 2 passes and length 3 does not.
        if (range->location < 0 || range->length < 0 || range->location + range->length > length) return std::nullopt;
        return wordloom::TextRange(range->location, range->length);
    }
    const auto &position = std::get<Diagnostic::Fix::Position>(diagnostic.fix->location);
    const int64_t start = Diagnostic::offsetOf(text, position.startLine, position.startColumn);
    const int64_t end = Diagnostic::offsetOf(text, position.endLine, position.endColumn);
    // An end before its start would make a negative length, so it is refused like a place outside
    // the text. Equal ends are allowed and make the fix an insertion.
    if (start > length || end < start || end > length) return std::nullopt;
    return wordloom::TextRange::fromBounds(start, end);
}

// Paths compared after symbolic links are resolved.
std::string canonicalPath(const std::string &path)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    // If the path cannot be resolved, it is compared as it was given.
    return error ? path : resolved.string();
}

// Anything that is not an error gets the warning colour.
QColor severityColor(Diagnostic::Severity severity, bool dark)
{
    if (severity == Diagnostic::Severity::Error) return dark ? QColor::fromRgbF(1.0f, 0.27f, 0.23f) : QColor::fromRgbF(0.84f, 0.0f, 0.08f);
    return dark ? QColor::fromRgbF(1.0f, 0.84f, 0.04f) : QColor::fromRgbF(0.75f, 0.53f, 0.0f);
}

} // namespace

DiagnosticsPresenter::DiagnosticsPresenter(std::weak_ptr<EditorPane> pane, std::weak_ptr<DiagnosticsWorkspace> model,
                                           std::weak_ptr<DiagnosticsEditor> editor, Services services)
    : services(std::move(services))
    , m_pane(std::move(pane))
    , m_model(std::move(model))
    , m_editor(std::move(editor))
    , m_alive(std::make_shared<DiagnosticsPresenter *>(this))
{
}

// Clearing the pointer also covers a callback that is already running and holds the shared pointer
// when the presenter goes away.
DiagnosticsPresenter::~DiagnosticsPresenter() { *m_alive = nullptr; }

// --- Text rules ---

std::optional<int64_t> DiagnosticsPresenter::lineStartOffset(std::u16string_view text, int64_t line)
{
    return Diagnostic::lineStartOffset(text, line);
}

wordloom::TextRange DiagnosticsPresenter::rangeIn(const Diagnostic &diagnostic, std::u16string_view text)
{
    return rangeInText(diagnostic, UnitsText{text});
}

std::optional<wordloom::TextRange> DiagnosticsPresenter::fixRangeIn(const Diagnostic &diagnostic, std::u16string_view text)
{
    return fixRangeInText(diagnostic, UnitsText{text});
}

// Only the first maxSpans diagnostics are mapped, which bounds the cost of drawing and hit tests
// for a very long list.
std::vector<DiagnosticsPresenter::Span> DiagnosticsPresenter::spansFor(const std::vector<Diagnostic> &diagnostics, std::u16string_view text)
{
    std::vector<Span> spans;
    const size_t count = std::min(diagnostics.size(), maxSpans);
    spans.reserve(count);
    for (size_t i = 0; i < count; ++i) spans.push_back({rangeIn(diagnostics[i], text), fixRangeIn(diagnostics[i], text), diagnostics[i]});
    return spans;
}

// Gathers all line numbers first, so that one pass over the storage finds every line start instead
// of a search per diagnostic.
std::vector<DiagnosticsPresenter::Span> DiagnosticsPresenter::spansFor(const std::vector<Diagnostic> &diagnostics,
                                                                       const wordloom::TextStorage &storage)
{
    const size_t count = std::min(diagnostics.size(), maxSpans);
    std::vector<int64_t> lines;
    for (size_t i = 0; i < count; ++i) {
        const Diagnostic &diagnostic = diagnostics[i];
        lines.push_back(diagnostic.line);
        if (diagnostic.endLine) lines.push_back(*diagnostic.endLine);
        // Only a fix given by line and column needs line starts; one given as a UTF-16 range is
        // checked against the length alone.
        if (diagnostic.fix)
            if (const auto *position = std::get_if<Diagnostic::Fix::Position>(&diagnostic.fix->location)) {
                lines.push_back(position->startLine);
                lines.push_back(position->endLine);
            }
    }
    const StorageText text(storage, std::move(lines));
    std::vector<Span> spans;
    spans.reserve(count);
    for (size_t i = 0; i < count; ++i)
        spans.push_back({rangeInText(diagnostics[i], text), fixRangeInText(diagnostics[i], text), diagnostics[i]});
    return spans;
}

// Compares UTF-16 units with UTF-8 bytes chunk by chunk, without building either text in the
// other's encoding. `byte` is the place reached in the UTF-8 text; a chunk may end in the middle
// of a surrogate pair, and `low` carries the expected half into the next one.
bool DiagnosticsPresenter::holdsText(const wordloom::TextStorage &storage, std::string_view utf8)
{
    const wordloom::TextOffset length = storage.length();
    size_t byte = 0;
    char16_t low = 0; // the second unit of a pair still to match
    for (wordloom::TextOffset offset = 0; offset < length;) {
        const wordloom::UnitRun run = storage.contiguousChunk(offset);
        if (run.empty()) return false;
        size_t i = 0;
        // Bytes can be compared directly only when no half of a pair is open; otherwise the loop
        // below checks the next unit against `low` first.
        if (!run.narrow.empty() && !low) {
            // ASCII or accented text read in place: the bytes themselves.
            if (utf8.substr(byte, run.narrow.size()) != run.narrow) return false;
            byte += run.narrow.size();
            // Marks the whole run as matched, so the unit loop below is skipped.
            i = run.size();
        }
        for (; i < run.size(); ++i) {
            const char16_t unit = run[i];
            if (low) {
                if (unit != low) return false;
                low = 0;
                continue;
            }
            // The storage goes on after the UTF-8 text has ended, so the two differ.
            if (byte >= utf8.size()) return false;
            size_t used = 0;
            const char32_t point = utf8CodePointAt(utf8, byte, used);
            byte += used;
            // A code point above U+FFFF takes two units. For U+1F600 the remainder is 0xF600,
            // which gives 0xD83D now and 0xDE00 as the `low` to expect next.
            if (point >= 0x10000) {
                if (unit != char16_t(0xD800 + ((point - 0x10000) >> 10))) return false;
                low = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
            } else if (unit != char16_t(point)) {
                return false;
            }
        }
        offset += wordloom::TextOffset(run.size());
    }
    // Both must end together: an open pair or bytes left over mean that the texts differ.
    return !low && byte == utf8.size();
}

// Moves spans past the edit and drops those it touches. Replacing 3 units at 2 with 1 gives a
// delta of -2 and an edit end of 5, so a span at 10 moves to 8, one ending at 2 stays, and one
// covering 1 to 4 goes.
void DiagnosticsPresenter::shift(std::vector<Span> &spans, int64_t location, int64_t replacedLength, int64_t insertedLength)
{
    const int64_t delta = insertedLength - replacedLength;
    const int64_t editEnd = location + replacedLength;
    std::vector<Span> kept;
    kept.reserve(spans.size());
    for (Span &span : spans) {
        // Text inserted right at a span's start pushes the span on, and text inserted at its end
        // leaves it as it is; only an insertion strictly inside removes it.
        if (span.range.location >= editEnd) {
            span.range.location += delta;
        } else if (span.range.end() > location) {
            continue;
        }
        // The fix range is judged on its own, as it may lie elsewhere. An edit inside it takes
        // away the fix but keeps the diagnostic.
        if (span.fixRange) {
            if (span.fixRange->location >= editEnd) span.fixRange->location += delta;
            else if (span.fixRange->end() > location) span.fixRange.reset();
        }
        kept.push_back(std::move(span));
    }
    spans = std::move(kept);
}

std::optional<std::vector<DiagnosticsPresenter::ReplacementEdit>>
DiagnosticsPresenter::codeActionEdits(const LSPCodeAction &action, const std::string &documentPath, std::u16string_view text)
{
    // Turns an action into replacements for this one document, or gives none if any part cannot be
    // applied; an action is never applied in part.
    if (action.edits.empty()) return std::nullopt;
    const std::string document = canonicalPath(documentPath);
    const int64_t length = int64_t(text.size());
    std::vector<ReplacementEdit> edits;
    for (const LSPCodeAction::FileEdit &file : action.edits) {
        // One edit for another file refuses the whole action.
        if (canonicalPath(file.url) != document) return std::nullopt;
        for (const LSPCodeAction::TextEdit &edit : file.edits) {
            // The server counts lines from 0 and lineStartOffset() from 1, hence the + 1. A line
            // past the last counts from the end of the text, so the position after the final line
            // is still valid with character 0. Negative characters are read as 0.
            const int64_t start = lineStartOffset(text, edit.startLine + 1).value_or(length) + std::max<int64_t>(edit.startCharacter, 0);
            const int64_t end = lineStartOffset(text, edit.endLine + 1).value_or(length) + std::max<int64_t>(edit.endCharacter, 0);
            // Only `end` is checked against the length, because a start beyond it would also lie
            // beyond `end`.
            if (end < start || end > length) return std::nullopt;
            edits.push_back({wordloom::TextRange::fromBounds(start, end), toUtf16(edit.newText)});
        }
    }
    if (edits.empty()) return std::nullopt;
    // Last first; of equal starts the later edit goes first, so that
    // inserts at one place keep the server's order.
    std::vector<size_t> order(edits.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Going from the end of the text, a replacement does not move the places still to be changed.
    // For inserts A and B at one offset, B comes first and A then lands before it, which reads AB.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (edits[a].range.location != edits[b].range.location) return edits[a].range.location > edits[b].range.location;
        return a > b;
    });
    std::vector<ReplacementEdit> sorted;
    for (size_t index : order) sorted.push_back(edits[index]);
    // Neighbours may touch but not overlap: a replacement from 8 fits with one of 5 to 8, while
    // one of 5 to 9 refuses the action.
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
        if (sorted[i].range.location < sorted[i + 1].range.end()) return std::nullopt;
    return sorted;
}

// --- Drawing ---

void DiagnosticsPresenter::refresh(bool force)
{
    // Leaves lastDiagnosticIDs as it is, so a call after the swap still sees the change.
    if (swapPending) return;
    auto pane = m_pane.lock();
    std::shared_ptr<EditorTab> tab = pane ? pane->activeTab() : nullptr;
    const std::optional<DocumentDiagnostics> *results = tab ? &tab->diagnostics() : nullptr;
    std::vector<Uuid> ids;
    // No tab, no results and an empty result list all give an empty id list, and so count as the
    // same state.
    if (results && *results)
        for (const Diagnostic &diagnostic : (*results)->results) ids.push_back(diagnostic.id);
    if (!force && ids == lastDiagnosticIDs) return;
    // Noted before the text is compared. If the texts differ, the same results are mapped again
    // only by a call with `force`.
    lastDiagnosticIDs = ids;
    diagnosticSpans.clear();
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (results && *results && !(*results)->results.empty() && view && view->textStorage()) {
        // Results for another version of the text would mark the wrong
        // places. Both texts are read in place: a refresh copies neither.
        const wordloom::TextStorage &storage = *view->textStorage();
        // If the text differs, the spans stay empty and update() below removes the old drawing.
        if (holdsText(storage, (*results)->textValue())) diagnosticSpans = spansFor((*results)->results, storage);
    }
    update();
}

void DiagnosticsPresenter::update()
{
    // A card on display may describe spans that are about to change.
    dismissHover();
    auto owner = editor();
    const bool dark = owner ? owner->diagnosticsDark() : true;
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (owner) {
        std::vector<DiagnosticsEditor::OverviewMark> marks;
        wordloom::TextLayoutManager *layout = view ? view->layoutManager() : nullptr;
        if (layout) {
            // At least 1, so that the division below is defined for a layout without lines.
            const double lines = double(std::max<int64_t>(layout->lineCount(), 1));
            for (const Span &span : diagnosticSpans) {
                const auto line = layout->textLineForOffset(span.range.location);
                if (!line) continue;
                // The mark's place is a fraction of the document's height in lines: index 50 of
                // 200 lines gives 0.25.
                marks.push_back({double(line->index) / lines, span.diagnostic.severity == Diagnostic::Severity::Error
                                                                  ? DiagnosticsEditor::MarkSeverity::error
                                                                  : DiagnosticsEditor::MarkSeverity::warning});
            }
        }
        // Also called with an empty list, which takes the former marks away.
        owner->setDiagnosticMarks(marks, dark);
    }
    if (!view || !view->emphasisManager()) return;
    wordloom::EmphasisManager &emphases = *view->emphasisManager();
    if (diagnosticSpans.empty()) {
        // The flag spares the emphasis manager a removal when nothing of ours is on display.
        if (diagnosticEmphasesShown) emphases.removeEmphases("diagnostics");
        diagnosticEmphasesShown = false;
        return;
    }
    diagnosticEmphasesShown = true;
    std::vector<wordloom::Emphasis> list;
    for (const Span &span : diagnosticSpans) {
        // An empty range has nothing to underline, but it keeps its overview mark and can still be
        // hovered.
        if (span.range.length <= 0) continue;
        wordloom::Emphasis emphasis;
        emphasis.range = span.range;
        // The deprecated tag goes before severity: such code is struck through in grey, even for
        // an error.
        if (span.diagnostic.tags.count(Diagnostic::Tag::Deprecated)) {
            QColor grey = dark ? QColor::fromRgbF(1, 1, 1, 0.65f) : QColor::fromRgbF(0, 0, 0, 0.55f);
            emphasis.style = wordloom::EmphasisStyle::strikethrough(grey);
        } else {
            emphasis.style = wordloom::EmphasisStyle::squiggle(severityColor(span.diagnostic.severity, dark));
        }
        list.push_back(emphasis);
    }
    // The old group is removed first, since adding alone would draw the new emphases on top of it.
    emphases.removeEmphases("diagnostics");
    emphases.addEmphases(list, "diagnostics");
}

// Keeps the spans in step with the text between two lint runs. It only moves the data; it does not
// redraw.
void DiagnosticsPresenter::shiftSpans(int64_t location, int64_t replacedLength, int64_t insertedLength)
{
    clearMemos();
    shift(diagnosticSpans, location, replacedLength, insertedLength);
}

void DiagnosticsPresenter::clearMemos()
{
    nginxDefinitions.reset();
    actionsMemo.reset();
}

// One clock times both the server request and the card, which lets a test clock drive the whole
// hover.
void DiagnosticsPresenter::setClock(Clock *clock)
{
    m_clock = clock;
    diagnosticHover.clock = clock;
}

// Forgets what the pointer was on, but does not touch the card; dismissHover() and hideHover()
// decide that. hoverActionRequests is kept, so an action request still under way is not sent
// twice.
void DiagnosticsPresenter::resetHover()
{
    if (hoverRequest) hoverRequest->cancel();
    hoverRequest.reset();
    hoverWord.reset();
    hoverInfo.reset();
    lastHover.reset();
    hoverDefinitionsShown = 0;
    hoverActions.clear();
    hoverDependency.reset();
}

// Closes the card at once, for when the text or the spans change or the user acts on the card.
void DiagnosticsPresenter::dismissHover()
{
    resetHover();
    clearMemos();
    diagnosticHover.close();
}

// For a pointer that has left: an open card gets its close delay, so the pointer can still travel
// onto it, and a card that has not opened yet is dropped.
void DiagnosticsPresenter::hideHover()
{
    resetHover();
    diagnosticHover.cancelPending();
    diagnosticHover.scheduleClose();
}

// Gives the rectangle of the range that holds the point, so a range over several lines anchors its
// card at the line under the pointer.
std::optional<QRectF> DiagnosticsPresenter::anchorFor(wordloom::TextRange range, QPointF point) const
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !view->layoutManager()) return std::nullopt;
    // The margin of 2 on each side keeps very thin rectangles within reach and forgives a slight
    // miss.
    for (const QRectF &rect : view->layoutManager()->rectsFor(range))
        if (rect.adjusted(-2, -2, 2, 2).contains(point)) return rect;
    return std::nullopt;
}

// The identifier around `offset`, in the same offsets as `text`. The offset must be on one of its
// units: in "foo(", offsets 0 to 2 give the range 0 to 3, and offset 3 gives none.
std::optional<wordloom::TextRange> DiagnosticsPresenter::hoverWordAt(std::u16string_view text, int64_t offset)
{
    if (offset < 0 || offset >= int64_t(text.size()) || !Diagnostic::isIdentifierUnit(text[size_t(offset)])) return std::nullopt;
    int64_t start = offset, end = offset;
    while (start > 0 && Diagnostic::isIdentifierUnit(text[size_t(start - 1)])) --start;
    while (end < int64_t(text.size()) && Diagnostic::isIdentifierUnit(text[size_t(end)])) ++end;
    return wordloom::TextRange::fromBounds(start, end);
}

// Runs on every pointer move. Diagnostics come first and may be joined by the server's text for
// the word; without one, the directive, nginx, workflow and dependency hovers are tried, and last
// the word alone. Each path ends in showHover() or hideHover().
void DiagnosticsPresenter::pointerMoved(std::optional<QPointF> documentPoint)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    // A pressed button means a click or a drag, during which a card would be in the way. The test
    // for an application instance lets this run without a GUI.
    const bool pressed = QGuiApplication::instance() && QGuiApplication::mouseButtons() != Qt::NoButton;
    if (!documentPoint || pressed || !view || !view->layoutManager() || !view->textStorage()) {
        hideHover();
        return;
    }
    const auto offset = view->layoutManager()->textOffsetAtPoint(*documentPoint);
    if (!offset) {
        hideHover();
        return;
    }
    std::vector<const Span *> hits;
    // Both ends count, so a span of 10 to 14 is also hit at offset 14, and an empty span can be
    // hit at all.
    for (const Span &span : diagnosticSpans)
        if (span.range.location <= *offset && *offset <= span.range.end()) hits.push_back(&span);
    std::optional<QRectF> diagnosticAnchor;
    // Only the first hit is tested against the point, and it places the card for all of them. If
    // the point is outside its rectangles, the diagnostics are passed over.
    if (!hits.empty()) diagnosticAnchor = anchorFor(hits.front()->range, *documentPoint);

    // The server's word, whatever else the pointer is on.
    std::optional<std::pair<wordloom::TextRange, QRectF>> word;
    const auto url = documentURL();
    if (url && LSPServerKind::forURL(*url)) {
        // Only the word's surroundings are read: the pointer moves often.
        const wordloom::TextStorage &storage = *view->textStorage();
        const int64_t length = int64_t(storage.length());
        // Widened to the whole identifier, reading single units from the storage.
        int64_t start = *offset, end = *offset;
        while (start > 0 && Diagnostic::isIdentifierUnit(storage.characterAt(wordloom::TextOffset(start - 1)))) --start;
        while (end < length && Diagnostic::isIdentifierUnit(storage.characterAt(wordloom::TextOffset(end)))) ++end;
        // One unit past the word is included, so the unit under the pointer is there even when it
        // is no identifier. With the pointer on "(" after "foo", this reads "foo(" and
        // hoverWordAt() at 3 gives none.
        const std::u16string around = storage.substring(wordloom::TextRange::fromBounds(start, std::min(end + 1, length)));
        if (const auto range = hoverWordAt(around, *offset - start)) {
            // Moves the range from the offsets of `around` back to those of the document.
            const wordloom::TextRange found(range->location + start, range->length);
            if (const auto anchor = anchorFor(found, *documentPoint)) word = std::make_pair(found, *anchor);
        }
    }

    std::vector<DiagnosticHoverItem> items;
    if (diagnosticAnchor) {
        hoverDependency.reset();
        std::vector<Uuid> ids;
        for (const Span *hit : hits) ids.push_back(hit->diagnostic.id);
        std::vector<Uuid> shownIDs;
        if (lastHover)
            for (const DiagnosticHoverItem &item : lastHover->items) shownIDs.push_back(item.diagnostic.id);
        // The same diagnostics in the same order reuse the former items, which spares a
        // canIgnore() call per hit on each move.
        if (lastHover && !lastHover->items.empty() && shownIDs == ids) {
            items = lastHover->items;
        } else {
            for (const Span *hit : hits) items.push_back({hit->diagnostic, hit->fixRange.has_value(), canIgnore(hit->diagnostic), {}});
        }
    } else {
        // The other sources, in this order; the first that has something wins.
        std::optional<TextHover> text = directiveHover(*offset, *documentPoint);
        if (!text) text = nginxHover(*offset, *documentPoint);
        if (!text) text = workflowHover(*offset, *documentPoint);
        if (text) {
            hoverDependency.reset();
            // A request still waiting is cancelled, as this text takes the place of the server's.
            if (hoverRequest) hoverRequest->cancel();
            hoverRequest.reset();
            hoverInfo = std::move(text->markdown);
            hoverDefinitionsShown = 0;
            // An empty item list means a card without diagnostics.
            lastHover = LastHover{{}, text->range, text->anchor};
            showHover();
            return;
        }
        if (auto dependency = dependencyHover(*offset, *documentPoint)) {
            if (hoverRequest) hoverRequest->cancel();
            hoverRequest.reset();
            // The card then shows the dependency alone, without documentation left from an earlier
            // hover.
            hoverInfo.reset();
            hoverDefinitionsShown = 0;
            hoverDependency = std::move(dependency->details);
            lastHover = LastHover{{}, dependency->range, dependency->anchor};
            showHover();
            return;
        }
        hoverDependency.reset();
        if (!word) {
            hideHover();
            return;
        }
    }

    if (!word) {
        // The pointer went from a word to a place without one but still on a diagnostic, so the
        // documentation goes and the diagnostic stays.
        if (hoverWord) {
            hoverWord.reset();
            hoverInfo.reset();
            hoverDefinitionsShown = 0;
            if (hoverRequest) hoverRequest->cancel();
            hoverRequest.reset();
        }
    } else if (hoverWord != word->first) {
        // Reached only when the word changes. Moving within one word keeps its text and lets a
        // waiting request run on without restarting the delay.
        hoverWord = word->first;
        hoverInfo.reset();
        hoverDefinitionsShown = 0;
        scheduleHoverRequest(word->first);
    }

    if (diagnosticAnchor) {
        requestCodeActions(items);
        // Kept so that a later server answer can show the card again without another pointer move.
        lastHover = LastHover{items, hits.front()->range, *diagnosticAnchor};
    } else {
        lastHover = LastHover{{}, word->first, word->second};
    }
    showHover();
}

void DiagnosticsPresenter::showHover()
{
    auto owner = editor();
    if (!owner || !owner->diagnosticsTextView() || !lastHover) return;
    // A word alone has nothing to show until its answer arrives, which then calls this again.
    if (lastHover->items.empty() && !hoverInfo && !hoverDependency) return;
    std::vector<DiagnosticHoverItem> items = lastHover->items;
    // Actions are looked up at each showing and put into a copy, so answers that came in since the
    // last showing are picked up. lastHover itself holds none.
    for (DiagnosticHoverItem &item : items) {
        const auto found = hoverActions.find(item.diagnostic.id);
        item.actions = found == hoverActions.end() ? std::vector<LSPCodeAction>() : found->second;
    }
    diagnosticHover.show(std::move(items), hoverInfo, hoverDefinitionsShown, hoverDependency, lastHover->range, lastHover->anchor,
                         hoverCallbacks());
}

DiagnosticHoverController::Callbacks DiagnosticsPresenter::hoverCallbacks()
{
    std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
    // Runs the body only while the presenter lives, as a card's buttons may be pressed after it is
    // gone.
    const auto with = [alive](auto &&body) {
        auto strong = alive.lock();
        if (strong && *strong) body(**strong);
    };
    DiagnosticHoverController::Callbacks callbacks;
    callbacks.onFix = [with](const Diagnostic &diagnostic) { with([&](DiagnosticsPresenter &self) { self.applyFix(diagnostic); }); };
    callbacks.onIgnore = [with](const Diagnostic &diagnostic) {
        with([&](DiagnosticsPresenter &self) { self.applyIgnore(diagnostic); });
    };
    callbacks.onAction = [with](const LSPCodeAction &action) {
        with([&](DiagnosticsPresenter &self) {
            // The beep tells the user that the action could not be applied.
            if (!self.applyCodeAction(action) && self.services.beep) self.services.beep();
        });
    };
    callbacks.onRelated = [with](const Diagnostic::RelatedInfo &related) {
        with([&](DiagnosticsPresenter &self) { self.openRelated(related); });
    };
    return callbacks;
}

// Asks the server for the word's documentation after a short rest. Each call replaces the request
// still waiting, and none only cancels it.
void DiagnosticsPresenter::scheduleHoverRequest(std::optional<wordloom::TextRange> word)
{
    if (hoverRequest) hoverRequest->cancel();
    hoverRequest.reset();
    if (!word) return;
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    const auto line = view && view->layoutManager() ? view->layoutManager()->textLineForOffset(word->location) : std::nullopt;
    if (!url || !line) return;
    const int64_t lineIndex = int64_t(line->index);
    // Line and column both count from 0 here, the column in UTF-16 units: a word at 105 on a line
    // that starts at 100 has column 5.
    const int64_t column = word->location - line->range.location;
    const wordloom::TextRange requested = *word;
    std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
    hoverRequest = mainQueue().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(hoverRequestDelay)),
        [alive, url = *url, lineIndex, column, requested] {
            auto strong = alive.lock();
            if (!strong || !*strong || !(*strong)->services.requestHover) return;
            (*strong)->services.requestHover(url, lineIndex, column, [alive, requested](std::optional<std::string> text) {
                auto held = alive.lock();
                if (!held || !*held || !text) return;
                DiagnosticsPresenter &self = **held;
                // An answer for a word the pointer has left is dropped.
                if (self.hoverWord != requested) return;
                // The sorted text and the number of names to keep when folded belong together, so
                // they are stored before the card is shown.
                auto [sorted, shown] = HoverDoc::sortDefinitions(*text);
                self.hoverInfo = std::move(sorted);
                self.hoverDefinitionsShown = shown;
                self.showHover();
            });
        },
        m_clock);
}

// Asks for the quick fixes of each hovered diagnostic once. An id in hoverActions has its answer,
// even an empty one, and an id in hoverActionRequests is still waiting for it.
void DiagnosticsPresenter::requestCodeActions(const std::vector<DiagnosticHoverItem> &items)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    if (!url || !view || !view->textStorage() || !services.requestCodeActions) return;
    // Filled at the first diagnostic that needs it and then shared, since it copies and converts
    // the whole document.
    std::optional<std::string> text;
    for (const DiagnosticHoverItem &item : items) {
        const Diagnostic &diagnostic = item.diagnostic;
        const auto &kinds = LSPServerKind::all();
        const bool fromServer =
            std::any_of(kinds.begin(), kinds.end(), [&](const LSPServerKind &kind) { return kind.sourceLabel == diagnostic.source; });
        // Diagnostics that neither carry actions nor come from a known language server have
        // nothing to ask for.
        if (diagnostic.codeActions.empty() && !fromServer) continue;
        if (hoverActions.count(diagnostic.id) || hoverActionRequests.count(diagnostic.id)) continue;
        // Noted before the call, so that pointer moves in the meantime do not send it again.
        hoverActionRequests.insert(diagnostic.id);
        if (!text) text = utf8FromUtf16(view->textStorage()->string());
        std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
        const Uuid id = diagnostic.id;
        services.requestCodeActions(*url, *text, diagnostic, [alive, id](std::vector<LSPCodeAction> actions) {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            DiagnosticsPresenter &self = **strong;
            self.hoverActionRequests.erase(id);
            const bool any = !actions.empty();
            self.hoverActions[id] = std::move(actions);
            // An empty answer changes nothing on the card, so it is stored without showing the
            // card again.
            if (any && self.lastHover) self.showHover();
        });
    }
}

void DiagnosticsPresenter::openRelated(const Diagnostic::RelatedInfo &related)
{
    dismissHover();
    if (!services.openLocation) return;
    services.openLocation({related.path, std::max<int64_t>(related.line, 1), std::max<int64_t>(related.column - 1, 0), 0});
}

// --- Edits ---

std::optional<std::string> DiagnosticsPresenter::documentURL() const
{
    auto pane = m_pane.lock();
    return pane ? pane->openedURL() : std::nullopt;
}

// Looks for the id first, then for equal content, because a fresh run may give the same finding a
// new id. The pointer leads into diagnosticSpans and is good only until that list changes.
const DiagnosticsPresenter::Span *DiagnosticsPresenter::spanOf(const Diagnostic &diagnostic) const
{
    const auto byID = std::find_if(diagnosticSpans.begin(), diagnosticSpans.end(),
                                   [&](const Span &candidate) { return candidate.diagnostic.id == diagnostic.id; });
    if (byID != diagnosticSpans.end()) return &*byID;
    const auto same = std::find_if(diagnosticSpans.begin(), diagnosticSpans.end(), [&](const Span &candidate) {
        const Diagnostic &other = candidate.diagnostic;
        return other.source == diagnostic.source && other.ruleId == diagnostic.ruleId && other.line == diagnostic.line &&
               other.column == diagnostic.column && other.endLine == diagnostic.endLine && other.endColumn == diagnostic.endColumn &&
               other.message == diagnostic.message && other.fix == diagnostic.fix;
    });
    return same != diagnosticSpans.end() ? &*same : nullptr;
}

// True only if the fix still has a range; shift() clears it when an edit touches that place.
bool DiagnosticsPresenter::canApplyFix(const Diagnostic &diagnostic) const
{
    const Span *span = spanOf(diagnostic);
    return span && span->fixRange;
}

// Makes the edits one undo step under the given name. The ranges must all refer to the text before
// the first edit and must not overlap.
void DiagnosticsPresenter::applyEdits(const std::vector<ReplacementEdit> &edits, const std::u16string &undoName)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view) return;
    wordloom::WLUndoManager *undo = view->undoManager();
    if (undo) {
        undo->setPendingActionName(undoName);
        // Broken before and after, so the step merges neither with typing before it nor with
        // typing after it.
        undo->breakCoalescing();
    }
    std::vector<wordloom::TextView::Edit> list;
    for (const ReplacementEdit &edit : edits) list.push_back({edit.range, edit.text});
    view->replaceCharacters(list, false, false);
    if (undo) undo->breakCoalescing();
    owner->requestSyncRecolor();
}

bool DiagnosticsPresenter::applyFix(const Diagnostic &diagnostic)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !diagnostic.fix) return false;
    const Span *span = spanOf(diagnostic);
    // The range is checked against the text's present length, as the spans may come from an
    // earlier state.
    if (!span || !span->fixRange || span->fixRange->end() > view->textStorage()->length()) return false;
    // Copied, because `span` points into a list that the edit below may change.
    const wordloom::TextRange range = *span->fixRange;
    dismissHover();
    // With a rule id of "semi" the undo step is called "Fix semi"; without a rule it is just
    // "Fix".
    const std::u16string name = diagnostic.ruleId ? u"Fix " + toUtf16(*diagnostic.ruleId) : std::u16string(u"Fix");
    applyEdits({{range, toUtf16(diagnostic.fix->text)}}, name);
    scheduleRelint();
    return true;
}

// canIgnore and applyIgnore: DiagnosticsPresenterIgnore.cpp.

bool DiagnosticsPresenter::applyCodeAction(const LSPCodeAction &action)
{
    // True means the action was applied or, for one with a command, handed to the server; false
    // means nothing was done, and the caller beeps.
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    if (!view || !url || !view->textStorage()) return false;
    if (action.command) {
        // The server runs the command and sends its edits back, which reach
        // this document through the window; the action's own edits go first.
        if (!services.runCodeAction) return false;
        dismissHover();
        std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
        services.runCodeAction(*url, action, [alive](bool applied) {
            auto strong = alive.lock();
            // A new run makes sense only after the command took effect, so it waits for the
            // answer.
            if (applied && strong && *strong) (*strong)->scheduleRelint();
        });
        return true;
    }
    // Worked out before the card is dismissed, so a refused action leaves it open.
    const auto edits = codeActionEdits(action, *url, view->textStorage()->string());
    if (!edits) return false;
    dismissHover();
    applyEdits(*edits, toUtf16(action.title));
    scheduleRelint();
    return true;
}

// Runs on a later turn of the main queue, after the edit that asked for it has finished. The
// service goes first if set; otherwise the workspace does the work.
void DiagnosticsPresenter::scheduleRelint()
{
    std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
    mainQueue().async([alive] {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        DiagnosticsPresenter &self = **strong;
        if (self.services.refreshActiveDiagnostics) {
            self.services.refreshActiveDiagnostics();
            return;
        }
        if (auto model = self.m_model.lock()) model->refreshActiveDiagnostics();
    });
}

// --- Definitions ---

void DiagnosticsPresenter::goToDefinition(int64_t offset)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    const auto line = view && view->layoutManager() ? view->layoutManager()->textLineForOffset(offset) : std::nullopt;
    // Without a file, a line or a service there is nothing to ask, and the beep answers the
    // command.
    if (!url || !line || !services.requestDefinition) {
        if (services.beep) services.beep();
        return;
    }
    dismissHover();
    std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
    // The line index and the column count from 0, the column from the start of the line.
    services.requestDefinition(*url, int64_t(line->index), offset - line->range.location, [alive](std::vector<Services::Location> locations) {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        DiagnosticsPresenter &self = **strong;
        if (locations.empty()) {
            if (self.services.beep) self.services.beep();
            return;
        }
        // With several definitions, the first one is opened.
        Services::Location target = locations.front();
        target.column = std::max<int64_t>(target.column - 1, 0);
        if (self.services.openLocation) self.services.openLocation(target);
    });
}

// True means that there was a caret to start from, not that a definition was found;
// goToDefinition() reports that later by itself.
bool DiagnosticsPresenter::goToDefinitionAtCaret()
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !view->selectionManager()) return false;
    const std::vector<wordloom::TextRange> ranges = view->selectionManager()->selectedRanges();
    if (ranges.empty()) return false;
    // With several carets or a selection, the start of the first range counts.
    goToDefinition(ranges.front().location);
    return true;
}

} // namespace tamb
