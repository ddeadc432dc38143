// The transcript canvas: the mouse, the keyboard, drags out, the context
// menu and the wheel.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/VisibleEscapes.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"

#include "foundation/view/PlainText.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/chatview/StatusGlyph.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "look/palette/EditorPalette.h"
#include "git/view/CommitHover.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "foundation/Clock.h"

#include <algorithm>
#include <cmath>

namespace tamb {

void TranscriptCanvasView::mousePressEvent(QMouseEvent *event)
{
    // A press handed to a cell that the cell left comes back here: it is done.
    if (m_passingPress) return event->accept();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressKept = false;
    // Every press is announced, and forgets the press the content last took.
    if (onPress) onPress();
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::pressed, this);
    LinkTextView::consumedPressTime().reset();
    // A block view takes its own clicks (its controls, a disclosure header).
    if (const auto hit = rowAt(event->position().y())) {
        const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) {
            const QPointF local = event->position() - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft();
            // A disclosure header folds only from its title, as the canvas's
            // own headers do: the blank rest of the row puts the keyboard back.
            const auto titleBox = block->view->isDisclosureHeader() ? block->view->disclosureTitleBox(block->viewWidth(measure())) : std::nullopt;
            if (block->view->click(local) || (titleBox && titleBox->contains(local) && onHeaderClick && onHeaderClick(row.key))) {
                keepPress();
                event->accept();
                return;
            }
        }
    }
    const QPointF point = event->position();
    countPress(point);
    m_lastPressStamp = event->timestamp();
    m_pressedCell = nullptr;
    m_pressPassedOn = false;
    // A press in code that scrolls sideways makes it live as a rest of the pointer does.
    updateCodeRowHover(point);
    // The code under the press went live: its cell takes the press, and
    // the drag and release after it, which still come here.
    if (m_hoveredCodeRowKey && m_islandIndex.count(*m_hoveredCodeRowKey))
        if (QWidget *child = childAt(point.toPoint())) {
            QMouseEvent press(QEvent::MouseButtonPress, child->mapFrom(this, point), event->globalPosition(), event->button(), event->buttons(),
                              event->modifiers());
            m_passingPress = true;
            QCoreApplication::sendEvent(child, &press);
            m_passingPress = false;
            m_pressedCell = child;
            keepPress();
            return;
        }
    // What no row takes goes on to the transcript's background.
    m_pressPassedOn = !pressAt(point, event->modifiers(), m_clickCount);
    event->setAccepted(!m_pressPassedOn);
}

int TranscriptCanvasView::countPress(QPointF point)
{
    if (m_passingPress) return m_clickCount;
    const auto now = m_clickClock->now();
    const bool near = std::abs(point.x() - m_lastClickPoint.x()) <= 4 && std::abs(point.y() - m_lastClickPoint.y()) <= 4;
    const bool soon = m_lastClickTime && now - *m_lastClickTime <= std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_clickCount = soon && near ? m_clickCount + 1 : 1;
    m_lastClickTime = now;
    m_lastClickPoint = point;
    return m_clickCount;
}

void TranscriptCanvasView::autoscrollTowards(QPointF point)
{
    if (!onAutoscroll || !parentWidget()) return;
    const QPoint inParent = mapTo(parentWidget(), point.toPoint());
    if (inParent.y() < 0) onAutoscroll(inParent.y());
    else if (inParent.y() > parentWidget()->height()) onAutoscroll(inParent.y() - parentWidget()->height());
}

std::pair<int, int> TranscriptCanvasView::lineAt(const QString &text, int at)
{
    at = std::clamp(at, 0, int(text.size()));
    const int from = at == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), at - 1)) + 1;
    const int end = int(text.indexOf(QLatin1Char('\n'), at));
    return {from, end < 0 ? int(text.size()) : end + 1};
}

void TranscriptCanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click usually comes as a press as well,
    // which has counted it already.
    if (event->timestamp() == m_lastPressStamp && event->position() == m_lastClickPoint) {
        event->accept();
        return;
    }
    mousePressEvent(event);
}

// A selection made by a click keeps the keyboard from a composer that
// asks for it in the same moment.
void TranscriptCanvasView::keepSelectionFocus()
{
    keepPress();
    setFocus(Qt::MouseFocusReason);
    LinkTextView::selectionClaimedAt() = LinkTextView::uptime();
}

bool TranscriptCanvasView::pressAt(QPointF point, Qt::KeyboardModifiers modifiers, int clicks)
{
    m_pendingSelectionDrag.reset();
    m_pendingLink.reset();
    m_pendingImage.reset();
    // Shift extends the selection from its anchor.
    if (clicks == 1 && (modifiers & Qt::ShiftModifier) && m_anchor) {
        const bool caretOnly = !m_focus || *m_anchor == *m_focus;
        if (!(caretOnly && linkAt(point))) {
            if (const auto position = textPositionAt(point)) {
                setSelection(m_anchor, position);
                setSelectionDragging(true);
                if (hasSelectedRange()) keepSelectionFocus();
                return true;
            }
        }
    }
    const auto index = rowIndexAt(point.y());
    if (!index) {
        setSelection(std::nullopt, std::nullopt);
        return false;
    }
    const CanvasRow &row = m_feed[*index];
    if (std::holds_alternative<CanvasRow::Header>(row.kind)) {
        setSelection(std::nullopt, std::nullopt);
        // Only the chevron, title and chip toggle: the blank rest of the row
        // is where a reader clicks to put the keyboard back, not to fold.
        const auto box = headerTitleBox(row.key);
        return box && box->contains(point) && onHeaderClick && onHeaderClick(row.key);
    }
    if (std::holds_alternative<CanvasRow::Status>(row.kind)) {
        setSelection(std::nullopt, std::nullopt);
        // The glyph's end of the row; further right is the background.
        if (point.x() >= columnLeft() + 60) return false;
        if (onStatusClick) onStatusClick();
        return true;
    }
    if (clicks == 1 && pointInSelection(point)) {
        m_pendingSelectionDrag = point;
        keepPress();
        return true;
    }
    const auto frame = textFrame(*index);
    if (clicks == 1) {
        // A press on an image tile: moving drags the image out, a release opens the preview.
        const std::vector<QRectF> tiles = tileBoxes(row, row.y + m_bottomOffset);
        const std::vector<CanvasRow::ImageTile> *held = rowTiles(row);
        for (size_t i = 0; held && i < tiles.size() && i < held->size(); ++i)
            if (tiles[i].contains(point)) {
                if (auto image = tileImage(row.key, i, (*held)[i])) {
                    m_pendingImage = std::move(image);
                    m_pendingImagePress = point;
                    m_pendingImageFrame = tiles[i];
                    m_pendingImageRow = row.key;
                    m_pendingImageOffset.reset();
                    setSelection(std::nullopt, std::nullopt);
                    keepPress();
                    return true;
                }
            }
    }
    if (clicks == 1 && frame && std::holds_alternative<CanvasRow::Prose>(row.kind)) {
        // A press on an inline image starts nothing yet: moving drags the
        // image out, a release opens it in the preview.
        if (auto image = imageAt(*frame, point)) {
            m_pendingImage = std::move(image);
            m_pendingImagePress = point;
            m_pendingImageRow = row.key;
            m_pendingImageOffset = characterOffset(*frame, point);
            m_pendingImageFrame = QRectF(point, QSizeF(1, 1));
            for (const QRectF &rect : textRangeRects(*frame, *m_pendingImageOffset, *m_pendingImageOffset + 1))
                if (rect.contains(point)) m_pendingImageFrame = rect;
            // The press leaves a caret by the picture, as a press on text does.
            const TextPosition caret{*index, caretOffset(*frame, point)};
            setSelection(caret, caret);
            setSelectionDragging(true);
            keepPress();
            return true;
        }
    }
    if (clicks == 1) {
        if (auto link = linkAt(point)) {
            keepPress();
            m_pendingLink = std::move(link);
            m_pendingLinkPress = point;
            if (frame) {
                const TextPosition caret{*index, caretOffset(*frame, point)};
                setSelection(caret, caret);
                setSelectionDragging(true);
            }
            return true;
        }
    }
    if (!frame) {
        setSelection(std::nullopt, std::nullopt);
        return false;
    }
    // A press on the text itself lets go the selection another view holds.
    if (LinkTextView::selecting() != m_textView.get()) LinkTextView::clearClaimedSelection();
    const QString text = *rowText(*index);
    const int offset = std::clamp(clicks > 1 ? characterOffset(*frame, point) : caretOffset(*frame, point), 0, int(text.size()));
    if (clicks == 2 && !text.isEmpty()) {
        // The word under the point, as the text's word boundaries have it.
        const auto [from, to] = wordRange(text, std::min(int(text.size()) - 1, offset));
        setSelection(TextPosition{*index, from}, TextPosition{*index, to});
        keepSelectionFocus();
        return true;
    }
    if (clicks >= 3) {
        const auto [from, to] = lineAt(text, offset);
        setSelection(TextPosition{*index, from}, TextPosition{*index, to});
        keepSelectionFocus();
        return true;
    }
    const TextPosition caret{*index, offset};
    setSelection(caret, caret);
    setSelectionDragging(true);
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind); bubble && onBubbleClick) {
        // A click on a long bubble's fold link ("Show 3 more lines", "Show
        // less") folds or unfolds it.
        const int under = bubble->rich ? characterOffset(*frame, point) : -1;
        if (bubble->rich && under >= 0 && under < bubble->rich->length()) {
            const auto &link = bubble->rich->attributesAt(under).link;
            if (link && link->rfind(std::string(kBubbleFoldScheme), 0) == 0) {
                keepPress();
                onBubbleClick(row.key);
            }
        } else if (!bubble->rich && text.contains(QStringLiteral("more line"))) {
            const int lastLine = int(text.lastIndexOf(QLatin1Char('\n'))) + 1;
            if (offset >= lastLine) {
                keepPress();
                onBubbleClick(row.key);
            }
        }
    }
    return true;
}

bool TranscriptCanvasView::passToPressedCell(QMouseEvent *event)
{
    if (m_passingPress) {
        event->accept();
        return true;
    }
    if (!m_pressedCell) return false;
    QPointer<QWidget> cell = m_pressedCell;
    if (event->type() == QEvent::MouseButtonRelease) m_pressedCell = nullptr;
    QMouseEvent passed(event->type(), cell->mapFrom(this, event->position()), event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers());
    m_passingPress = true;
    QCoreApplication::sendEvent(cell, &passed);
    m_passingPress = false;
    event->accept();
    return true;
}

void TranscriptCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if ((event->buttons() & Qt::LeftButton) && passToPressedCell(event)) return;
    if (m_pendingSelectionDrag) {
        if (std::abs(point.x() - m_pendingSelectionDrag->x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingSelectionDrag->y()) <= LinkTextView::slop) return;
        const QPointF press = *m_pendingSelectionDrag;
        m_pendingSelectionDrag.reset();
        if (const auto text = selectedText()) startDragOut(*text, press);
        return;
    }
    if (m_pendingImage) {
        if (std::abs(point.x() - m_pendingImagePress.x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingImagePress.y()) <= LinkTextView::slop) return;
        // The image leaves as a file in the private runtime folder, with its bytes.
        const std::shared_ptr<const RichImage> image = std::move(m_pendingImage);
        m_pendingImage.reset();
        if (std::unique_ptr<QMimeData> data = assistantImageItemProvider(image->bytes())) {
            // The drag takes the button's release: the caret's drag ends here.
            setSelectionDragging(false);
            // The picture that follows the pointer is the image itself, over
            // the place it is shown, so it lifts off where it lay.
            const double scale = devicePixelRatioF();
            QPixmap preview = QPixmap::fromImage(image->pixels());
            if (!preview.isNull() && !m_pendingImageFrame.isEmpty()) {
                preview = preview.scaled((m_pendingImageFrame.size() * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                preview.setDevicePixelRatio(scale);
            }
            AssistantImageDragSource::beginDrag(std::move(data), preview, m_pendingImageFrame, this, m_pendingImagePress, Qt::CopyAction);
        }
        return;
    }
    if (m_pendingLink) {
        if (std::abs(point.x() - m_pendingLinkPress.x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingLinkPress.y()) <= LinkTextView::slop) return;
        const QString target = *m_pendingLink;
        m_pendingLink.reset();
        // A file link leaves as its file, with the linked line when it has
        // one; an address as itself. Any other link's drag selects text.
        if (const auto payload = LinkTextView::linkDragPayload(target, resolveLinkFile, palette())) {
            setSelectionDragging(false);
            setSelection(std::nullopt, std::nullopt);
            const QSizeF size = payload->image.deviceIndependentSize();
            AssistantImageDragSource::beginDrag(LinkTextView::linkDragData(*payload), payload->image,
                                                QRectF(point - QPointF(size.width() / 2, size.height() / 2), size), this, point, Qt::CopyAction);
            return;
        }
    }
    if (event->buttons() == Qt::NoButton) {
        updateCodeRowHover(point);
        if (visibleRegion().contains(point.toPoint())) updateCommitHover(point);
    }
    if (m_draggingSelection && (event->buttons() & Qt::LeftButton)) {
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        autoscrollTowards(point);
        if (const auto position = textPositionAt(point); position && position != m_focus) setSelection(m_anchor, position);
        // A drag that selects takes its press for the content.
        if (hasSelectedRange() && !m_pressKept) keepPress();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

std::vector<std::pair<std::string, QRectF>> TranscriptCanvasView::commitRects(size_t index)
{
    std::vector<std::pair<std::string, QRectF>> rects;
    const auto frame = textFrame(index);
    if (!frame || !frame->text || !frame->text->rich) return rects;
    frame->text->rich->text().forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (!attributes.commitCandidate) return;
        for (const QRectF &rect : textRangeRects(*frame, int(range.location), int(range.end()))) rects.emplace_back(*attributes.commitCandidate, rect);
    });
    return rects;
}

void TranscriptCanvasView::updateCommitHover(QPointF point)
{
    if (!commitHover) return;
    const auto index = rowIndexAt(point.y());
    if (!index) return;
    for (const auto &[sha, rect] : commitRects(*index))
        if (rect.contains(point)) {
            // The hover times and closes itself once the pointer leaves.
            if (const std::shared_ptr<const CommitHoverSource> source = commitHover()) {
                m_commitHovered = true;
                CommitHover::shared().hover(sha, this, *source, rect);
            }
            return;
        }
}

std::optional<Qt::CursorShape> TranscriptCanvasView::cursorAt(QPointF point) const
{
    // Claims are asked of a const view; finding them typesets rows into the
    // same cache that drawing fills.
    auto &self = const_cast<TranscriptCanvasView &>(*this);
    if (self.imageTileAt(point)) return Qt::PointingHandCursor;
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    const CanvasRow &row = m_feed[*index];
    // A row a block view draws shows what the view shows there: the hand
    // over its controls, the I-beam over the text it offers.
    if (const auto block = blockAt(point); block && block->first->onButton(block->second)) return Qt::PointingHandCursor;
    const bool textRow = std::holds_alternative<CanvasRow::Prose>(row.kind) || std::holds_alternative<CanvasRow::Bubble>(row.kind)
        || std::holds_alternative<CanvasRow::Code>(row.kind) || std::holds_alternative<CanvasRow::Block>(row.kind);
    if (!textRow) return std::nullopt;
    const auto frame = self.textFrame(*index);
    if (!frame) return std::nullopt;
    QRectF area = frame->clip;
    if (frame->block) {
        // A block view's own text: the I-beam over its pieces only.
        const QPointF local = point - frame->origin;
        const std::vector<QRectF> pieces = frame->block->selectionRects(0, int(frame->block->selectableText().size()));
        const bool onText = std::any_of(pieces.begin(), pieces.end(), [&](const QRectF &piece) { return piece.contains(local); });
        return onText ? std::optional<Qt::CursorShape>(Qt::IBeamCursor) : std::nullopt;
    }
    if (frame->text) {
        // The text's own frame; code that scrolls sideways claims only the
        // part of its lines its box shows.
        const double scrolled = std::holds_alternative<CanvasRow::Code>(row.kind) ? codeOffset(row.key) : 0;
        area = QRectF(frame->origin + QPointF(scrolled, 0), QSizeF(frame->text->width, frame->text->height)).intersected(frame->clip);
    }
    if (!area.contains(point)) return std::nullopt;
    if (frame->text && (self.linkAt(point) || imageAt(*frame, point))) return Qt::PointingHandCursor;
    // A bubble's fold link is a link to the eye, though its click folds the bubble.
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind); bubble && bubble->rich && frame->text) {
        bool onFold = false;
        bubble->rich->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
            if (onFold || !attributes.link || attributes.link->rfind(std::string(kBubbleFoldScheme), 0) != 0) return;
            for (const QRectF &rect : frame->text->rich->rangeRects(range))
                onFold = onFold || rect.translated(frame->origin).adjusted(-1, -1, 1, 1).contains(point);
        });
        if (onFold) return Qt::PointingHandCursor;
    }
    return Qt::IBeamCursor;
}

std::optional<std::pair<size_t, int>> TranscriptCanvasView::imageTileAt(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    const CanvasRow &row = m_feed[*index];
    const std::vector<CanvasRow::ImageTile> *held = rowTiles(row);
    if (!held) return std::nullopt;
    const std::vector<QRectF> tiles = tileBoxes(row, row.y + m_bottomOffset);
    for (size_t i = 0; i < tiles.size() && i < held->size(); ++i)
        if (tiles[i].contains(point)) {
            // The placeholder of a picture that does not decode takes no clicks.
            if (ImageStrip::decode((*held)[i].payload).isNull()) return std::nullopt;
            return std::pair{*index, int(i)};
        }
    return std::nullopt;
}

void TranscriptCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && passToPressedCell(event)) return;
    // A drag that ends with text selected leaves the keyboard here.
    if (m_draggingSelection) {
        if (hasSelectedRange()) LinkTextView::selectionClaimedAt() = LinkTextView::uptime();
        else LinkTextView::selectionClaimedAt().reset();
    }
    setSelectionDragging(false);
    // The release of a press the background took is the background's too.
    if (std::exchange(m_pressPassedOn, false)) {
        event->ignore();
        return;
    }
    if (m_pendingImage) {
        // A press on a picture that did not move: the preview opens on the
        // row's pictures at that one.
        m_pendingImage.reset();
        if (m_pendingImageOffset) {
            const auto found = m_indexByKey.find(m_pendingImageRow);
            const auto *prose = found == m_indexByKey.end() ? nullptr : std::get_if<CanvasRow::Prose>(&m_feed[found->second].kind);
            if (prose && prose->rich) {
                auto [items, pressed] = inlineImages(*prose->rich, *m_pendingImageOffset);
                ImagePreviewController::shared().showOnceDecoded(std::move(items), pressed, this);
            }
            m_pendingImageOffset.reset();
            event->accept();
            return;
        }
        if (const auto tile = imageTileAt(m_pendingImagePress)) {
            ImageStrip::openPreview(tilePayloads(*rowTiles(m_feed[tile->first])), tile->second);
            event->accept();
            return;
        }
    }
    m_pendingImage.reset();
    if (m_pendingSelectionDrag) {
        m_pendingSelectionDrag.reset();
        setSelection(std::nullopt, std::nullopt);
    }
    if (m_pendingLink) {
        const QString target = *m_pendingLink;
        m_pendingLink.reset();
        if (onLink) onLink(target, event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    }
    event->accept();
}

void TranscriptCanvasView::startDragOut(const QString &text, QPointF press)
{
    auto [image, frame] = selectionDragImage(press);
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    AssistantImageDragSource::beginDrag(std::move(data), image, frame, this, press, Qt::CopyAction);
}

std::pair<QPixmap, QRectF> TranscriptCanvasView::selectionDragImage(QPointF press)
{
    QRectF visible = rect();
    if (QWidget *viewport = parentWidget()) visible = QRectF(QPointF(mapFrom(viewport, QPoint(0, 0))), QSizeF(viewport->size())).intersected(visible);
    const QRectF area = visible.adjusted(0, -60, 0, 60);
    QRectF covered;
    if (m_anchor && m_focus) {
        const size_t last = std::min(std::max(m_anchor->row, m_focus->row), m_feed.empty() ? 0 : m_feed.size() - 1);
        for (size_t index = std::min(m_anchor->row, m_focus->row); index <= last && index < m_feed.size(); ++index) {
            const CanvasRow &row = m_feed[index];
            const double top = row.y + m_bottomOffset;
            if (top >= area.bottom() || top + row.height <= area.top()) continue;
            const auto selected = selectedRangeInRow(index);
            const auto frame = selected ? textFrame(index) : std::nullopt;
            if (!frame) continue;
            // A code row scrolled sideways shows only what its box holds.
            for (const QRectF &line : rangeLineRects(*frame, selected->first, selected->second, selectionContinuesPast(index))) {
                const QRectF shown = line.intersected(frame->clip);
                if (!shown.isEmpty()) covered = covered.isEmpty() ? shown : covered.united(shown);
            }
        }
    }
    covered = covered.intersected(visible.adjusted(-2, -2, 2, 2));
    if (covered.isEmpty()) {
        QPixmap blank(80, 20);
        blank.fill(Qt::transparent);
        return {blank, QRectF(press.x() - 40, press.y() - 10, 80, 20)};
    }
    const QRect whole = covered.toAlignedRect();
    m_suppressSelectionWash = true;
    QPixmap image = grab(whole);
    m_suppressSelectionWash = false;
    return {image, QRectF(whole)};
}

void TranscriptCanvasView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && hasSelectedRange()) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Escape && hasSelectedRange()) {
        setSelection(std::nullopt, std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TranscriptCanvasView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto block = blockAt(help->pos());
        std::optional<QString> tip = block ? block->first->toolTip(block->second) : std::nullopt;
        // Over a link: where a click on it goes, whatever its text reads.
        if (!tip)
            if (const std::optional<QString> link = linkAt(help->pos())) tip = QString::fromStdString(visibleBidiControls(link->toStdString()));
        if (tip) QToolTip::showText(help->globalPos(), plainToolTip(*tip), this);
        else QToolTip::hideText();
        return true;
    }
    // The pointer left the transcript (a live cell, being the canvas's
    // child, keeps it in): the code it rested on is drawn again. A drag
    // from a live cell keeps its cell to its end, and a menu opening or
    // closing over it (which takes the pointer and gives it back) keeps it.
    if (event->type() == QEvent::Leave && !m_draggingSelection && !QApplication::activePopupWidget()) {
        const QWidget *under = QApplication::widgetAt(QCursor::pos());
        if (!under || under->window()->windowType() != Qt::Popup) clearCodeRowHover();
    }
    // Copy and Select All reach the canvas before the window's shortcuts
    // while it holds the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->matches(QKeySequence::Copy) && hasSelectedRange()) || key->matches(QKeySequence::SelectAll)
            || (key->key() == Qt::Key_Escape && hasSelectedRange())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TranscriptCanvasView::contextMenuEvent(QContextMenuEvent *event)
{
    // A picture's own menu: open, copy, save, open elsewhere.
    if (const auto tile = imageTileAt(event->pos())) {
        const std::vector<std::string> payloads = tilePayloads(*rowTiles(m_feed[tile->first]));
        const std::string &payload = payloads[size_t(tile->second)];
        ImageBytes bytes;
        if (std::optional<QByteArray> data = ImageStrip::bytesOf(payload)) bytes.source = ImageBytes::Payload{std::move(*data)};
        const int index = tile->second;
        const auto image = std::make_shared<const ImageMenu>(
            ImageMenu{ImageStrip::decode(payload), std::move(bytes), [payloads, index] { ImageStrip::openPreview(payloads, index); }});
        // The picture's entries, then its row's; the canvas may be gone
        // by the time the row's menu asks for them.
        QPointer<TranscriptCanvasView> self(this);
        const MenuLead lead = [image, self](QMenu &menu) { image->addEntries(menu, self ? static_cast<QWidget *>(self) : menu.parentWidget()); };
        if (onRowMenu) {
            const std::string key = m_feed[tile->first].key;
            onRowMenu(key, event->globalPos(), std::nullopt, std::nullopt, lead);
        } else {
            QMenu entries;
            lead(entries);
            makeMenu(this, entries.actions())->exec(event->globalPos());
        }
        return;
    }
    // The block hears where the click came, whichever menu then shows its entries.
    if (const auto hit = rowAt(event->pos().y())) {
        const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind))
            block->view->aimMenu(QPointF(event->pos()) - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft());
    }
    // A block's own menu, unless text is selected: the selection's menu
    // then wins, the block's entries merged in after its Copy.
    if (!hasSelectedRange())
        if (const auto hit = rowAt(event->pos().y()))
            if (const auto *block = std::get_if<CanvasRow::Block>(&m_feed[m_indexByKey.at(hit->first)].kind))
                if (execBlockMenu(block->view, this, event->globalPos())) return;
    const QPointF point = event->pos();
    const auto index = rowIndexAt(point.y());
    if (!index || !onRowMenu) return;
    std::optional<QString> link;
    // On a text row outside the selection the menu is the selection's only
    // when the click took a word; on whitespace, past a line's end or on a
    // picture the row's own menu shows and the selection stays as it was.
    bool selectionMenu = true;
    if (!pointInSelection(point)) {
        link = linkAt(point);
        if (!link) {
            // A secondary click on a word outside the selection selects
            // that word; on an inline picture, nothing.
            if (const auto frame = textFrame(*index)) {
                selectionMenu = false;
                const QString text = *rowText(*index);
                const int at = imageAt(*frame, point) ? -1 : characterOffset(*frame, point);
                if (at >= 0 && at < text.size() && !text.at(at).isSpace()) {
                    const auto [from, to] = wordRange(text, at);
                    if (from < to) {
                        setSelection(TextPosition{*index, from}, TextPosition{*index, to});
                        selectionMenu = true;
                    }
                }
            }
        }
    }
    const std::optional<QString> selection = selectionMenu ? selectedText() : std::nullopt;
    // The key by value: the menu's own event loop may build the rows again.
    const std::string key = m_feed[*index].key;
    onRowMenu(key, event->globalPos(), selection, link, {});
}

double TranscriptCanvasView::codeOffset(const std::string &key) const
{
    const auto found = m_codeOffsets.find(key);
    return found == m_codeOffsets.end() ? 0 : found->second;
}

double TranscriptCanvasView::codeOverflow(size_t index)
{
    if (index >= m_feed.size()) return 0;
    const CanvasRow &row = m_feed[index];
    const auto *code = std::get_if<CanvasRow::Code>(&row.kind);
    if (!code || !code->scrolls) return 0;
    return codeTextSize(row.key, *code).overflow;
}

void TranscriptCanvasView::scrollCodeSideways(const std::string &key, double delta)
{
    const auto index = m_indexByKey.find(key);
    if (index == m_indexByKey.end()) return;
    const double overflow = codeOverflow(index->second);
    const double offset = std::clamp(codeOffset(key) + delta, 0.0, overflow);
    if (offset == codeOffset(key)) return;
    m_codeOffsets[key] = offset;
    if (onCodeScrolled) onCodeScrolled(key, offset);
    update();
}

void TranscriptCanvasView::wheelEvent(QWheelEvent *event)
{
    // Unwrapped code scrolls sideways under a sideways swipe; everything
    // else goes on to the transcript, which scrolls.
    const WheelPhase phase = wheelPhaseOf(*event);
    const auto deltaOf = [](const QWheelEvent &wheel) { return wheelTravel(wheel); };
    // A block view's code body that scrolls sideways (an open member's
    // output) takes the wheel as a code row does, where its body lies.
    const auto blockView = [&](size_t index) -> AssistantBlockView * {
        const auto *block = index < m_feed.size() ? std::get_if<CanvasRow::Block>(&m_feed[index].kind) : nullptr;
        return block && block->view ? block->view.get() : nullptr;
    };
    const auto room = [&](size_t index, std::optional<QPointF> at) {
        AssistantBlockView *view = blockView(index);
        if (!view) return codeOverflow(index);
        const CanvasRow &row = m_feed[index];
        const QRectF box = std::get<CanvasRow::Block>(row.kind).box(QRectF(textLeft(), row.y + m_bottomOffset, measure(), row.height));
        return view->sidewaysRoom(at ? *at - box.topLeft() : QPointF(0, box.height()));
    };
    std::optional<std::string> row;
    if (phase == WheelPhase::None || phase == WheelPhase::Began || !m_codeGestureRow) {
        m_codeGestureRow.reset();
        if (const auto index = rowIndexAt(event->position().y()); index && room(*index, event->position()) > 0) row = m_feed[*index].key;
        if (phase != WheelPhase::None && row) m_codeGestureRow = row;
    } else {
        row = m_codeGestureRow;
    }
    if (!row) {
        event->ignore();
        return;
    }
    const QPointF delta = deltaOf(*event);
    const bool wider = m_indexByKey.count(*row) && room(m_indexByKey.at(*row), std::nullopt) > 0;
    auto routed = m_codeGate.route(std::shared_ptr<QWheelEvent>(event->clone()), delta.x(), delta.y(), phase, wider);
    if (phase == WheelPhase::Ended) m_codeGestureRow.reset();
    event->accept();
    for (const std::shared_ptr<QWheelEvent> &held : routed.deliver) {
        if (routed.route == CodeScrollRoute::Local) {
            if (AssistantBlockView *view = m_indexByKey.count(*row) ? blockView(m_indexByKey.at(*row)) : nullptr) {
                if (view->scrollSideways(-deltaOf(*held).x())) update();
                continue;
            }
            scrollCodeSideways(*row, -deltaOf(*held).x());
        } else if (QWidget *viewport = parentWidget()) {
            // The transcript's scroll area takes the event from its viewport.
            QCoreApplication::sendEvent(viewport, held.get());
        }
    }
}

} // namespace tamb
