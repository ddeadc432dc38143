/*
 * Draws and wires the parts that the cards share: surface colours, icon and prominent buttons, the
 * fold and dismiss pair, a click shield and the frame that holds a card's content. The frame
 * stacks its content, a focus ring and the shield as children, places them itself without a
 * layout, and reports a height that depends on its width. Whether the window is active drives both
 * the painting (shadow and outline) and the shield, which takes the click that wakes the window
 * and lets later ones through. Return and Enter on a focused button pass through one shared key
 * handler.
 */
#include "assistant/ui/cards/CardChrome.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/CursorClaim.h"
#include "foundation/view/FocusRing.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <utility>

#include "look/palette/EditorPalette.h"

namespace tamb {

double cardTextSize(double bodySize) { return bodySize + 2; }

// The label colour with its alpha replaced by the opacity, not multiplied by it.
QColor cardPrimary(bool dark, double opacity)
{
    QColor color = EditorPalette::resolvedLabelColor(dark);
    color.setAlphaF(float(opacity));
    return color;
}

QColor cardSurfaceColor(bool dark)
{
    // The tint lies over the canvas at its opacity.
    const QColor canvas = EditorPalette::background(dark);
    // On dark the tint is the label colour at 5 %, on light it is white at 50 %, so the surface
    // lifts off the canvas either way.
    const QColor tint = dark ? cardPrimary(true, 1.0) : QColor(Qt::white);
    const double alpha = dark ? 0.05 : 0.5;
    return EditorPalette::mix(tint, canvas, alpha);
}

QColor cardGlyphTint(bool dark)
{
    QColor mixed = EditorPalette::mixPerceptually(EditorPalette::accentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
    mixed.setAlphaF(0.92f);
    return mixed;
}

// False for a null widget. The shield and the frame's painting both ask here, so clicks and looks
// change on the same condition.
bool cardWindowIsKey(const QWidget *widget)
{
    const QWidget *top = widget ? widget->window() : nullptr;
    return top && top->isActiveWindow();
}

// --- Keyboard ----------------------------------------------------------------

void paintCardFocusRing(QPainter &painter, const QRectF &rect, double radius, bool dark)
{
    paintFocusRing(painter, rect, radius, EditorPalette::accentColor(dark));
}

// True means the event is used up and the caller must not pass it on. Qt sends ShortcutOverride
// ahead of the key press; accepting it makes the key arrive as an ordinary KeyPress instead of
// firing a shortcut, so both types are claimed and the click waits for the second.
bool cardButtonKey(QAbstractButton &button, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is masked out; Shift+Return or
    // Ctrl+Return is left to others.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // The key is the focused control's, not the shortcut of the card around
    // it. A repeat of a key held down since before (the card came, or took
    // the keyboard, under it) presses nothing: only a fresh press does.
    event->accept();
    // A disabled button or a repeat still uses up the key, without a click. The click may run an
    // action that removes the card, so nothing touches the button after it.
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && button.isEnabled()) button.click();
    return true;
}

namespace {

// Gives the key handling to a button whose class does not override event() for it. It is a child
// of the button, so the reference cannot outlive what it refers to.
class ReturnWhileFocused final : public QObject {
public:
    explicit ReturnWhileFocused(QAbstractButton &button) : QObject(&button), m_button(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_button && cardButtonKey(m_button, event)) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton &m_button;
};

} // namespace

void takeReturnWhileFocused(QAbstractButton &button)
{
    // The button owns the filter. A second call adds another, but the filter installed last runs
    // first and ends the event, so one press still gives one click.
    button.installEventFilter(new ReturnWhileFocused(button));
}

// --- Icon button -----------------------------------------------------------

CardIconButton::CardIconButton(QString symbol, const QString &help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
{
    // Reads m_symbol, since the parameter was moved from in the initialiser list.
    setObjectName(QStringLiteral("cardIconButton.") + m_symbol);
    setToolTip(help);
    setAccessibleName(help);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    // The same 20 by 20 square with radius 6 is written out in paintEvent and hitButton; change
    // the three together or the clickable shape parts from the drawn one.
    setFixedSize(20, 20);
    setAttribute(Qt::WA_Hover);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// On the band the button paints its own surface behind the glyph. The dark flag counts just there;
// off the band paintEvent judges darkness by the palette.
void CardIconButton::setOnBand(bool onBand, bool dark)
{
    m_onBand = onBand;
    m_dark = dark;
    update();
}

void CardIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 20, 20);
    // Off the band the window colour decides: a lightness under 0.5 counts as dark.
    const bool dark = m_onBand ? m_dark : palette().color(QPalette::Window).lightnessF() < 0.5;
    painter.setPen(Qt::NoPen);
    if (m_onBand) {
        painter.setBrush(cardSurfaceColor(m_dark));
        painter.drawRoundedRect(box, 6, 6);
    }
    // Without the pointer over it the alpha is 0, so this fill leaves no mark.
    painter.setBrush(cardPrimary(dark, m_hovering ? 0.14 : 0.0));
    painter.drawRoundedRect(box, 6, 6);
    QColor ink = EditorPalette::secondaryLabelColor(dark);
    FileGlyphs::paintSymbol(painter, m_symbol.toStdString(), QRectF(4, 4, 12, 12), ink, 1.7);
    if (hasFocus()) paintCardFocusRing(painter, box, 6, dark);
}

bool CardIconButton::event(QEvent *event)
{
    if (cardButtonKey(*this, event)) return true;
    return QAbstractButton::event(event);
}

bool CardIconButton::hitButton(const QPoint &position) const
{
    // The rounded square is the button: its cut corners are not.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 20, 20), 6, 6);
    // Half a pixel is added to test the pixel's centre. Pixel (0, 0) becomes (0.5, 0.5), about 7.8
    // from the corner's centre at (6, 6) and so outside the radius of 6; pixel (2, 2) is about 4.9
    // away and hits.
    return shape.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void CardIconButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CardIconButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- Fold and dismiss ------------------------------------------------------

CardChromeButtons::CardChromeButtons(const QString &fold, const QString &foldHelp, std::function<void()> onFold,
                                     const QString &dismissHelp, std::function<void()> onDismiss, bool onBand, double margin,
                                     bool dark, QWidget *parent)
    : QWidget(parent)
    , m_fold(new CardIconButton(fold, foldHelp, std::move(onFold), this))
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(2);
    // A margin of 9 sits flush; more moves the pair inward, less outward
    // (the owner's row takes the outward part off its own margin).
    m_trailingShift = int(std::lround(margin - 9));
    // A margin of 12 gives a shift of 3 and 3 pixels on the right; a margin of 6 gives -3, which a
    // layout margin here clamps to 0 while m_trailingShift keeps the -3.
    row->setContentsMargins(0, 0, std::max(m_trailingShift, 0), 0);
    row->addWidget(m_fold);
    m_fold->setOnBand(onBand, dark);
    // Without a dismiss handler the second button is not built and the row holds the fold button
    // alone.
    if (onDismiss) {
        m_dismiss = new CardIconButton(QStringLiteral("xmark"), dismissHelp, std::move(onDismiss), this);
        m_dismiss->setOnBand(onBand, dark);
        row->addWidget(m_dismiss);
    }
}

// --- Prominent button ------------------------------------------------------

CardProminentButton::CardProminentButton(const QString &title, bool dark, QWidget *parent)
    : QPushButton(title, parent)
    , m_dark(dark)
{
    setAutoDefault(false);
    setDefault(true);
}

QColor CardProminentButton::fillColor() const
{
    QColor fill = EditorPalette::accentColor(m_dark);
    if (isDown()) fill = EditorPalette::mix(QColor(Qt::black), fill, 0.18);
    // Scales the alpha already there, so a translucent accent stays in proportion. The pressed and
    // disabled changes can both apply.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
    return fill;
}

void CardProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill keeps the style's button margins, so the button lines up with
    // the plain ones beside it.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    if (hasFocus()) {
        QColor ring = EditorPalette::accentColor(m_dark);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring's path runs half a pixel outside the fill's edge, with a radius one larger to
        // keep the corners nearly parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius + 1, cornerRadius + 1);
    }
    QColor ink(Qt::white);
    if (!isEnabled()) ink.setAlphaF(0.6);
    painter.setPen(ink);
    painter.setFont(font());
    // With TextShowMnemonic an ampersand in the title underlines the next letter instead of being
    // printed.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// --- Surface backing -------------------------------------------------------

CardSurfaceBacking::CardSurfaceBacking(QWidget *control, bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    setObjectName(QStringLiteral("cardSurfaceBacking"));
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(control);
    // Copied so that a layout stretches the backing as it would the bare control. This happens
    // once: a policy set on the control later is not followed.
    setSizePolicy(control->sizePolicy());
}

void CardSurfaceBacking::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardSurfaceColor(m_dark));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// --- Click shield ----------------------------------------------------------

InactiveClickShield::InactiveClickShield(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inactiveClickShield"));
    setAttribute(Qt::WA_NoSystemBackground);
    // The parent must not be null: the shield watches its events to keep covering it, and follow()
    // reads its rectangle.
    parent->installEventFilter(this);
    follow();
}

// Brings mouse transparency, size and stacking up to date together. It can be called at any time,
// as it depends on nothing but the window's and the parent's present state.
void InactiveClickShield::follow()
{
    // Transparent to the mouse while the window is key: every click then
    // reaches the card under the shield.
    setAttribute(Qt::WA_TransparentForMouseEvents, cardWindowIsKey(this));
    setGeometry(parentWidget()->rect());
    raise();
}

bool InactiveClickShield::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Show:
        // A new child is stacked above its older siblings, so the shield has to be raised again or
        // clicks would reach that child in an inactive window.
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sends a copy of the event to the remembered target, with the local position worked out anew for
// that widget. Does nothing when there is no target, which is how the release after a taken press
// is dropped.
void InactiveClickShield::forward(QMouseEvent *event)
{
    QWidget *target = m_forwardTarget;
    if (!target) return;
    QMouseEvent copy(event->type(), target->mapFromGlobal(event->globalPosition()), event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(target, &copy);
}

void InactiveClickShield::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (cardWindowIsKey(this)) {
        // The window became key without telling the shield: the press goes
        // on to what lies under it, and the shield steps aside.
        follow();
        // Must come before the lookup: childAt passes over widgets that are transparent to the
        // mouse, and would otherwise find the shield itself.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_forwardTarget = window()->childAt(window()->mapFromGlobal(event->globalPosition().toPoint()));
        if (m_forwardTarget == this) m_forwardTarget = nullptr;
        forward(event);
        return;
    }
    // The window was inactive: this press wakes it and goes no further. With the target empty, the
    // matching release is not forwarded either, so the card sees no half of a click.
    m_forwardTarget = nullptr;
    ++m_taken;
    if (QWidget *top = window()) top->activateWindow();
}

// Qt delivers the release to the widget that took the press, even if the shield has turned
// transparent since. It goes to the same target as the press, which is then forgotten.
void InactiveClickShield::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    forward(event);
    m_forwardTarget = nullptr;
    follow();
}

void InactiveClickShield::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // The second press of a quick pair arrives as a double click. If the first one woke the
    // window, this one is meant for the card, and the target is kept for the release that follows.
    if (cardWindowIsKey(this)) {
        m_forwardTarget = window()->childAt(window()->mapFromGlobal(event->globalPosition().toPoint()));
        if (m_forwardTarget == this) m_forwardTarget = nullptr;
        forward(event);
    }
}

bool InactiveClickShield::event(QEvent *event)
{
    // A window's activation reaches its child widgets as these two events.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        // The base class handles the event first and its answer is returned, so the shield adds to
        // the normal handling without replacing it.
        const bool handled = QWidget::event(event);
        follow();
        return handled;
    }
    return QWidget::event(event);
}

// --- Chrome and frame ------------------------------------------------------

void paintCardChrome(QPainter &painter, const QRectF &rect, double radius, bool stroked, bool dark, bool key)
{
    // The caller gets its painter back with pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (key) {
        // A soft shadow, radius 6, 2 down, 12 % black at its core.
        painter.setPen(Qt::NoPen);
        const int steps = 6;
        // Layers are drawn from the largest to the smallest. At i = 6 the shape is 4 pixels larger
        // than the card on each side, at i = 1 one pixel smaller. Each has an alpha of 0.024, so
        // the shade deepens toward the card, where more of them overlap.
        for (int i = steps; i >= 1; --i) {
            const double spread = i;
            QColor shade(0, 0, 0);
            shade.setAlphaF(float(0.12 / steps * 1.2));
            painter.setBrush(shade);
            painter.drawRoundedRect(rect.translated(0, 2).adjusted(-spread + 2, -spread + 2, spread - 2, spread - 2),
                                    radius + spread - 2, radius + spread - 2);
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardSurfaceColor(dark));
    painter.drawRoundedRect(rect, radius, radius);
    if (stroked && key) {
        painter.setPen(QPen(cardPrimary(dark, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half a pixel so that the one-pixel line lies wholly within the card's edge.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    painter.restore();
}

namespace {

// The ring round a card's chrome while the keyboard is on the card itself;
// it lies over the content and takes no input.
class CardFocusRing final : public QWidget {
public:
    explicit CardFocusRing(CardFrame *frame) : QWidget(frame), m_frame(frame)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // The signal covers the whole application, so the ring repaints just when the frame or its
        // content gains or loses the keyboard. The content is asked for at each signal, so a
        // replaced one is picked up.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *before, QWidget *now) {
            const auto onCard = [this](QWidget *widget) { return widget && (widget == m_frame || widget == m_frame->content()); };
            if (onCard(before) || onCard(now)) update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_frame->holdsKeyboard()) return;
        QPainter painter(this);
        paintCardFocusRing(painter, m_frame->chromeRect(), m_frame->chrome().cornerRadius, m_frame->dark());
    }

private:
    CardFrame *m_frame;
};

} // namespace

CardFrame::CardFrame(bool narrow, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_shield(nullptr)
    , m_focusRing(nullptr)
    , m_narrow(narrow)
    , m_dark(dark)
{
    // The arrow over the whole card; presses on its empty parts stop here.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(); the frame has no layout of its own that would say so for
    // it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_focusRing = new CardFocusRing(this);
    // Created after the ring so that the shield lies on top.
    m_shield = new InactiveClickShield(this);
}

// True for the frame or the content widget itself, not for a control inside the content: with a
// button focused, the ring gives way to the button's own.
bool CardFrame::holdsKeyboard() const
{
    return hasFocus() || (m_content && m_content->hasFocus());
}

void CardFrame::holdKeyboard()
{
    (m_content ? m_content : static_cast<QWidget *>(this))->setFocus(Qt::OtherFocusReason);
}

// Follows the window's tab order once round and returns the first visible, enabled Tab stop inside
// the card, or null if it has none.
QWidget *CardFrame::firstTabStop() const
{
    QWidget *top = window();
    for (QWidget *widget = top->nextInFocusChain(); widget && widget != top; widget = widget->nextInFocusChain())
        if (isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(top) && widget->isEnabled())
            return widget;
    return nullptr;
}

// QWidget hands a child's Tab up to its parent, so this also runs for controls inside the card;
// those keep the normal order. With the keyboard on the card itself, Tab enters at the card's
// first stop.
bool CardFrame::focusNextPrevChild(bool next)
{
    if (!holdsKeyboard()) return QWidget::focusNextPrevChild(next);
    QWidget *first = firstTabStop();
    if (!first) return QWidget::focusNextPrevChild(next);
    first->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Shift+Tab goes on from there to the stop before it.
    return next || QWidget::focusNextPrevChild(false);
}

// The space between the frame's edge and the content. The sides, 6 on top and 2 below match
// chromeRect() and must change with it. In a wide card with a padding of 12 and an outset of 4,
// this gives 19 left, 18 top, 23 right and 14 below.
QMargins CardFrame::outer() const
{
    const int side = m_narrow ? 10 : 11;
    const int inner = m_chrome.innerPadding;
    const int outset = m_chrome.leadingOutset;
    return QMargins(side + inner - outset, 6 + inner, side + inner, 2 + inner);
}

void CardFrame::setChrome(Chrome chrome)
{
    m_chrome = chrome;
    updateGeometry();
    // Null stands for no real resize: the children are placed anew under the new padding, and the
    // base class is not called.
    resizeEvent(nullptr);
    update();
}

// The frame becomes the content's parent and deletes it when another takes its place. Null leaves
// the card empty.
void CardFrame::setContent(QWidget *content)
{
    if (m_content) {
        // Gone at once, though deleted later: its own click may be running.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        content->show();
    }
    resizeEvent(nullptr);
    // The new content was stacked on top. The ring goes over it and the shield last, over both, or
    // clicks in an inactive window would land on the ring's level or below.
    m_focusRing->raise();
    m_shield->raise();
    updateGeometry();
}

QRectF CardFrame::chromeRect() const
{
    const int side = m_narrow ? 10 : 11;
    return QRectF(rect()).adjusted(side, 6, -side, -2);
}

int CardFrame::heightForWidth(int width) const
{
    const QMargins m = outer();
    if (!m_content) return m.top() + m.bottom();
    // Clamped because a layout may ask with a width smaller than the margins. With 19 and 23 at
    // the sides, a width of 400 leaves the content 358.
    const int inner = std::max(width - m.left() - m.right(), 0);
    const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : m_content->sizeHint().height();
    return h + m.top() + m.bottom();
}

QSize CardFrame::sizeHint() const
{
    const QMargins m = outer();
    const QSize content = m_content ? m_content->sizeHint() : QSize();
    const int width = content.width() + m.left() + m.right();
    // The height is the one at the width the card is drawn at (its band's
    // before it is laid out): narrower than the content's one line, a
    // message wraps and an action moves under it.
    const int drawn = this->width() > 0 ? this->width() : parentWidget() ? parentWidget()->width() : 0;
    return {width, heightForWidth(drawn > 0 ? drawn : width)};
}

QSize CardFrame::minimumSizeHint() const
{
    const QMargins m = outer();
    // Room for 40 pixels of content across and none down, so the card can be made shorter than its
    // content asks for.
    return {m.left() + m.right() + 40, m.top() + m.bottom()};
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCardChrome(painter, chromeRect(), m_chrome.cornerRadius, m_chrome.stroked, m_dark, cardWindowIsKey(this));
}

void CardFrame::resizeEvent(QResizeEvent *event)
{
    if (m_content) m_content->setGeometry(rect().marginsRemoved(outer()));
    m_focusRing->setGeometry(rect());
    if (event) {
        // Only a changed width asks for new measuring. A change of height alone is the result of
        // such measuring, and asking again would repeat the layout for nothing.
        QWidget::resizeEvent(event);
        // Another width is another height: the band measures again.
        if (event->oldSize().width() != width()) updateGeometry();
    }
}

void CardFrame::mousePressEvent(QMouseEvent *event)
{
    // The card claims its empty parts: a click there goes no further.
    event->accept();
}

void CardFrame::changeEvent(QEvent *event)
{
    // Outline and shadow follow whether the window is key.
    if (event->type() == QEvent::ActivationChange) update();
    QWidget::changeEvent(event);
}

bool CardFrame::event(QEvent *event)
{
    // Content that changes its size hint posts this event to a parent without a layout. It is
    // passed up here, or the layout around the card would keep the old height.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    return QWidget::event(event);
}

} // namespace tamb
