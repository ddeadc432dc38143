#include "window/view/root/TinyPaneView.h"
#include "foundation/ChangedField.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/AppFont.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

namespace tamb {

namespace {

constexpr double glyphSide = 18;

// A pane whose symbol the set lacks shows a page of text.
std::string_view shownSymbol(const std::string &symbol)
{
    return FileGlyphs::hasSymbol(symbol) ? std::string_view(symbol) : std::string_view("doc.text");
}

// In the pixels the tabs' and titles' text beside it is set in: in the
// font's own points the label stood a third taller than they do.
QFont textFont(double pixels) { return appFontInPixels(pixels, QFont::Medium); }

std::string symbolFor(const EditorPane &pane, const EditorTab *tab)
{
    // A pane without an active tab gets the same dashed symbol that an untouched TinyPaneContent
    // starts with.
    if (!tab) return "rectangle.dashed";
    switch (tab->kind) {
    case TabKind::Terminal: return "terminal";
    case TabKind::Assistant: return "sparkles";
    case TabKind::Diff: return "plus.forwardslash.minus";
    case TabKind::Document: break;
    }
    (void)pane;
    return "doc.text";
}

} // namespace

TinyPaneContent TinyPaneContent::of(const EditorPane &pane)
{
    TinyPaneContent content;
    const std::shared_ptr<EditorTab> tab = pane.activeTab();
    content.symbol = symbolFor(pane, tab.get());
    content.tabCount = int(pane.tabs().size());
    // A document prefers the pane's document title and falls back to the tab title; other kinds
    // use the tab title directly. Without a tab the title stays empty.
    if (tab) content.title = visiblePath(tab->kind == TabKind::Document ? pane.documentTitle().value_or(pane.tabTitle(*tab)) : pane.tabTitle(*tab));
    return content;
}

TinyPaneView::TinyPaneView(QWidget *parent) : QWidget(parent) {}

const QFont &TinyPaneView::labelFont()
{
    // Built once, on the first call, so measuring and painting share one font and the returned
    // reference stays valid.
    static const QFont font = textFont(11);
    return font;
}

void TinyPaneView::setContent(TinyPaneContent content)
{
    // Setting equal content again causes no repaint.
    if (storeIfChanged(m_content, std::move(content))) update();
}

void TinyPaneView::setLabelInset(double inset)
{
    m_labelInset = inset;
    update();
}

void TinyPaneView::setLabelHidden(bool hidden)
{
    m_labelHidden = hidden;
    update();
}

void TinyPaneView::setDarkOverride(std::optional<bool> dark)
{
    m_darkOverride = dark;
    update();
}

TinyPaneLabel TinyPaneView::label() const
{
    const QFontMetricsF metrics(labelFont());
    const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
    // An inset larger than the widget leaves a height of zero, not a negative one: height 20 with
    // inset 30 gives 0.
    const double w = width(), h = std::max(0.0, height() - m_labelInset);
    return TinyPaneLabel::layout(m_content.title, m_content.tabCount, w, h, lineHeight, [&](const std::string &text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    });
}

void TinyPaneView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = m_darkOverride.value_or(isDarkScheme(*this));
    painter.fillRect(rect(), EditorPalette::background(dark));
    // The background is already filled here, so a hidden label still leaves an opaque canvas.
    if (m_labelHidden) return;

    const QColor secondary = dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    const QColor tertiary = dark ? QColor(235, 235, 245, 77) : QColor(60, 60, 67, 77);
    const QRectF area(0, m_labelInset, width(), std::max(0.0, height() - m_labelInset));
    const TinyPaneLabel layout = label();
    const QFont countFont = textFont(10);
    const QFontMetricsF titleMetrics(labelFont()), countMetrics(countFont);
    const QString count = layout.tabCount ? QString::fromStdString(*layout.tabCount) : QString();
    painter.setRenderHint(QPainter::TextAntialiasing);

    if (layout.form == TinyPaneLabel::Form::Rotated) {
        // A row of glyph, title and count, turned a quarter counter-clockwise
        // about the strip's centre so it reads from bottom to top.
        const double length = layout.rotatedLength;
        // The 6 is the gap between title and count, reserved just when there is a count.
        const double countWidth = count.isEmpty() ? 0 : countMetrics.horizontalAdvance(count) + 6;
        // With a length of 200 and a count 10 wide, countWidth is 16 and the title may take 200 -
        // 18 - 6 - 16 = 160 before it is elided.
        const double titleRoom = std::max(0.0, length - glyphSide - 6 - countWidth);
        const QString title =
            titleMetrics.elidedText(QString::fromStdString(m_content.title), Qt::ElideRight, titleRoom);
        // Uses the width of the title as elided, so a short title keeps the row centred instead of
        // leaving it spread over the full length.
        const double rowWidth = glyphSide + 6 + titleMetrics.horizontalAdvance(title) + countWidth;
        painter.save();
        // From here until restore() the origin is the strip's centre, x runs up the strip and y
        // runs across it.
        painter.translate(area.center());
        painter.rotate(-90);
        double x = -rowWidth / 2;
        FileGlyphs::paintSymbol(painter, shownSymbol(m_content.symbol), QRectF(x, -glyphSide / 2, glyphSide, glyphSide), secondary);
        x += glyphSide + 6;
        painter.setFont(labelFont());
        painter.setPen(secondary);
        painter.drawText(QRectF(x, -titleMetrics.height() / 2, titleRoom, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += titleMetrics.horizontalAdvance(title) + 6;
        if (!count.isEmpty()) {
            painter.setFont(countFont);
            painter.setPen(tertiary);
            // Drawing at a point places the baseline there; half the ascent below the centre line
            // roughly centres the digits.
            painter.drawText(QPointF(x, countMetrics.ascent() / 2), count);
        }
        painter.restore();
        return;
    }

    QStringList lines;
    if (layout.form == TinyPaneLabel::Form::Wrapped)
        for (const std::string &line : layout.lines) lines << QString::fromStdString(line);
    else
        lines << titleMetrics.elidedText(QString::fromStdString(m_content.title), Qt::ElideRight, std::max(0.0, area.width() - 12));
    const double lineHeight = titleMetrics.ascent() + titleMetrics.descent() + titleMetrics.leading();
    // The column is measured first so it can be centred. Two lines of 14 and a count 12 high give
    // 18 + 5 + 28 = 51, then 51 + 5 + 12 = 68, so drawing starts 34 above the centre. The gaps
    // used while drawing must match these.
    double total = glyphSide + 5 + lineHeight * lines.size();
    if (!count.isEmpty()) total += 5 + countMetrics.height();
    double y = area.center().y() - total / 2;
    FileGlyphs::paintSymbol(painter, shownSymbol(m_content.symbol), QRectF(area.center().x() - glyphSide / 2, y, glyphSide, glyphSide), secondary);
    y += glyphSide + 5;
    painter.setFont(labelFont());
    painter.setPen(secondary);
    for (const QString &line : lines) {
        painter.drawText(QRectF(area.x() + 6, y, area.width() - 12, lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineHeight;
    }
    if (!count.isEmpty()) {
        painter.setFont(countFont);
        painter.setPen(tertiary);
        // The loop left y just below the last line, so adding 5 here gives the gap counted in the
        // total.
        painter.drawText(QRectF(area.x(), y + 5, area.width(), countMetrics.height()), Qt::AlignHCenter | Qt::AlignTop, count);
    }
}

} // namespace tamb
