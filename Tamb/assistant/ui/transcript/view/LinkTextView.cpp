/*
 * Turns mouse, keyboard and menu input over rendered markdown into opened links and images, drags,
 * and selected or copied text. A left press records what it hit, a move past the slop turns that
 * record into a drag or a selection, and the release acts on whatever is still recorded, so the
 * handlers depend on the same few members being set and cleared in that order. The selection is an
 * anchor and a caret, both offsets into the prose's shown text, and one process-wide pointer names
 * the view that holds the application's selection. Points arrive in view coordinates and pass
 * through proseLocal before the prose sees them. Without a prose, presses stop early and the text
 * counts as empty.
 */
#include "assistant/ui/transcript/view/LinkTextView.h"

#include "foundation/ChangedField.h"
#include "foundation/LinkShownText.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"

#include <QtGui/QHelpEvent>
#include <QtWidgets/QToolTip>

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "git/view/CommitHover.h"
#include "richtext/AttrString.h"
#include "richtext/RichImage.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace TranscriptTextGesture {
// One signal for the whole process, built on first use, so a listener may connect before any view
// exists.
Signal<Kind, const QObject *> &posted()
{
    static Signal<Kind, const QObject *> signal;
    return signal;
}
void post(Kind kind, const QObject *sender) { posted().emit(kind, sender); }
} // namespace TranscriptTextGesture

namespace {

// The pointer is a QPointer, so it turns null by itself when the view that holds the selection is
// destroyed, and no later claim touches a dead view.
QPointer<LinkTextView> &selectingView()
{
    static QPointer<LinkTextView> view;
    return view;
}


} // namespace

// Works on its own copy of the text. Selection offsets still count the joiners, so copied text can
// be shorter than the selected range: a range of 9 characters with one joiner in it gives 8.
QString LinkTextView::withoutWordJoiners(QString text)
{
    text.remove(QChar(0x2060));
    return text;
}

LinkTextView::LinkTextView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // A picture is drawn once its pixels are decoded, off the main thread.
    m_imagesDecoded = richImageDecoded().connect([this] {
        // A hidden view needs no repaint here, since it is painted anyway when shown again.
        if (m_prose && isVisible()) update();
    });
}

LinkTextView::~LinkTextView() { dropCommitHover(); }

void LinkTextView::dropCommitHover()
{
    // The card is shared by all views and may have moved on to another one since this view asked
    // for it. It is dismissed only while it still targets this view; the flag is cleared either
    // way.
    if (m_commitHovered && CommitHover::shared().targetView() == this) CommitHover::shared().dismiss();
    m_commitHovered = false;
}

void LinkTextView::hideEvent(QHideEvent *event)
{
    // Off screen, the card of a reference in it goes.
    dropCommitHover();
    QWidget::hideEvent(event);
}

// Null while no view holds a selection.
LinkTextView *LinkTextView::selecting() { return selectingView(); }

// Moves the application's selection to `view`. It is also called for a view that already holds it,
// as on each caret change of a drag; then nothing is emptied, but `selected` is still posted.
void LinkTextView::claimSelection(LinkTextView *view)
{
    QPointer<LinkTextView> &held = selectingView();
    if (held && held != view) {
        LinkTextView *before = held;
        // The new holder is stored before the old view's callback runs, so a callback that asks
        // selecting() already gets the new one.
        held = view;
        // The ends are written directly, not through select(), which would deal with the claim
        // again in the middle of handing it over.
        before->m_anchor = before->m_caret = 0;
        before->update();
        if (before->onSelectionTaken) before->onSelectionTaken();
    }
    held = view;
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::selected, view);
}

// Empties the selection of whichever view holds the claim and tells its owner. The pointer is
// nulled first, so the callback sees no holder. Unlike a claim, this posts no gesture, and with no
// holder it does nothing.
void LinkTextView::clearClaimedSelection()
{
    QPointer<LinkTextView> &held = selectingView();
    if (LinkTextView *view = held) {
        held = nullptr;
        view->m_anchor = view->m_caret = 0;
        view->update();
        if (view->onSelectionTaken) view->onSelectionTaken();
    }
}

// Returns a reference to the stored function, so assigning to it changes how drags start for every
// view in the process.
std::function<void(std::unique_ptr<QMimeData>, const QPixmap &, LinkTextView *)> &LinkTextView::dragStarter()
{
    static std::function<void(std::unique_ptr<QMimeData>, const QPixmap &, LinkTextView *)> starter =
        [](std::unique_ptr<QMimeData> data, const QPixmap &image, LinkTextView *view) {
            const QPointF pointer = view->mapFromGlobal(QCursor::pos());
            // The size in device-independent pixels matches the pointer's coordinates on a scaled
            // screen. The picture is centred on the pointer: at (100, 50), a 40 by 20 picture
            // takes the rectangle from (80, 40).
            const QSizeF size = image.deviceIndependentSize();
            AssistantImageDragSource::beginDrag(std::move(data), image,
                                                QRectF(pointer - QPointF(size.width() / 2, size.height() / 2), size), view,
                                                pointer, Qt::CopyAction);
        };
    return starter;
}

// Replaces the text and its open actions together. The selection is kept by offset, not by
// content, so the same numbers may now cover other words.
void LinkTextView::setProse(std::unique_ptr<MarkdownProse> prose, std::shared_ptr<const AssistantOpenActions> open)
{
    m_prose = std::move(prose);
    m_open = std::move(open);
    m_holdsCommitCandidates = m_prose && m_prose->holdsCommitCandidates();
    // A selection past the new text's end is let go.
    const int length = m_prose ? int(m_prose->shownText().size()) : 0;
    // An end equal to the length is still valid, because the end is exclusive. A selection of 5 to
    // 12 survives a new text of 12 characters but is dropped whole, not shortened, for one of 10.
    if (std::max(m_anchor, m_caret) > length) m_anchor = m_caret = 0;
    // A press begun on the old text must not open its link or image when the button comes up over
    // the new one.
    m_pressedLink.reset();
    m_pressedImage = false;
    update();
}

// The result can be an empty string rather than none, when the range holds nothing but word
// joiners.
std::optional<std::string> LinkTextView::selectedText() const
{
    const auto [from, to] = selection();
    if (!m_prose || to <= from) return std::nullopt;
    return withoutWordJoiners(m_prose->shownText().mid(from, to - from)).toStdString();
}

// Takes the ends in either order: select(8, 3) puts the anchor at 8 and the caret at 3, and
// selection() reports 3 to 8. Ends outside the text are clamped to it.
void LinkTextView::select(int from, int to)
{
    const int length = m_prose ? int(m_prose->shownText().size()) : 0;
    m_anchor = std::clamp(from, 0, length);
    m_caret = std::clamp(to, 0, length);
    if (m_anchor != m_caret) claimSelection(this);
    else if (selectingView() == this) selectingView() = nullptr;
    update();
}

void LinkTextView::copySelection() const
{
    if (const std::optional<std::string> text = selectedText()) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
}

// Returns the target a click would open, which linkOpensTarget picks from the link and its whole
// shown text, so it may differ from the stored link. The tooltip, the press and the menu all ask
// here and so agree.
std::optional<std::string> LinkTextView::linkAt(QPointF point) const
{
    const auto hit = m_prose ? m_prose->characterAt(proseLocal(point)) : std::nullopt;
    if (!hit) return std::nullopt;
    const AttrString &text = *hit->text;
    AttrString::Range run;
    const std::optional<std::string> link = text.attributesAt(hit->offset, &run).link;
    if (!link) return std::nullopt;
    // The link's whole text (bold or code inside it splits its runs)
    // decides what it opens: a text that reads as an address is where the
    // click goes.
    qsizetype start = run.location, end = run.end();
    // Grows the run in both directions while the neighbouring run carries the same link. With a
    // link over 4 to 20 and bold at 10 to 14, a point at 12 starts with 10 to 14 and ends with 4
    // to 20. Two touching links with equal targets count as one.
    for (AttrString::Range before; start > 0 && text.attributesAt(start - 1, &before).link == link;) start = before.location;
    for (AttrString::Range after; end < text.length() && text.attributesAt(end, &after).link == link;) end = after.end();
    return linkOpensTarget(*link, text.text().mid(start, end - start).toStdString());
}

bool LinkTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // With no link under the pointer the event goes on to QWidget, which shows the widget's
        // own tip if it has one.
        if (const std::optional<std::string> link = linkAt(help->pos())) {
            QToolTip::showText(help->globalPos(), plainToolTip(QString::fromStdString(visibleBidiControls(*link))), this);
            return true;
        }
    }
    return QWidget::event(event);
}

bool LinkTextView::imageAt(QPointF point) const
{
    const auto hit = m_prose ? m_prose->characterAt(proseLocal(point)) : std::nullopt;
    return hit && hit->text->attributesAt(hit->offset).assistantImage;
}

// Never returns none: a point beside the glyphs gets the I-beam too.
std::optional<Qt::CursorShape> LinkTextView::cursorAt(QPointF point) const
{
    return linkAt(point) || imageAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor;
}

QPixmap LinkTextView::linkDragImage(const QUrl &url, const QString &link, const QPalette &palette)
{
    if (url.isLocalFile()) {
        const std::string path = url.toLocalFile().toStdString();
        return SidebarStyle::dragImage(url.fileName(), SidebarStyle::fileSymbolImage(path, false, std::nullopt, palette), palette);
    }
    const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    // Skips the seven characters of "mailto:", leaving the address. Other addresses show their
    // host, or the link as written when they have none.
    const QString title = mail ? url.toString().mid(7) : url.host().isEmpty() ? link : url.host();
    return SidebarStyle::dragImage(title, SidebarStyle::symbolImage(mail ? "envelope" : "safari", palette), palette);
}

// The resolver is asked first, so a link that names a file drags as that file even if it would
// also parse as an address. Without a resolver only the external schemes remain.
std::optional<LinkTextView::LinkDrag> LinkTextView::linkDragPayload(
    const QString &link, const std::function<std::optional<AssistantLinkFile>(const std::string &)> &resolver, const QPalette &palette)
{
    if (resolver)
        if (const std::optional<AssistantLinkFile> file = resolver(link.toStdString())) {
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file->path));
            return LinkDrag{url, file->record, linkDragImage(url, link, palette)};
        }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !FilePathToken::isExternalScheme(url.scheme().toStdU16String())) return std::nullopt;
    return LinkDrag{url, std::nullopt, linkDragImage(url, link, palette)};
}

std::unique_ptr<QMimeData> LinkTextView::linkDragData(const LinkDrag &drag)
{
    // A record supplies the complete drag data itself; the plain data below is for links without
    // one.
    if (drag.record) return drag.record->pasteboardItem();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({drag.url});
    if (!drag.url.isLocalFile()) data->setText(drag.url.toString());
    return data;
}

// Needs m_pressAt set, which mouseMoveEvent checks before calling. The caller learns the outcome
// from m_selecting: true means nothing could be dragged and the same move carries on as a
// selection.
void LinkTextView::startLinkDrag(const std::string &link)
{
    const auto resolver = m_open ? m_open->resolveLinkFile : nullptr;
    const std::optional<LinkDrag> payload = linkDragPayload(QString::fromStdString(link), resolver, palette());
    if (!payload) {
        // Nothing to drag: the press selects text instead.
        clearClaimedSelection();
        TranscriptTextGesture::post(TranscriptTextGesture::Kind::began, this);
        // Both ends start at the press, not at the pointer, so the characters crossed within the
        // slop are selected too.
        m_anchor = m_caret = m_prose ? m_prose->offsetAt(proseLocal(*m_pressAt)) : 0;
        m_selecting = true;
        return;
    }
    // Cleared before the drag starts, because the platform's drag blocks and a move or release
    // delivered meanwhile must not find a live press.
    m_pressAt.reset();
    dragStarter()(linkDragData(*payload), payload->image, this);
}

// The prose gives its rectangles in its own space, so they are shifted by the origin. The wash is
// translucent, and stronger while the view has focus; that is why both focus handlers repaint.
void LinkTextView::paintSelection(QPainter &painter) const
{
    const auto [from, to] = selection();
    if (!m_prose || to <= from) return;
    QColor wash = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    wash.setAlpha(hasFocus() ? 110 : 70);
    for (const QRectF &rect : m_prose->rects(from, to)) painter.fillRect(rect.translated(proseOrigin()), wash);
}

// The steps up to the focus run for any button; the rest is for the left one. It sorts the press
// in a fixed order: third click, Shift extension, image, link, plain text.
void LinkTextView::mousePressEvent(QMouseEvent *event)
{
    if (onActivate) onActivate();
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::pressed, this);
    // Forgets the previous press's time; it is set again below only when an image or a link takes
    // this press.
    consumedPressTime().reset();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !m_prose) return;
    const QPointF point = event->position();
    m_pressAt = point;
    m_pressedLink.reset();
    m_pressedImage = false;
    m_selecting = false;
    m_plainPress = false;
    // A third press soon after a double click, where it was, takes the
    // paragraph.
    const std::optional<std::pair<double, QPointF>> doubleClick = std::exchange(m_doubleClick, std::nullopt);
    if (doubleClick && uptime() - doubleClick->first < QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0
        && std::abs(point.x() - doubleClick->second.x()) <= slop && std::abs(point.y() - doubleClick->second.y()) <= slop) {
        // With no press position, later moves are ignored and the release is not a click, so the
        // paragraph stays selected.
        m_pressAt.reset();
        clearClaimedSelection();
        selectAround(point, true);
        return;
    }
    // Tested before images and links, so with a selection in this view a Shift press on a link
    // extends the selection. A Shift press therefore reaches a link only when nothing is selected
    // here.
    if ((event->modifiers() & Qt::ShiftModifier) && m_anchor != m_caret) {
        // Shift extends the selection from its anchor.
        TranscriptTextGesture::post(TranscriptTextGesture::Kind::began, this);
        m_caret = m_prose->offsetAt(proseLocal(point));
        m_selecting = true;
        claimSelection(this);
        update();
        return;
    }
    // Images come before links, so an image that carries a link acts as an image.
    if (imageAt(point)) {
        consumedPressTime() = uptime();
        m_pressedImage = true;
        return;
    }
    if (std::optional<std::string> link = linkAt(point)) {
        consumedPressTime() = uptime();
        m_pressedLink = std::move(link);
        return;
    }
    // A plain press: a click, unless it moves past the slop and selects.
    m_plainPress = true;
}

void LinkTextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (event->buttons() == Qt::NoButton) {
        // Resting on a commit reference shows its card; leaving it is the
        // card's own business.
        if (!m_holdsCommitCandidates || !m_prose || !m_open || !m_open->commitHover) return;
        if (const auto found = m_prose->commitAt(proseLocal(point))) {
            m_commitHovered = true;
            CommitHover::shared().hover(found->first, this, *m_open->commitHover, found->second.translated(proseOrigin()));
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || !m_prose || !m_pressAt) return;
    const QPointF moved = point - *m_pressAt;
    // The limit itself still counts as a click: a move of (4, 4) is not beyond, one of (5, 0) is.
    const bool beyond = std::abs(moved.x()) > slop || std::abs(moved.y()) > slop;
    if (m_pressedImage && beyond) {
        // Cleared whether or not a drag follows, so an image press that has moved too far no
        // longer opens the image on release.
        m_pressedImage = false;
        if (std::optional<ImageDrag> drag = imageDrag(*m_pressAt); drag && drag->data) {
            m_pressAt.reset();
            dragStarter()(std::move(drag->data), drag->picture, this);
        }
        return;
    }
    if (m_pressedLink && beyond) {
        // Taken out before the drag, so the release cannot also open the link.
        const std::string link = *std::exchange(m_pressedLink, std::nullopt);
        startLinkDrag(link);
        if (!m_selecting) return;
    }
    if (m_plainPress && beyond) {
        // Past the slop the press selects, from where it began.
        m_plainPress = false;
        clearClaimedSelection();
        TranscriptTextGesture::post(TranscriptTextGesture::Kind::began, this);
        m_anchor = m_caret = m_prose->offsetAt(proseLocal(*m_pressAt));
        m_selecting = true;
    }
    if (!m_selecting) return;
    const int caret = m_prose->offsetAt(proseLocal(point));
    // A move that stays at the same offset ends here, which spares a claim, a post and a repaint.
    if (!storeIfChanged(m_caret, caret)) return;
    if (m_anchor != m_caret) claimSelection(this);
    update();
}

void LinkTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // All gesture state is taken out before anything is acted on, so the callbacks below run with
    // no press pending and the next press starts clean.
    const std::optional<std::string> link = std::exchange(m_pressedLink, std::nullopt);
    const bool image = std::exchange(m_pressedImage, false);
    const std::optional<QPointF> pressAt = std::exchange(m_pressAt, std::nullopt);
    const bool selecting = std::exchange(m_selecting, false);
    const bool click = std::exchange(m_plainPress, false);
    // Uses the place of the press, not of the release, which may lie up to the slop away.
    if (image && pressAt) return openImagesAt(*pressAt);
    if (link) {
        // Ctrl, or Shift while nothing is selected, opens it beside.
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const bool beside = (modifiers & Qt::ControlModifier) || (modifiers & Qt::ShiftModifier);
        if (m_open && m_open->openLink) m_open->openLink(*link, beside ? OpenLanding::otherPane : OpenLanding::here);
        return;
    }
    if (click) {
        // A plain click lets go the application's selection, wherever it is.
        clearClaimedSelection();
        // Covers a selection this view still shows without holding the claim, which the call above
        // does not reach.
        if (m_anchor != m_caret) {
            m_anchor = m_caret = 0;
            update();
        }
        selectionClaimedAt().reset();
        if (onClick) onClick();
        return;
    }
    if (!selecting) return;
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::ended, this);
    // Recorded only for a selection that holds something; a plain click resets it.
    if (m_anchor != m_caret) selectionClaimedAt() = uptime();
}

void LinkTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_prose) return;
    const QPointF point = event->position();
    // On a link or an image the second click is a press like the first.
    if (linkAt(point) || imageAt(point)) return mousePressEvent(event);
    if (onActivate) onActivate();
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::pressed, this);
    consumedPressTime().reset();
    m_pressAt.reset();
    // The release after a double click must find no plain press, or it would count as a click and
    // clear the word just selected.
    m_plainPress = false;
    m_selecting = false;
    clearClaimedSelection();
    selectAround(point, false);
    m_doubleClick = std::pair(uptime(), point);
}

// Needs a prose. Grows outwards from the offset nearest the point. In "one two", offset 5 gives 4
// to 7; offset 3, at the space, gives 0 to 3, the word before it. Only letters and digits count,
// so "foo_bar" splits at the underscore. Where neither side matches, the selection ends up empty.
void LinkTextView::selectAround(QPointF point, bool paragraph)
{
    // The word under the pointer, or its paragraph (up to the line breaks
    // around it).
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::began, this);
    const QString &text = m_prose->shownText();
    const int at = m_prose->offsetAt(proseLocal(point));
    int from = at, to = at;
    const auto breaks = [](QChar c) { return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; };
    if (paragraph) {
        while (from > 0 && !breaks(text[from - 1])) --from;
        while (to < text.size() && !breaks(text[to])) ++to;
    } else {
        while (from > 0 && text[from - 1].isLetterOrNumber()) --from;
        while (to < text.size() && text[to].isLetterOrNumber()) ++to;
    }
    select(from, to);
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::ended, this);
    if (from != to) selectionClaimedAt() = uptime();
}

void LinkTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select(0, m_prose ? int(m_prose->shownText().size()) : 0);
        return;
    }
    // The page keys and the arrows scroll the view that holds the text, as
    // read-only text does.
    QAbstractScrollArea *area = nullptr;
    // Finds the nearest scroll area among the ancestors, not only the direct parent.
    for (QWidget *up = parentWidget(); up && !area; up = up->parentWidget()) area = qobject_cast<QAbstractScrollArea *>(up);
    // Keys with Alt or Meta are left to other handlers.
    if (QScrollBar *bar = area ? area->verticalScrollBar() : nullptr; bar && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        const bool control = event->modifiers() & Qt::ControlModifier;
        switch (event->key()) {
        case Qt::Key_PageDown: return bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        case Qt::Key_PageUp: return bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        case Qt::Key_Down: return bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        case Qt::Key_Up: return bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        case Qt::Key_Space:
            if (control) break;
            return bar->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
        case Qt::Key_Home: return bar->triggerAction(QAbstractSlider::SliderToMinimum);
        case Qt::Key_End: return bar->triggerAction(QAbstractSlider::SliderToMaximum);
        default: break;
        }
    }
    // QWidget ignores the key, so it travels on to the parent. Keys handled above return earlier
    // and stay here.
    QWidget::keyPressEvent(event);
}

void LinkTextView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPointF point = event->pos();
    const auto [from, to] = selection();
    // offsetAt gives an offset for any point, even beside the text, so the character hit is needed
    // as well to tell that the pointer is really on the selection. The end is exclusive: in a
    // selection of 3 to 7, offset 6 is inside and 7 is not.
    const bool hitsCharacter = m_prose && m_prose->characterAt(proseLocal(point));
    const int offset = m_prose ? m_prose->offsetAt(proseLocal(point)) : 0;
    const bool insideSelection = to > from && hitsCharacter && offset >= from && offset < to;
    // The items of the block under the pointer (a code block's copy, open
    // and wrap).
    std::vector<BlockMenuItem> blockItems;
    if (m_prose) {
        // The aim must come first, as aimedMenuItems answers for the fence aimed at.
        m_prose->aim(proseLocal(point));
        blockItems = m_prose->aimedMenuItems();
    }
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto popUp = [menu, event] {
        // An empty menu is never shown and so never closes, which means WA_DeleteOnClose would not
        // free it.
        if (menu->isEmpty()) delete menu;
        else menu->popup(event->globalPos());
    };
    // Gives the actions to the menu, so they are deleted with it. They keep their order in front
    // of `before`; a null `before` appends them.
    const auto addOwned = [menu](const QList<QAction *> &actions, QAction *before) {
        for (QAction *action : actions) {
            action->setParent(menu);
            menu->insertAction(before, action);
        }
    };
    if (!insideSelection) {
        // A link's own menu, with the block's items after it.
        if (const std::optional<std::string> link = linkAt(point); link && m_open)
            if (const QList<QAction *> items = m_open->linkMenuItems(*link); !items.isEmpty()) {
                mergeBlockMenuItems(*menu, blockItems, true);
                // The block's items are already in, so the link's go above the first of them with
                // a separator between. With no block items there is nothing to separate.
                QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
                addOwned(items, first);
                if (first) menu->insertSeparator(first);
                return popUp();
            }
        // A selection elsewhere is offered only when the pointer is on text
        // and the selection holds more than white space; otherwise the
        // block's menu, else the text's own.
        const std::optional<std::string> selected = selectedText();
        const bool keeps = selected && hitsCharacter && QString::fromStdString(*selected).trimmed().size() > 0;
        if (!keeps) {
            if (!blockItems.empty()) {
                mergeBlockMenuItems(*menu, blockItems, true);
                return popUp();
            }
            if (selected) menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); })->setObjectName(QStringLiteral("edit-copy"));
            if (m_prose && !m_prose->shownText().isEmpty())
                menu->addAction(QStringLiteral("Select All"), this, [this] { select(0, m_prose ? int(m_prose->shownText().size()) : 0); });
            return popUp();
        }
        claimSelection(this);
    }
    // The selection's menu: asking about it first, then Copy with the
    // block's items after it.
    menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); })->setObjectName(QStringLiteral("edit-copy"));
    menu->addAction(QStringLiteral("Select All"), this, [this] { select(0, m_prose ? int(m_prose->shownText().size()) : 0); });
    mergeBlockMenuItems(*menu, blockItems, false);
    if (m_open)
        if (const QList<QAction *> ask = m_open->selectionAskItems(); !ask.isEmpty()) {
            // The menu already holds Copy and Select All, so a first action exists.
            QAction *first = menu->actions().first();
            addOwned(ask, first);
            if (!first->isSeparator()) menu->insertSeparator(first);
        }
    popUp();
}

void LinkTextView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update(); // the selection's focused wash
}

// Repaints with the weaker wash of an unfocused view.
void LinkTextView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace tamb
