#include "git/pane/view/GitBranchNamingCell.h"
#include "foundation/view/AppFont.h"
#include "foundation/view/ClearField.h"

#include <QtCore/QTimer>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <cmath>

#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

GitBranchNamingCell::GitBranchNamingCell(const QString &placeholder, QWidget *parent) : QWidget(parent)
{
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("namingField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    clearFieldGround(m_field);
    m_field->installEventFilter(this);
    m_hint = new QLabel(this);
    // The hint names a ref or a commit as typed.
    m_hint->setTextFormat(Qt::PlainText);
    // Small and faint beside the name being typed: 10 pixels (a text
    // point each), in the tertiary ink. The role is named: inside a list's
    // rows a label would take the list's text role and draw at full ink.
    m_hint->setFont(appFontInPixels(10));
    m_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, SidebarStyle::tertiaryLabel(palette));
    m_hint->setPalette(palette);
    m_hint->setForegroundRole(QPalette::WindowText);
}

GitBranchNamingCell::~GitBranchNamingCell() { *m_alive = false; }

bool GitBranchNamingCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field) return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A Return does not end the editing by itself.
            if (commit) commit(m_field->text().toStdString());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            deliverCancel();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        deliverCancel();
    }
    return false;
}

void GitBranchNamingCell::deliverCancel()
{
    if (m_ending) return;
    m_ending = true;
    std::weak_ptr<bool> alive = m_alive;
    if (cancel) cancel();
    if (!alive.expired()) m_ending = false;
}

void GitBranchNamingCell::flashFieldError()
{
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255, 59, 48, 64); border-radius: 4px; }"));
    ++m_flashes;
    std::weak_ptr<bool> alive = m_alive;
    // Each flash ends 0.6 s after it was made; flashes do not extend each
    // other.
    Clock &clock = m_clock ? *m_clock : Clock::system();
    clock.schedule(std::chrono::milliseconds(600), mainQueue(), [this, alive] {
        if (alive.expired()) return;
        m_flashes = 0;
        // Off again, the field takes the window's colours as they are now.
        m_field->setStyleSheet(QString());
    });
}

bool GitBranchNamingCell::isFlashing() const { return m_flashes > 0; }

void GitBranchNamingCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void GitBranchNamingCell::layoutChildren()
{
    const double right = width() - 16;
    double left = 16 + indent * depth;
    if (symbol) left += 17;
    const QFontMetricsF text(m_field->font());
    const double textHeight = std::ceil(text.ascent() + text.descent());
    const double inset = (height() - textHeight) / 2;
    const QFontMetricsF hintMetrics(m_hint->font());
    // The owner sets the hint's text; what is shown may be cut from it.
    if (m_hint->text() != m_shownHint) m_hintText = m_hint->text();
    const double hintWidth = std::min<double>(std::ceil(hintMetrics.horizontalAdvance(m_hintText)), 120);
    // A long hint is cut at its head.
    m_shownHint = hintMetrics.elidedText(m_hintText, Qt::ElideLeft, hintWidth);
    m_hint->setText(m_shownHint);
    m_hint->setGeometry(QRectF(right - hintWidth, std::round(inset + text.ascent() - hintMetrics.ascent()), hintWidth,
                               std::ceil(hintMetrics.ascent() + hintMetrics.descent()))
                            .toRect());
    m_field->setGeometry(QRectF(left - 2, inset, std::max(right - left - hintWidth - 4, 0.0), std::max(height() - 2 * inset, 0.0))
                             .toRect());
}

void GitBranchNamingCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The naming row always looks selected, with an outline.
    if (width() > 18) {
        const QColor accent = SidebarStyle::accent(palette());
        QRectF band = QRectF(9, 0, width() - 18, height()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor fill = accent;
        fill.setAlphaF(0.10);
        QPainterPath path;
        path.addRoundedRect(band, 8, 8);
        painter.fillPath(path, fill);
        painter.setPen(QPen(accent, 1.5));
        painter.drawPath(path);
    }
    if (symbol) {
        const QColor colour = current ? SidebarStyle::accent(palette()) : palette().color(QPalette::WindowText);
        FileGlyphs::paintSymbol(painter, *symbol, QPointF(16 + indent * depth + 6, height() / 2.0), 11,
                                current ? FileIcon::Weight::Bold : FileIcon::Weight::Semibold, colour);
    }
}

} // namespace tamb
