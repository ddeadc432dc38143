#include "editor/host/EditorHighlightView.h"

#include "editor/host/StorageColors.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>

namespace tamb::editor {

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

EditorHighlightView::EditorHighlightView(wordloom::TextStorage &storage, wordloom::TextLayoutManager &layoutManager)
    : m_storage(&storage), m_layoutManager(&layoutManager), m_source(&storage)
{
}

void EditorHighlightView::setTextStorage(wordloom::TextStorage &storage)
{
    m_storage.reset(&storage);
    m_source.setStorage(&storage);
}

std::u16string EditorHighlightView::textSnapshot() const
{
    const wordloom::TextStorage *storage = m_storage.get();
    return storage ? storage->string() : std::u16string();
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
    if (wordloom::TextStorage *storage = m_storage.get()) storage->setForegroundColor(engineRange(range), storageColor(color));
}

void EditorHighlightView::setTextColor(const RGBColor &color)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    wordloom::BaseTextAttributes base = storage->baseAttributes();
    base.foreground = storageColor(color);
    storage->setBaseAttributes(base); // a no-op when the colour is already the base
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

} // namespace tamb::editor
