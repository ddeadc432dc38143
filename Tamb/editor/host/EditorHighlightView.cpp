#include "editor/host/EditorHighlightView.h"

#include "editor/host/StorageColors.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace tamb::editor {

namespace {

constexpr int kRegularWeight = 400;
constexpr int kBoldWeight = 700;
// From this weight on a face counts as bold.
constexpr int kBoldFrom = 600;

// A run's font as the highlighter reads it: the base fills what the run
// leaves open, and the weight is always explicit.
preview::TextFont highlighterFont(const wordloom::TextFont &font, const wordloom::BaseTextAttributes &base)
{
    return preview::TextFont{font.family.empty() ? base.fontFamily : font.family, font.pointSize > 0 ? font.pointSize : base.pointSize,
                             font.weight > 0 ? font.weight : (font.bold ? kBoldWeight : kRegularWeight), font.italic};
}

// The engine keeps regular and bold as the bold flag and only the other
// weights as numbers, so the two round-trip unchanged.
wordloom::TextFont engineFont(const preview::TextFont &font)
{
    wordloom::TextFont result;
    result.family = font.family;
    result.pointSize = font.pointSize;
    result.bold = font.weight >= kBoldFrom;
    result.italic = font.italic;
    result.weight = (font.weight == kRegularWeight || font.weight == kBoldWeight) ? 0 : font.weight;
    return result;
}

} // namespace

TextStorageSource::TextStorageSource(const wordloom::TextStorage *storage) : m_storage(storage) {}

int64_t TextStorageSource::length() const
{
    const wordloom::TextStorage *storage = m_storage.get();
    return storage ? storage->length() : 0;
}

void TextStorageSource::copyCharacters(TextRange range, char16_t *out) const
{
    if (const wordloom::TextStorage *storage = m_storage.get()) storage->copyCharacters(engineRange(range), out);
}

namespace {
std::atomic<std::size_t> snapshotsMade{0};
} // namespace

SnapshotTextSource::SnapshotTextSource(wordloom::TextSnapshot snapshot) : m_snapshot(std::move(snapshot))
{
    ++snapshotsMade;
    m_starts.reserve(m_snapshot.runs().size());
    int64_t at = 0;
    for (const wordloom::UnitRun &run : m_snapshot.runs()) {
        m_starts.push_back(at);
        at += int64_t(run.size());
    }
}

namespace {
std::atomic<std::size_t> snapshotUnitsOnMain{0};
std::atomic<std::size_t> snapshotUnitsOffMain{0};
} // namespace

int64_t SnapshotTextSource::length() const { return int64_t(m_snapshot.length()); }

std::size_t SnapshotTextSource::unitsReadOnMainThread() { return snapshotUnitsOnMain.load(); }
std::size_t SnapshotTextSource::unitsReadOffMainThread() { return snapshotUnitsOffMain.load(); }
std::size_t SnapshotTextSource::snapshotsTaken() { return snapshotsMade.load(); }

void SnapshotTextSource::copyCharacters(TextRange range, char16_t *out) const
{
    if (range.length > 0) (isMainThread() ? snapshotUnitsOnMain : snapshotUnitsOffMain) += std::size_t(range.length);
    const std::vector<wordloom::UnitRun> &runs = m_snapshot.runs();
    int64_t at = range.location;
    int64_t left = range.length;
    // The run holding `at`: the last one starting at or before it.
    std::size_t index = std::size_t(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin());
    if (index == 0) return;
    --index;
    for (; left > 0 && index < runs.size(); ++index) {
        const wordloom::UnitRun &run = runs[index];
        const std::size_t from = std::size_t(at - m_starts[index]);
        const std::size_t take = std::min<std::size_t>(run.size() - from, std::size_t(left));
        run.copyUnits(from, take, out);
        out += take;
        at += int64_t(take);
        left -= int64_t(take);
    }
}

EditorHighlightView::EditorHighlightView(wordloom::TextStorage &storage, wordloom::TextLayoutManager &layoutManager)
    : m_storage(&storage), m_layoutManager(&layoutManager), m_source(&storage)
{
}

void EditorHighlightView::setTextStorage(wordloom::TextStorage &storage)
{
    m_storage.reset(&storage);
    m_source.setStorage(&storage);
}

std::shared_ptr<const syntax::TextSource> EditorHighlightView::textSnapshot() const
{
    const wordloom::TextStorage *storage = m_storage.get();
    return std::make_shared<const SnapshotTextSource>(storage ? storage->snapshot() : wordloom::TextSnapshot());
}

std::optional<syntax::HighlightView::TextStamp> EditorHighlightView::textStamp() const
{
    const wordloom::TextStorage *storage = m_storage.get();
    if (!storage || storage->isEditing()) return std::nullopt;
    return TextStamp{storage, storage->revision()};
}

std::optional<TextRange> EditorHighlightView::visibleTextRange() const
{
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    wordloom::TextLayoutManagerDelegate *delegate = manager ? manager->delegate() : nullptr;
    if (!delegate || !m_storage) return std::nullopt;
    const QRectF visible = delegate->visibleRect();
    const wordloom::LineStorage &lines = manager->lineStorage();
    const double top = std::max(visible.top(), 0.0);
    const double bottom = std::min(visible.bottom(), std::max(lines.height(), manager->estimateLineHeight()));
    const auto first = manager->determineVisiblePosition(lines.getLineAtPosition(top));
    const auto last = manager->determineVisiblePosition(lines.getLineAtPosition(bottom));
    if (!first || !last) return std::nullopt;
    return tambRange(wordloom::TextRange::fromBounds(first->position.range.location, last->position.range.end()));
}

std::optional<int64_t> EditorHighlightView::offsetAtVisibleMiddle() const
{
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    wordloom::TextLayoutManagerDelegate *delegate = manager ? manager->delegate() : nullptr;
    if (!delegate) return std::nullopt;
    const QRectF visible = delegate->visibleRect();
    return manager->textOffsetAtPoint(QPointF(visible.left(), visible.center().y()));
}

std::optional<syntax::HighlightView::Viewport> EditorHighlightView::viewport() const
{
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    wordloom::TextLayoutManagerDelegate *delegate = manager ? manager->delegate() : nullptr;
    if (!delegate) return std::nullopt;
    const QRectF visible = delegate->visibleRect();
    return Viewport{visible.top(), visible.height()};
}

bool EditorHighlightView::wrapsLines() const
{
    // Without a layout manager the viewport check cannot tell a sideways
    // scroll from a resize, so it treats every change as one that matters.
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    return !manager || manager->wrapLines();
}

bool EditorHighlightView::hasTextStorage() const
{
    return m_storage.get() != nullptr;
}

void EditorHighlightView::beginEditing()
{
    if (wordloom::TextStorage *storage = m_storage.get()) storage->beginEditing();
}

void EditorHighlightView::endEditing()
{
    if (wordloom::TextStorage *storage = m_storage.get()) storage->endEditing();
}

std::vector<std::optional<RGBColor>> EditorHighlightView::foregroundColors(TextRange range) const
{
    std::vector<std::optional<RGBColor>> colors(static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0)));
    const wordloom::TextStorage *storage = m_storage.get();
    if (!storage || colors.empty()) return colors;
    storage->enumerateAttributes(engineRange(range), [&](wordloom::TextRange run, const wordloom::TextAttributes &attributes) {
        if (!attributes.foreground) return;
        const RGBColor color = colorFromStorage(*attributes.foreground);
        const int64_t start = std::max<int64_t>(run.location, range.location) - range.location;
        const int64_t end = std::min<int64_t>(run.end(), range.end()) - range.location;
        for (int64_t i = start; i < end; ++i) colors[static_cast<size_t>(i)] = color;
    });
    return colors;
}

void EditorHighlightView::setForegroundColor(TextRange range, const RGBColor &color)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    // A blended colour does not survive the storage's 8 bits a channel, so
    // it never reads back equal: the storage's own value decides whether
    // this is a change, and an unchanged run is no edit.
    const wordloom::Rgba stored = storageColor(color);
    bool same = true;
    int64_t covered = 0;
    storage->enumerateAttributes(engineRange(range), [&](wordloom::TextRange run, const wordloom::TextAttributes &attributes) {
        covered += run.length;
        same = same && attributes.foreground == stored;
    });
    if (same && covered == range.length) return;
    storage->setForegroundColor(engineRange(range), stored);
}

void EditorHighlightView::setTextColor(const RGBColor &color)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    wordloom::BaseTextAttributes base = storage->baseAttributes();
    base.foreground = storageColor(color);
    storage->setBaseAttributes(base); // a no-op when the colour is already the base
}

std::optional<preview::TextFont> EditorHighlightView::font() const
{
    const wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return std::nullopt;
    const wordloom::BaseTextAttributes &base = storage->baseAttributes();
    return preview::TextFont{base.fontFamily, base.pointSize, kRegularWeight, false};
}

std::optional<preview::TextFont> EditorHighlightView::fontFace(const std::string &family, double pointSize,
                                                               preview::MarkdownEmphasis traits) const
{
    // A generic name ("monospace") has no faces of its own, whatever the
    // font database makes up for it (a regular and a slanted face it would
    // fake): the faces are those of the family it stands for.
    QString name = QString::fromStdString(family);
    static const std::pair<QString, QFont::StyleHint> generic[] = {
        {QStringLiteral("monospace"), QFont::Monospace}, {QStringLiteral("sans-serif"), QFont::SansSerif}, {QStringLiteral("serif"), QFont::Serif}};
    for (const auto &[genericName, hint] : generic)
        if (name.compare(genericName, Qt::CaseInsensitive) == 0) {
            QFont requested(name);
            requested.setStyleHint(hint);
            name = QFontInfo(requested).family();
        }
    const QStringList styles = QFontDatabase::styles(name);
    const bool wantItalic = (traits & preview::kEmphasisItalic) != 0;
    const bool wantBold = (traits & preview::kEmphasisBold) != 0;
    std::optional<int> best;
    for (const QString &style : styles) {
        // An oblique face is the family's slanted face as much as an
        // italic one is.
        const bool slanted = QFontDatabase::font(name, style, 12).style() != QFont::StyleNormal;
        if (slanted != wantItalic) continue;
        const int weight = QFontDatabase::weight(name, style);
        if ((weight >= kBoldFrom) != wantBold) continue;
        const int target = wantBold ? kBoldWeight : kRegularWeight;
        if (!best || std::abs(weight - target) < std::abs(*best - target)) best = weight;
    }
    if (!best) return std::nullopt;
    // Regular and bold faces are named by their trait, so that a family
    // whose bold is 600 still reads as the bold of any font of it.
    return preview::TextFont{family, pointSize, wantBold ? kBoldWeight : kRegularWeight, wantItalic};
}

std::vector<std::optional<preview::TextFont>> EditorHighlightView::fonts(TextRange range) const
{
    std::vector<std::optional<preview::TextFont>> fonts(static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0)));
    const wordloom::TextStorage *storage = m_storage.get();
    if (!storage || fonts.empty()) return fonts;
    // Text without a font of its own is set in the base font, and reads so:
    // writing the base font over it changes nothing.
    const wordloom::BaseTextAttributes &base = storage->baseAttributes();
    const int64_t inText = std::clamp<int64_t>(storage->length() - range.location, 0, range.length);
    std::fill(fonts.begin(), fonts.begin() + inText, highlighterFont(wordloom::TextFont{}, base));
    storage->enumerateAttributes(engineRange(range), [&](wordloom::TextRange run, const wordloom::TextAttributes &attributes) {
        if (!attributes.font) return;
        const preview::TextFont font = highlighterFont(*attributes.font, base);
        const int64_t start = std::max<int64_t>(run.location, range.location) - range.location;
        const int64_t end = std::min<int64_t>(run.end(), range.end()) - range.location;
        for (int64_t i = start; i < end; ++i) fonts[static_cast<size_t>(i)] = font;
    });
    return fonts;
}

void EditorHighlightView::setFont(TextRange range, const preview::TextFont &font)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    // The base's family and size are left open in the run, so that a change
    // of the editor font reaches emphasised text at once; a font that is
    // the base in every respect is no font of its own.
    const wordloom::BaseTextAttributes &base = storage->baseAttributes();
    wordloom::TextFont stored = engineFont(font);
    if (stored.family == base.fontFamily) stored.family.clear();
    if (stored.pointSize == base.pointSize) stored.pointSize = 0;
    storage->setFont(engineRange(range), stored == wordloom::TextFont{} ? std::nullopt : std::optional<wordloom::TextFont>(stored));
}

void EditorHighlightView::invalidateLayout(TextRange range)
{
    if (wordloom::TextLayoutManager *manager = m_layoutManager.get()) manager->invalidateLayoutForRange(engineRange(range));
}

void EditorHighlightView::setNeedsDisplay()
{
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    if (!manager) return;
    if (wordloom::TextLayoutView *view = manager->layoutView()) view->setNeedsDisplay();
}

void EditorHighlightView::setNeedsDisplay(TextRange range)
{
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    if (!manager) return;
    auto *view = dynamic_cast<wordloom::TextView *>(manager->layoutView());
    const wordloom::TextRange lines = engineRange(range);
    const auto first = manager->textLineForOffset(lines.location);
    const auto last = manager->textLineForOffset(lines.end());
    if (!view || !first || !last) {
        setNeedsDisplay();
        return;
    }
    const double top = std::min(first->yPos, last->yPos);
    const double bottom = std::max(first->yPos + first->height, last->yPos + last->height);
    view->setNeedsDisplayInRect(QRectF(0, top, std::max(view->documentSize().width(), view->visibleRect().right()), bottom - top));
}

} // namespace tamb::editor
