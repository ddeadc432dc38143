#include "language/view/ProblemsPillView.h"
#include "foundation/view/CursorClaim.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "settings/view/TambGlass.h"

namespace tamb {

namespace {

constexpr int problemsLeading = 10; // 9.5 on a whole-pixel grid
constexpr int problemsTrailing = 10;
constexpr int problemsItemSpacing = 8;
constexpr int problemsCountGap = 3;
constexpr qreal problemsSymbolSize = 13;

QFont problemsFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    return font;
}

int problemsPillHeight()
{
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    return int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 10;
}

// The panes' pill warning colour: orange 28 % of the way to yellow.
QColor problemsWarningColour()
{
    const QColor orange(255, 149, 0), yellow(255, 204, 0);
    constexpr double toward = 0.28;
    return QColor::fromRgbF(float(orange.redF() + (yellow.redF() - orange.redF()) * toward),
                            float(orange.greenF() + (yellow.greenF() - orange.greenF()) * toward),
                            float(orange.blueF() + (yellow.blueF() - orange.blueF()) * toward));
}

enum class Mark { Error, Warning, Clean };

struct Item {
    Mark mark;
    QString count; // empty for the check
};

std::vector<Item> itemsFor(const ProblemsPillCounts &counts)
{
    if (counts.empty()) return {{Mark::Clean, {}}};
    std::vector<Item> items;
    if (counts.errors > 0) items.push_back({Mark::Error, QString::number(counts.errors)});
    if (counts.warnings > 0) items.push_back({Mark::Warning, QString::number(counts.warnings)});
    return items;
}

void paintMark(QPainter &painter, Mark mark, const QRectF &box)
{
    painter.save();
    switch (mark) {
    case Mark::Error: {
        // An octagon with a cross.
        QPainterPath octagon;
        const qreal cut = box.width() * 0.29;
        octagon.moveTo(box.left() + cut, box.top());
        octagon.lineTo(box.right() - cut, box.top());
        octagon.lineTo(box.right(), box.top() + cut);
        octagon.lineTo(box.right(), box.bottom() - cut);
        octagon.lineTo(box.right() - cut, box.bottom());
        octagon.lineTo(box.left() + cut, box.bottom());
        octagon.lineTo(box.left(), box.bottom() - cut);
        octagon.lineTo(box.left(), box.top() + cut);
        octagon.closeSubpath();
        painter.fillPath(octagon, QColor(255, 59, 48));
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = box.adjusted(4, 4, -4, -4);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
        break;
    }
    case Mark::Warning: {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.fillPath(triangle, problemsWarningColour());
        painter.setPen(QPen(Qt::white, 1.4));
        painter.drawLine(QPointF(box.center().x(), box.top() + 4), QPointF(box.center().x(), box.bottom() - 4));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - 2));
        break;
    }
    case Mark::Clean: {
        const QColor green(52, 199, 89);
        painter.setPen(QPen(green, 1.3));
        painter.drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
        painter.setPen(QPen(green, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {{box.left() + box.width() * 0.3, box.top() + box.height() * 0.52},
                                  {box.left() + box.width() * 0.45, box.top() + box.height() * 0.67},
                                  {box.left() + box.width() * 0.72, box.top() + box.height() * 0.36}};
        painter.drawPolyline(points, 3);
        break;
    }
    }
    painter.restore();
}

} // namespace

ProblemsPillView::ProblemsPillView(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("problemsPill"));
    setFont(problemsFont());
    // The arrow over the pill, even where it floats over text.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    setFocusPolicy(Qt::NoFocus);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "problemsPill", true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (toggle) toggle();
    });
    sync();
}

ProblemsPillView::~ProblemsPillView() = default;

void ProblemsPillView::setResults(const std::vector<Diagnostic> &results)
{
    const auto counts = ProblemsPillCounts::of(results);
    if (counts == m_counts) return;
    m_counts = counts;
    sync();
}

void ProblemsPillView::setPanelOpen(bool open)
{
    if (open == m_panelOpen) return;
    m_panelOpen = open;
    sync();
}

void ProblemsPillView::sync()
{
    setToolTip(QString::fromStdString(m_counts.helpText()));
    setVisible(m_counts.isVisible(m_panelOpen));
    updateGeometry();
    update();
}

QSize ProblemsPillView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = leadingMargin + problemsLeading + problemsTrailing;
    const auto items = itemsFor(m_counts);
    for (size_t index = 0; index < items.size(); ++index) {
        if (index > 0) width += problemsItemSpacing;
        width += problemsSymbolSize;
        if (!items[index].count.isEmpty()) width += problemsCountGap + metrics.horizontalAdvance(items[index].count);
    }
    return {int(std::ceil(width)), problemsPillHeight()};
}

void ProblemsPillView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glass fills the capsule after the leading margin.
    m_glass->paint(painter, QRectF(leadingMargin, 0, width() - leadingMargin, height()));

    const QFontMetricsF metrics(font());
    QColor textColour = palette().color(QPalette::WindowText);
    textColour.setAlphaF(0.9);
    painter.setFont(font());
    qreal x = leadingMargin + problemsLeading;
    const auto items = itemsFor(m_counts);
    for (size_t index = 0; index < items.size(); ++index) {
        if (index > 0) x += problemsItemSpacing;
        const QRectF box(x, (height() - problemsSymbolSize) / 2.0, problemsSymbolSize, problemsSymbolSize);
        paintMark(painter, items[index].mark, box);
        x += problemsSymbolSize;
        if (items[index].count.isEmpty()) continue;
        x += problemsCountGap;
        const qreal advance = metrics.horizontalAdvance(items[index].count);
        painter.setPen(textColour);
        painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, items[index].count);
        x += advance;
    }
}

} // namespace tamb
