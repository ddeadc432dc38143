#include "assistant/ui/composer/view/QueuedBubblesView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

#include "assistant/chat/AssistantState.h"

namespace tamb {

namespace {

constexpr int sidePad = 16;
constexpr int rowGap = 6;
constexpr int textPadX = 12;
constexpr int textPadY = 8;
constexpr int maxLines = 3;
constexpr int removeSide = 18;

QFont bubbleFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

QString shownText(const QString &text, int images)
{
    if (!text.trimmed().isEmpty()) return text;
    return images == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(images);
}

} // namespace

QueuedBubblesView::QueuedBubblesView(std::shared_ptr<AssistantState> state, QWidget *parent) : QWidget(parent), m_state(std::move(state))
{
    setObjectName(QStringLiteral("queuedBubbles"));
    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
        using Field = AssistantState::Field;
        if (field == Field::Queued || field == Field::EditingQueuedID || field == Field::QueueHeld || field == Field::IsResponding) reload();
    });
    reload();
}

QueuedBubblesView::~QueuedBubblesView() = default;

int QueuedBubblesView::bubbleWidth(double textWidth, int available)
{
    const int room = std::max(0, available - 2 * sidePad - removeSide - 6);
    return std::max(0, std::min({maxBubbleWidth, room, int(std::ceil(textWidth)) + 2 * textPadX}));
}

void QueuedBubblesView::reload()
{
    m_ids.clear();
    m_texts.clear();
    m_imageCounts.clear();
    for (const PendingMessage &message : m_state->visibleQueue()) {
        m_ids.push_back(message.id);
        m_texts.push_back(QString::fromStdString(message.text));
        m_imageCounts.push_back(int(message.images.size()));
    }
    resizeEvent(nullptr);
    update();
}

QSize QueuedBubblesView::sizeHint() const { return QSize(400, m_height); }

void QueuedBubblesView::resizeEvent(QResizeEvent *)
{
    const QFontMetricsF metrics(bubbleFont());
    m_bubbles.clear();
    int y = m_ids.empty() ? 0 : rowGap;
    const bool resume = m_state->queueHeld() && !m_ids.empty() && !m_state->isResponding();
    m_resume = QRect();
    if (resume) {
        const int width = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Resume")))) + 12;
        m_resume = QRect(this->width() - sidePad - width, y, width, int(std::ceil(metrics.height())) + 8);
        y += m_resume.height() + rowGap;
    }
    for (size_t i = 0; i < m_ids.size(); ++i) {
        const QString text = shownText(m_texts[i], m_imageCounts[i]);
        const int widthLimit = bubbleWidth(1e6, this->width()) - 2 * textPadX;
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1, widthLimit), 1e6), Qt::TextWordWrap, text);
        const int width = bubbleWidth(bounds.width(), this->width());
        const int lines = std::min(maxLines, std::max(1, int(std::round(bounds.height() / metrics.lineSpacing()))));
        const int height = int(std::ceil(lines * metrics.lineSpacing())) + 2 * textPadY;
        m_bubbles.push_back(QRect(this->width() - sidePad - width, y, width, height));
        y += height + rowGap;
    }
    if (y != m_height) {
        m_height = y;
        setFixedHeight(m_height);
        updateGeometry();
    }
}

QRect QueuedBubblesView::removeRect(const QRect &bubble) const
{
    return QRect(bubble.left() - removeSide - 6, bubble.center().y() - removeSide / 2, removeSide, removeSide);
}

void QueuedBubblesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = bubbleFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QColor ink = palette().color(QPalette::WindowText);
    if (!m_resume.isNull()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawText(m_resume, Qt::AlignCenter, QStringLiteral("Resume"));
    }
    for (size_t i = 0; i < m_bubbles.size(); ++i) {
        const QRect &bubble = m_bubbles[i];
        // Waiting messages are drawn dimmed.
        painter.setOpacity(0.6);
        QColor fill = ink;
        fill.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(bubble), 12, 12);
        painter.setPen(ink);
        const QRectF textArea = QRectF(bubble).adjusted(textPadX, textPadY, -textPadX, -textPadY);
        QString text = shownText(m_texts[i], m_imageCounts[i]);
        // Cut to the lines the bubble shows.
        const QRectF full = metrics.boundingRect(QRectF(0, 0, textArea.width(), 1e6), Qt::TextWordWrap, text);
        if (full.height() > textArea.height() + 1) {
            while (!text.isEmpty() &&
                   metrics.boundingRect(QRectF(0, 0, textArea.width(), 1e6), Qt::TextWordWrap, text + QChar(0x2026)).height() >
                       textArea.height() + 1)
                text.chop(std::max<qsizetype>(1, text.size() / 8));
            text += QChar(0x2026);
        }
        painter.drawText(textArea, Qt::TextWordWrap, text);
        painter.setOpacity(1);
        const QRect remove = removeRect(bubble);
        QColor button = ink;
        button.setAlphaF(0.35f);
        painter.setPen(QPen(button, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(remove).adjusted(1, 1, -1, -1));
        const QRectF cross = QRectF(remove).adjusted(6, 6, -6, -6);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void QueuedBubblesView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_resume.contains(point)) {
        m_state->setQueueHeld(false);
        m_state->sendNextQueued();
        return;
    }
    for (size_t i = 0; i < m_bubbles.size(); ++i) {
        const std::string id = m_ids[i];
        if (removeRect(m_bubbles[i]).contains(point)) {
            m_state->removeQueued(id);
            return;
        }
        if (m_bubbles[i].contains(point)) {
            m_state->beginQueuedEdit(id);
            m_state->focusComposer();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace tamb
