/*
 * Draws the pill and moves the default from one account row to another by drag and drop. A left
 * press arms the pill, a long enough move turns that press into a drag of the account's payload,
 * and the row under the pointer has its delegate check the payload before it accepts. The row
 * decides nothing itself: setDelegate gives it the rules and the action, and replaces both on each
 * call. A change of default made by a drop is held back until the drag has ended.
 */
#include "assistant/accounts/view/DefaultPill.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <cmath>

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "look/palette/EditorPalette.h"
#include "look/glass/TambGlass.h"

namespace tamb {

namespace {

constexpr double kHeight = 17;
constexpr double kPadding = 6;

QFont pillFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QString pillText() { return QStringLiteral("Default"); }

} // namespace

DefaultPill::DefaultPill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("defaultPill"));
    setAccessibleName(QStringLiteral("Default account"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::OpenHandCursor);
}

QSize DefaultPill::sizeHint() const
{
    const double text = QFontMetricsF(pillFont()).horizontalAdvance(pillText());
    // The text width is rounded up so that the label is not cut by a fraction of a pixel; the
    // padding counts once for each side.
    return QSize(int(std::ceil(text + 2 * kPadding)), int(kHeight));
}

void DefaultPill::paintPill(QPainter &painter) const
{
    const QColor accent = EditorPalette::accentColor(TambGlass::isDark(*this));
    QColor wash = accent;
    wash.setAlphaF(0.16f);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setFont(pillFont());
    painter.setPen(accent);
    painter.drawText(bounds, Qt::AlignCenter, pillText());
}

void DefaultPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPill(painter);
}

QPixmap DefaultPill::dragImage() const
{
    const QWindow *shown = window() ? window()->windowHandle() : nullptr;
    const double scale = shown ? shown->devicePixelRatio() : 2;
    // Device pixels, rounded up: a height of 17 at scale 1.5 is 25.5 and becomes 26, so the last
    // row is not lost.
    QPixmap picture(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))));
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    // A QPainter cannot draw on an empty pixmap, so an unsized pill returns its picture unpainted.
    if (width() > 0 && height() > 0) {
        QPainter painter(&picture);
        paintPill(painter);
    }
    return picture;
}

void DefaultPill::mousePressEvent(QMouseEvent *event)
{
    // The press is the pill's alone: clicking it does nothing else.
    event->accept();
    if (event->button() == Qt::LeftButton && !m_accountID.empty()) m_pressed = event->position();
}

void DefaultPill::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->position() - *m_pressed;
    // The straight distance counts, not each axis: a move of (2, 2) is 2.83 and stays a click, (3,
    // 1) is 3.16 and drags.
    if (std::hypot(moved.x(), moved.y()) <= 3) return;
    const QPointF press = *m_pressed;
    // Disarmed before the drag begins, so that further moves of the same press start no second
    // drag.
    m_pressed.reset();
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdString(AccountDefaultDropDelegate::payload(m_accountID)));
    AssistantImageDragSource::beginDrag(std::move(data), dragImage(), QRectF(rect()), this, press, Qt::MoveAction);
}

void DefaultPill::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    m_pressed.reset();
}

AccountDropRow::AccountDropRow(QWidget *parent) : QWidget(parent) { setAcceptDrops(true); }

void AccountDropRow::setDelegate(AccountDefaultDropDelegate delegate, QWidget *offered)
{
    m_delegate = std::move(delegate);
    if (offered) offered->hide();
    const bool canTake = m_delegate.canTake;
    // The faded pill shows only where the row may take the default.
    m_delegate.targeted = [offered, canTake](bool on) {
        if (offered) offered->setVisible(on && canTake);
    };
}

void AccountDropRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_delegate.validateDrop(event->mimeData() && event->mimeData()->hasText())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_inside = true;
    m_delegate.dropEntered();
}

void AccountDropRow::dragMoveEvent(QDragMoveEvent *event)
{
    // Set only by an accepted enter, so a refused payload stays refused while it moves over the
    // row.
    if (!m_inside) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void AccountDropRow::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    if (!m_inside) return;
    m_inside = false;
    m_delegate.dropExited();
}

void AccountDropRow::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the flag is cleared here too.
    m_inside = false;
    const QMimeData *data = event->mimeData();
    const std::optional<std::string> text = data && data->hasText() ? std::optional(data->text().toStdString()) : std::nullopt;
    // The default changes once the drag is over: the redraw it brings
    // replaces the rows and the pill that Qt still uses until then.
    AccountDefaultDropDelegate delegate = m_delegate;
    // Only the local copy gets the delayed call; m_delegate keeps its own. An empty setDefault
    // stays empty, so the delegate can still tell that there is none.
    if (delegate.setDefault)
        delegate.setDefault = [setDefault = delegate.setDefault, context = QPointer<QObject>(window())] {
            AssistantImageDragSource::afterDrag(context.data(), setDefault);
        };
    if (!delegate.performDrop(text)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

} // namespace tamb
