/*
 * Lays out and paints one row of the navigator from its RepositoryNode. draw asks layout for
 * places, colours and shortened texts in row coordinates, then paints them back to front: band,
 * context outline, marks, trailing text, name. layout works inwards from both edges: leading marks
 * push `left` to the right, the checkmark and trailing text pull `limit` to the left, and the name
 * gets what remains. Tinted images and ink offsets sit in function-local caches that all cells
 * share without a lock, so they belong to one thread.
 */
#include "repository/view/RepositoryNavigatorCell.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PlainText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPaintDevice>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>
#include <map>

#include "repository/RepositoryNode.h"
#include "richtext/RichTextFonts.h"
#include "sidebar/SidebarRowGlide.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/SymbolImages.h"

namespace tamb {

// Eight upper-case hex digits in the order red, green, blue, alpha, each channel cut down to a
// whole number: 0.5 gives 127, thus 7F. Colours of different specs that come to the same digits
// share one cache entry.
QString colorCacheKey(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid()) return colour.name(QColor::HexArgb);
    const auto channel = [](float value) { return int(value * 255); };
    return QStringLiteral("%1%2%3%4")
        .arg(channel(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.alphaF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QPixmap tintedSymbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour)
{
    // Only grows: a handful of names, sizes and colours per appearance.
    static std::map<QString, QPixmap> images;
    // The bars keep neighbouring numbers apart: size 1 with weight 12 would otherwise read like
    // size 11 with weight 2.
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size())) + QLatin1Char('|') + QString::number(pointSize) +
                        QLatin1Char('|') + QString::number(int(weight)) + QLatin1Char('|') + colorCacheKey(colour);
    if (const auto found = images.find(key); found != images.end()) return found->second;
    QPixmap image = symbolImage(name, pointSize, weight, colour);
    // A null image isn't stored, so the next call tries again.
    if (image.isNull()) return image;
    images.emplace(key, image);
    return image;
}

// How far right to shift a symbol so that the centre of its ink, weighted by opacity, falls on the
// middle of its picture. A picture 24 pixels wide at ratio 2 whose ink centres on pixel 10 gives 6
// - 5 = 1 point.
double symbolInkOffset(std::string_view name)
{
    static std::map<std::string, double, std::less<>> offsets;
    if (const auto found = offsets.find(name); found != offsets.end()) return found->second;
    double offset = 0;
    // Measured once per name at this size and weight, and reused for the bolder mark of the
    // current row. Only alpha is read, so the colour doesn't matter.
    const QPixmap picture = symbolImage(name, 11, FileIcon::Weight::Semibold, Qt::black);
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        const double ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1;
        double total = 0, weighted = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const double a = qAlpha(line[x]) / 255.0;
                total += a;
                // A pixel counts at its centre: ink in column 3 alone centres on 3.5.
                weighted += (x + 0.5) * a;
            }
        }
        // A wholly transparent picture keeps the offset 0 instead of dividing by zero.
        if (total > 0) offset = image.width() / ratio / 2 - weighted / total / ratio;
    }
    // Stored even when it is 0 for want of a picture, so each name is measured only once.
    offsets.emplace(std::string(name), offset);
    return offset;
}

RepositoryNavigatorCell::Fonts RepositoryNavigatorCell::Fonts::from(const QFont &system)
{
    Fonts fonts;
    fonts.row = system;
    fonts.currentRow = system;
    fonts.currentRow.setWeight(QFont::DemiBold);
    fonts.section = withTextSize(system, 11);
    fonts.section.setWeight(QFont::DemiBold);
    fonts.trailing = monospacedDigitFont(withTextSize(system, 11));
    return fonts;
}

namespace {

QColor dimText(const QPalette &palette) { return withAlpha(SidebarStyle::isDark(palette) ? Qt::white : Qt::black, 0.5); }
QColor bucketText(const QPalette &palette) { return withAlpha(SidebarStyle::isDark(palette) ? Qt::white : Qt::black, 0.7); }

double lineHeight(const QFontMetricsF &metrics) { return std::ceil(metrics.ascent() + metrics.descent()); }

} // namespace

// Returns coordinates shifted left by x0, while `width` stays that of the whole row; draw passes
// 0. Without a node the result is empty and `drawn` stays false.
RepositoryNavigatorCell::Layout RepositoryNavigatorCell::layout(double width, double x0, double height, const Fonts &fonts,
                                                                const QPalette &palette) const
{
    Layout shown;
    if (!node) return shown;
    using Kind = RepositoryNode::Kind;
    const bool section = node->kind == Kind::Section;
    // Depths 0 and 1 share the first indent; depth 3 starts at 16 + 28 = 44 when x0 is 0.
    double left = 16 - x0 + 14 * std::max(depth - 1, 0);
    const double right = width - x0 - 16;
    const QFont &font = section ? fonts.section : node->isCurrent ? fonts.currentRow : fonts.row;
    const QFontMetricsF metrics(font);
    const double h = lineHeight(metrics);
    // A section title sits 3 above the row's bottom, other rows are centred: at height 28 and line
    // height 14 the tops are 11 and 7.
    const double top = section ? height - 3 - h : (height - h) / 2;
    shown.baseline = top + metrics.ascent();
    // Too narrow for any content. The baseline is already set, so a caller gets it even when
    // nothing is drawn.
    if (right - left <= 24) return shown;
    shown.drawn = true;

    const bool emphasised = isSelected && isFocusedSelection;
    const bool dimmed = node->isMerged() || node->kind == Kind::Detached;
    const QColor label = SidebarStyle::label(palette);
    const QColor secondary = SidebarStyle::secondaryLabel(palette);
    const QColor accent = SidebarStyle::accent(palette);
    // The order decides: white on an emphasised selection overrides everything, then section,
    // outdated bucket and dimmed rows follow.
    const QColor text = emphasised                ? QColor(Qt::white)
                        : section                 ? secondary
                        : node->isOutdatedBucket  ? bucketText(palette)
                        : dimmed                  ? dimText(palette)
                                                  : label;
    const QRectF band(SidebarSelectionBand::sideInset - x0, 0, width - 2 * SidebarSelectionBand::sideInset, height);
    if (isSelected && band.width() > 0) {
        shown.band = band;
        shown.bandEmphasised = emphasised;
    }
    // Half of the 1.5 pen that draw uses, so the stroke stays inside the band's bounds. A selected
    // row shows its band instead.
    if (showsContextOutline && !isSelected && band.width() > 0) shown.contextOutline = band.adjusted(0.75, 0.75, -0.75, -0.75);

    const auto chevron = [&](double x, double y, const QColor &colour) {
        shown.marks.push_back({isCollapsed ? "chevron.right" : "chevron.down", QRectF(x - (isCollapsed ? 0.75 : 0), y, 12, 12), 9,
                               FileIcon::Weight::Medium, colour});
    };
    // A group or remote without children has nothing to fold and shows its symbol, if it has one,
    // through the last branch.
    const bool folds = (node->kind == Kind::Group || node->kind == Kind::Remote) && !node->children.empty();
    if (section) {
        if (!node->children.empty()) chevron(right - 12, top + (h - 12) / 2, emphasised ? QColor(Qt::white) : secondary);
    } else if (folds) {
        const QColor colour = emphasised               ? QColor(Qt::white)
                              : node->isOutdatedBucket ? bucketText(palette)
                              : dimmed                 ? dimText(palette)
                                                       : secondary;
        chevron(left, (height - 12) / 2, colour);
        // The 12 of the box and a gap of 5.
        left += 17;
    } else if (const std::string_view symbol = node->symbolName(); !symbol.empty()) {
        const bool current = node->isCurrent;
        // The ink offset moves the box, so symbols with lopsided pictures still line up from row
        // to row.
        shown.marks.push_back({std::string(symbol), QRectF(left + symbolInkOffset(symbol), (height - 12) / 2, 12, 12), 11,
                               current ? FileIcon::Weight::Bold : FileIcon::Weight::Semibold,
                               emphasised ? QColor(Qt::white) : current ? accent : text});
        left += 17;
    }
    if (node->isOutdatedBucket) {
        const QColor colour = emphasised ? QColor(Qt::white) : bucketText(palette);
        const QPixmap box = tintedSymbolImage("archivebox", 12, FileIcon::Weight::Medium, colour);
        const QSizeF size = box.isNull() ? QSizeF() : box.deviceIndependentSize();
        const QFontMetricsF rowMetrics(fonts.row);
        // Centres the box one point below the middle of the capitals, on a whole point. With top
        // 7, ascent 11, capital height 8 and an image 12 high: 18 - 4 + 1 - 6 = 9.
        const double y = std::round(top + rowMetrics.ascent() - rowMetrics.capHeight() / 2 + 1 - size.height() / 2);
        Layout::Mark mark{"archivebox", QRectF(QPointF(left, y), size), 12, FileIcon::Weight::Medium, colour};
        // The place is already final, so draw must take the box's corner as it is.
        mark.centred = false;
        shown.marks.push_back(mark);
        left += size.width() + 4;
    }
    // A section keeps the chevron's room free even when it has no children, so its texts end at
    // the same place either way.
    double limit = section ? right - 17 : right;
    if (node->isCurrent) {
        shown.marks.push_back({"checkmark", QRectF(limit - 11.5, (height - 11) / 2, 11, 11), 9, FileIcon::Weight::Bold,
                               emphasised ? QColor(Qt::white) : accent});
        limit -= 17;
    }
    if (node->trailing && !node->trailing->empty()) {
        const QFontMetricsF trailing(fonts.trailing);
        const QString words = visibleBidiControls(QString::fromStdString(*node->trailing));
        const double u = std::min(std::ceil(trailing.horizontalAdvance(words)), 90.0);
        // Texts narrower than 12 are centred in a column of that width: one 6 wide starts at limit
        // - 9 and leaves 3 on either side. Wider ones end at the limit, cut at 90.
        const double x = limit - u - std::max((12 - u) / 2, 0.0);
        // Without 5 points to spare before it, the trailing text is left out and the name keeps
        // the whole room.
        if (left < x - 5) {
            shown.trailing = trailing.elidedText(words, Qt::ElideRight, u);
            // Hung from the name's baseline, so the smaller font lines up with the name.
            shown.trailingRect = QRectF(x, shown.baseline - trailing.ascent(), u, lineHeight(trailing));
            shown.trailingColour = emphasised ? withAlpha(Qt::white, 0.85) : secondary;
            limit = x - 5;
        }
    }
    shown.nameFont = font;
    shown.nameColour = text;
    shown.nameRect = QRectF(left, top, std::max(limit - left, 0.0), h);
    // Branch, tag and remote names as the repository has them, their
    // bidirectional controls visible.
    shown.name = metrics.elidedText(visibleBidiControls(QString::fromStdString(node->name)), Qt::ElideRight, shown.nameRect.width());
    return shown;
}

void RepositoryNavigatorCell::draw(QPainter &painter, const QRectF &row, const Fonts &fonts, const QPalette &palette) const
{
    const Layout shown = layout(row.width(), 0, row.height(), fonts, palette);
    // Returns before the save, which keeps save and restore paired.
    if (!shown.drawn) return;
    painter.save();
    painter.translate(row.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    if (shown.band) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(shown.bandEmphasised ? SidebarStyle::accentFill(palette) : SidebarStyle::unfocusedBand(palette));
        painter.drawRoundedRect(*shown.band, SidebarSelectionBand::corner, SidebarSelectionBand::corner);
    }
    if (shown.contextOutline) {
        const QColor accent = SidebarStyle::accent(palette);
        QPainterPath path;
        path.addRoundedRect(*shown.contextOutline, SidebarSelectionBand::corner, SidebarSelectionBand::corner);
        painter.fillPath(path, withAlpha(accent, 0.1));
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Rounds to the device's pixels: at ratio 2, 5.3 becomes 11 / 2 = 5.5, which keeps the symbol
    // from being smeared over neighbouring pixels.
    const auto aligned = [ratio](double value) { return std::round(value * ratio) / ratio; };
    for (const Layout::Mark &mark : shown.marks) {
        const QPixmap image = tintedSymbolImage(mark.symbol, mark.pointSize, mark.weight, mark.colour);
        if (image.isNull()) continue;
        const QSizeF size = image.deviceIndependentSize();
        QPointF at = mark.box.topLeft();
        if (mark.centred) {
            // Centred in its box, on whole device pixels.
            at = QPointF(aligned(mark.box.center().x() - size.width() / 2), aligned(mark.box.center().y() - size.height() / 2));
        }
        painter.drawPixmap(at, image);
    }
    if (!shown.trailing.isEmpty()) {
        painter.setFont(fonts.trailing);
        painter.setPen(shown.trailingColour);
        painter.drawText(shown.trailingRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown.trailing);
    }
    painter.setFont(shown.nameFont);
    painter.setPen(shown.nameColour);
    painter.drawText(shown.nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown.name);
    painter.restore();
}

} // namespace tamb
