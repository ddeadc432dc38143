/*
 * Draws a rounded chip with a leading glyph and lays out a label and a dismiss button on it.
 * configure() stores the fields, and the later steps read them from there: elide() shortens the
 * text to the label's present width, paintEvent() draws the glyph, and a click calls the stored
 * closure. The full text stays in the fields, so each resize shortens it afresh.
 */
#include "git/pane/view/GitChip.h"

#include "foundation/view/PlainText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/ColourAlpha.h"

namespace tamb {

namespace {

constexpr int symbolBox = 12;

// The dismiss button: the filled circle with a cross, over a padded
// rectangle that takes the clicks.
class DismissButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The cross is cut out of the circle: drawn in a picture of its
        // own, so the cut shows the chip, not a hole in the window.
        const QPixmap symbol =
            symbolImage("xmark.circle.fill", 11, FileIcon::Weight::Regular, SidebarStyle::secondaryLabel(palette()));
        // The logical size, not the pixel count, keeps the symbol centred on screens with a scale
        // above 1.
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }
};

} // namespace

GitChip::GitChip(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(20);
    auto *row = new QHBoxLayout(this);
    // The layout holds no glyph: this left margin of 6 + 12 + 4 = 22 keeps its place free, and
    // paintEvent() centres it there at x = 12.
    row->setContentsMargins(6 + symbolBox + 4, 0, 0, 0);
    row->setSpacing(4);
    m_label = new QLabel(this);
    // Branch and ref names are shown as typed, never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    QFont font = m_label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    // With its width hint ignored, the label takes the room it is given, so the shortened text
    // never sets the width it was shortened to.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette colours = m_label->palette();
    colours.setColor(QPalette::WindowText, withAlpha(SidebarStyle::label(colours), 0.85));
    m_label->setPalette(colours);
    row->addWidget(m_label, 1);
    row->addSpacing(2);
    m_dismiss = new DismissButton(this);
    m_dismiss->setFixedSize(11 + 12, 20);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setCursor(Qt::ArrowCursor);
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_fields.onDismiss) m_fields.onDismiss();
    });
    row->addWidget(m_dismiss);
}

void GitChip::configure(Fields fields)
{
    m_fields = std::move(fields);
    // The tooltip falls back to the unshortened text only when help is none; an empty string would
    // count as help.
    m_label->setToolTip(plainToolTip(QString::fromStdString(m_fields.help.value_or(m_fields.text))));
    m_dismiss->setToolTip(QString::fromStdString(m_fields.dismissHelp));
    elide();
    update();
}

// Glyph room 22, 20 for the label, the gap of 2 and the button's 23 make 67.
QSize GitChip::minimumSizeHint() const { return {6 + symbolBox + 4 + 20 + 2 + 23, 20}; }

void GitChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void GitChip::elide()
{
    const QString text = QString::fromStdString(m_fields.text);
    const int room = std::max(0, m_label->width());
    m_label->setText(QFontMetricsF(m_label->font()).elidedText(text, Qt::ElideMiddle, room));
}

void GitChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(SidebarStyle::secondaryLabel(palette()), 0.15));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    FileGlyphs::paintSymbol(painter, m_fields.symbol, QPointF(6 + symbolBox / 2.0, height() / 2.0), 10, FileIcon::Weight::Medium,
                            withAlpha(SidebarStyle::secondaryLabel(palette()), 0.85));
}

} // namespace tamb
