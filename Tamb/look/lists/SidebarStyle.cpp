/*
 * Derives a set of colours from a QPalette, then uses them to draw small pixmaps and a placeholder
 * widget. isDark chooses between paired constants, and label is the ink that secondaryLabel and
 * tertiaryLabel dim, so a change to it reaches the folder icon, the drag title and the light
 * section headings. Nothing is kept between calls except the colour accentFill remembers.
 */
#include "look/lists/SidebarStyle.h"
#include "foundation/view/ColourAlpha.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "look/glyphs/FileGlyphs.h"

namespace tamb::SidebarStyle {

// Reads the Active group, so a window that loses focus does not change the answer. A lightness of
// exactly 0.5 counts as light.
bool isDark(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5; }

QColor accent(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

QColor accentFill(const QPalette &palette)
{
    // One value shared by all callers, whichever palette they pass. While the application is
    // inactive the argument matters only if nothing has been stored yet.
    static std::optional<QColor> lastActive;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive || !lastActive) lastActive = accent(palette);
    const QColor base = lastActive->isValid() ? *lastActive : QColor(0, 122, 255);
    // The cap keeps lifted channels in range: (0, 122, 255) becomes (14, 136, 255), with blue held
    // at 1.0.
    return QColor::fromRgbF(float(std::min(1.0, base.redF() + 14 / 255.0)), float(std::min(1.0, base.greenF() + 14 / 255.0)),
                            float(std::min(1.0, base.blueF() + 17 / 255.0)));
}

QColor unfocusedBand(const QPalette &palette)
{
    return withAlpha(isDark(palette) ? QColor(70, 70, 70) : QColor(220, 220, 220), 0.35 * 2.2);
}

QColor label(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::WindowText); }

QColor secondaryLabel(const QPalette &palette) { return withAlpha(label(palette), isDark(palette) ? 0.55 : 0.5); }

QColor tertiaryLabel(const QPalette &palette) { return withAlpha(label(palette), isDark(palette) ? 0.25 : 0.26); }

QColor sectionHeading(const QPalette &palette)
{
    // Light headings follow secondaryLabel, while dark ones use a fixed white whatever the
    // palette's text colour is.
    return isDark(palette) ? withAlpha(Qt::white, 0.364) : secondaryLabel(palette);
}

QColor sectionHeadingBackground(const QPalette &palette)
{
    return isDark(palette) ? withAlpha(Qt::white, 0.03) : withAlpha(Qt::black, 0.04);
}

QPixmap dragImage(const QString &title, const std::optional<QPixmap> &icon, const QPalette &palette)
{
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(title);
    const double textHeight = metrics.height();
    // The 30 points on the left must match the x the title is drawn at below, and are kept even
    // without an icon. A title 100.3 wide gives 101 + 38 = 139 points.
    const double width = std::ceil(textWidth) + 30 + 8;
    const double height = std::max(std::ceil(textHeight), 16.0) + 10;
    const qreal ratio = 2;
    // The pixmap is sized in pixels (139 points become 278), and the ratio is set before painting
    // so that all drawing below is in points.
    QPixmap image(QSize(int(std::ceil(width * ratio)), int(std::ceil(height * ratio))));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(0, 0, width, height), 6, 6);
    if (icon && !icon->isNull()) {
        const QSizeF size = icon->deviceIndependentSize();
        if (size.width() > 0 && size.height() > 0) {
            // Fits the icon into 22 by 16 points without ever enlarging it: 32 by 32 scales by 0.5
            // to 16 by 16, and 44 by 16 by 0.5 to 22 by 8.
            const double scale = std::min({16 / size.height(), 22 / size.width(), 1.0});
            const QSizeF drawn = size * scale;
            const QPointF centre(8 + 8, height / 2);
            // The source rectangle is in the icon's own pixels, unlike the target. With the point
            // size here, an icon of ratio 2 would show only its top left quarter.
            painter.drawPixmap(QRectF(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height()),
                               *icon, QRectF(QPointF(0, 0), icon->size()));
        }
    }
    painter.setFont(font);
    painter.setPen(label(palette));
    // The y passed to drawText is the baseline, hence the ascent added to the top of the centred
    // line.
    painter.drawText(QPointF(30, (height - textHeight) / 2 + metrics.ascent()), title);
    return image;
}

QPixmap fileSymbolImage(const std::string &path, bool isDirectory, const std::optional<std::string> &language,
                        const QPalette &palette)
{
    // 32 pixels at ratio 2 make 16 by 16 points, so (8, 8) is the middle.
    QPixmap image(QSize(32, 32));
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QPointF centre(8, 8);
    if (isDirectory) FileGlyphs::paintSymbol(painter, "folder.fill", centre, 13, FileIcon::Weight::Regular, secondaryLabel(palette));
    else FileGlyphs::paintFileIcon(painter, path, language, centre, std::nullopt, isDark(palette));
    return image;
}

QPixmap symbolImage(const std::string &symbol, const QPalette &palette)
{
    QPixmap image(QSize(32, 32));
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, symbol, QPointF(8, 8), 13, FileIcon::Weight::Regular, secondaryLabel(palette));
    return image;
}

QWidget *emptyStateLabel(const QString &text, int topPadding, QWidget *parent)
{
    // The holder belongs to the parent, and to the caller when the parent is null. The label goes
    // with the holder.
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(12, topPadding, 12, 0);
    auto *labelView = new QLabel(text, holder);
    QFont font = labelView->font();
    font.setPixelSize(17);
    labelView->setFont(font);
    labelView->setAlignment(Qt::AlignCenter);
    labelView->setWordWrap(true);
    QPalette colours = labelView->palette();
    // Dims the label's own text colour and sets it for all colour groups. It is fixed at creation
    // and does not follow later palette changes.
    colours.setColor(QPalette::WindowText, secondaryLabel(colours));
    labelView->setPalette(colours);
    labelView->setObjectName(QStringLiteral("sidebarEmptyStateLabel"));
    layout->addWidget(labelView, 1);
    return holder;
}

} // namespace tamb::SidebarStyle
