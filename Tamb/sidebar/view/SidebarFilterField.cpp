/*
 * Draws a filter box around a frameless line edit and tells its owner about edits through two
 * callbacks. Hover, focus and text together decide how it looks, so whatever changes one of them
 * ends in sync(), which sets the clear button, the placeholder's colour and asks for a repaint.
 * The callbacks may be left unset. Geometry comes from metrics(), which the constructor's margins
 * and paintEvent both use, so that text and painted icon stay aligned.
 */
#include "sidebar/view/SidebarFilterField.h"
#include "foundation/ChangedField.h"
#include "foundation/view/CursorClaim.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

namespace {

constexpr int iconBox = 16;

// Runs clockwise from the top-left corner, each corner a quadratic curve with the rectangle's own
// corner as its control point. Two radii on one side must not add up to more than that side's
// length, or its edge runs backwards.
QPainterPath roundedRect(const QRectF &r, const double radii[4])
{
    QPainterPath path;
    const double tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + tl);
    path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
    path.closeSubpath();
    return path;
}

} // namespace

// The radii fit the minimum height: a Window band is 26 high, with 12 + 14 on its left side and 13
// + 13 on its right.
SidebarFilterField::Metrics SidebarFilterField::metrics(Foot foot)
{
    if (foot == Foot::Card) return {23, {11, 11, 11, 11}, 6, 6, 6};
    return {26, {12, 13, 13, 14}, 9, 7.5, 9};
}

SidebarFilterField::SidebarFilterField(Foot foot, QString help, QWidget *parent) : QWidget(parent), m_foot(foot)
{
    setObjectName(QStringLiteral("sidebarFilterField"));
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
    const Metrics m = metrics(foot);
    auto *layout = new QHBoxLayout(this);
    // Room for the icon is kept on the left: for a Card 6 + 5 + 16 + 5 = 32 points, for a Window
    // 35. The casts drop fractions, so a vertical 7.5 becomes 7.
    layout->setContentsMargins(int(m.leading + 5 + iconBox + 5), int(m.vertical), int(m.trailing + 5), int(m.vertical));
    layout->setSpacing(5);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QStringLiteral("Filter"));
    QFont font = m_edit->font();
    font.setPixelSize(12);
    m_edit->setFont(font);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_edit->palette();
    // A transparent base lets the band painted by the field show behind the text.
    clear.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(clear);
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearFilter"));
    m_clear->setToolTip(QStringLiteral("Clear the filter"));
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(int(m.minimumHeight), int(m.minimumHeight));
    m_clear->setIconSize(QSize(12, 12));
    {
        // 24 pixels at a ratio of 2 make a 12-point picture, so the symbol's centre is at (6, 6).
        QPixmap icon(QSize(24, 24));
        icon.setDevicePixelRatio(2);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        FileGlyphs::paintSymbol(painter, "xmark.circle.fill", QPointF(6, 6), 12, FileIcon::Weight::Regular,
                                SidebarStyle::secondaryLabel(palette()));
        m_clear->setIcon(QIcon(icon));
    }
    layout->addWidget(m_clear);
    // The I-beam over the whole field, padding included, and the arrow over
    // the clear button while there is text to clear; clicks pass through.
    CursorClaim{Qt::IBeamCursor, false, [this](QPointF point) -> std::optional<Qt::CursorShape> {
                    if (!m_edit->text().isEmpty() && m_clear->isVisible() && m_clear->geometry().contains(point.toPoint()))
                        return Qt::ArrowCursor;
                    return std::nullopt;
                }}.apply(this);
    setMinimumHeight(int(m.minimumHeight + 2 * m.vertical));
    // textEdited comes from the user's typing only, not from clear() or setText(). So the clear
    // button and Escape call onTextChanged themselves, and it runs once for each.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        sync();
        if (onTextChanged) onTextChanged(text);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        sync();
        if (onTextChanged) onTextChanged(QString());
    });
    sync();
}

SidebarFilterField::~SidebarFilterField() = default;

QString SidebarFilterField::text() const { return m_edit->text(); }

// Updates the look but does not call onTextChanged: a caller that needs the list filtered by this
// text must see to that itself.
void SidebarFilterField::setText(const QString &text)
{
    m_edit->setText(text);
    sync();
}

void SidebarFilterField::setFocusRequest(int request)
{
    // A repeated value does nothing. Zero is stored without taking the focus, so 1, 0, 1 asks for
    // the keyboard twice.
    if (storeIfChanged(m_focusRequest, request)) if (request > 0) m_edit->setFocus(Qt::OtherFocusReason);
}

bool SidebarFilterField::engaged() const { return m_hovering || m_edit->hasFocus() || !m_edit->text().isEmpty(); }

void SidebarFilterField::sync()
{
    m_clear->setVisible(!m_edit->text().isEmpty());
    QPalette colours = m_edit->palette();
    QColor placeholder = SidebarStyle::secondaryLabel(palette());
    // At rest the placeholder stays set and is only made fully transparent.
    placeholder.setAlphaF(engaged() ? placeholder.alphaF() : 0);
    colours.setColor(QPalette::PlaceholderText, placeholder);
    m_edit->setPalette(colours);
    update();
}

void SidebarFilterField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Metrics m = metrics(m_foot);
    const QRectF band = QRectF(rect()).adjusted(m.leading, m.vertical, -m.trailing, -m.vertical);
    if (engaged()) {
        QColor fill = SidebarStyle::label(palette());
        fill.setAlphaF(0.15f * 0.5f);
        painter.fillPath(roundedRect(band, m.radii), fill);
    }
    // The icon's box begins 5 points inside the band: for a Card its centre is at x = 6 + 5 + 8 =
    // 19 and it ends at 27, 5 points before the text.
    const QPointF centre(band.left() + 5 + iconBox / 2.0, band.center().y());
    const bool filtering = !m_edit->text().isEmpty();
    FileGlyphs::paintSymbol(painter, filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle", centre, 13,
                            FileIcon::Weight::Regular, filtering ? SidebarStyle::accent(palette()) : SidebarStyle::secondaryLabel(palette()));
}

void SidebarFilterField::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    sync();
}

void SidebarFilterField::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    sync();
}

// Reached by presses on the padding and the icon, which no child covers.
void SidebarFilterField::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    m_edit->setFocus(Qt::MouseFocusReason);
}

bool SidebarFilterField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // Escape is consumed in each case, even with no text and no onEscape, so the line edit
        // does not handle it as well.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (!m_edit->text().isEmpty()) {
                m_edit->clear();
                sync();
                if (onTextChanged) onTextChanged(QString());
            } else if (onEscape) {
                onEscape();
            }
            return true;
        }
        // Qt has already moved the focus when it sends these, so engaged() reads the new state.
        // The event still goes on to the line edit.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) sync();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamb
