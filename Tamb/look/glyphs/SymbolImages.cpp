/*
 * Renders named symbols into transparent images, pixmaps and icons, and keeps a disclosure
 * button's chevron up to date. The symbolImage forms do the drawing through
 * FileGlyphs::paintSymbol, one sized by points and one fitted to a box; the icon functions call
 * them once per colour taken from a palette. Those icons keep the colours they were made with,
 * whereas a disclosure redraws its icon on each toggle or palette change.
 */
#include "look/glyphs/SymbolImages.h"

#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace tamb {

QImage symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour, double scale)
{
    if (!FileGlyphs::hasSymbol(name)) return {};
    // Leaves a margin round the symbol: 13 points give ceil(16.25) + 2 = 19 points a side, or 38
    // pixels at scale 2.
    const int side = int(std::ceil(pointSize * 1.25)) + 2;
    QImage image(int(std::ceil(side * scale)), int(std::ceil(side * scale)), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the painter works in points and the centre below
    // needs no scaling.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, name, QPointF(side / 2.0, side / 2.0), pointSize, weight, colour);
    return image;
}

QPixmap symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour)
{
    const QImage image = symbolImage(name, pointSize, weight, colour, 2);
    // The pixmap keeps the image's device pixel ratio, so it still measures in points.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap symbolImage(std::string_view name, const QSizeF &canvas, const QRectF &box, double lineWidth, const QColor &colour,
                    double scale)
{
    if (!FileGlyphs::hasSymbol(name) || canvas.isEmpty()) return {};
    // Rounded to whole pixels: a canvas of 16 × 21 points at scale 1.5 becomes 24 × 32.
    QPixmap image((canvas * scale).toSize());
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, name, box, colour, lineWidth);
    return image;
}

namespace {

// An icon in the palette's text colours: normal, disabled, and on a
// highlighted (selected or active) row.
template <typename Picture> QIcon tintedIcon(const QPalette &palette, Picture picture)
{
    QIcon icon;
    icon.addPixmap(picture(palette.color(QPalette::Active, QPalette::Text)), QIcon::Normal);
    icon.addPixmap(picture(palette.color(QPalette::Disabled, QPalette::Text)), QIcon::Disabled);
    // One picture serves both highlighted modes, so three are drawn for four modes.
    const QPixmap highlighted = picture(palette.color(QPalette::Active, QPalette::HighlightedText));
    icon.addPixmap(highlighted, QIcon::Selected);
    icon.addPixmap(highlighted, QIcon::Active);
    return icon;
}

} // namespace

QIcon symbolIcon(std::string_view name, const QPalette &palette, double pointSize, FileIcon::Weight weight)
{
    if (!FileGlyphs::hasSymbol(name)) return {};
    // Capturing by reference is enough, since tintedIcon calls the function before it returns.
    return tintedIcon(palette, [&](const QColor &colour) { return symbolImage(name, pointSize, weight, colour); });
}

QIcon symbolIcon(std::string_view name, const QPalette &palette, const QSizeF &canvas, const QRectF &box, double lineWidth,
                 double scale)
{
    if (!FileGlyphs::hasSymbol(name) || canvas.isEmpty()) return {};
    return tintedIcon(palette, [&](const QColor &colour) { return symbolImage(name, canvas, box, lineWidth, colour, scale); });
}

namespace {

// Draws a disclosure's chevron again when its button's palette changes.
class DisclosurePicture final : public QObject {
public:
    // The button is the parent and deletes this object with itself, so m_button stays valid for as
    // long as events and toggles arrive.
    DisclosurePicture(QToolButton *button, double pointSize) : QObject(button), m_button(button), m_pointSize(pointSize)
    {
        button->installEventFilter(this);
        QObject::connect(button, &QToolButton::toggled, this, [this] { update(); });
        // Neither the signal nor the filter fires for the state the button is already in, so the
        // first picture is drawn here.
        update();
    }

    void update()
    {
        m_button->setArrowType(Qt::NoArrow);
        // In the colour of the button's text, under the pointer too.
        const std::string_view name = m_button->isChecked() ? "chevron.down" : "chevron.right";
        const QPalette &palette = m_button->palette();
        QIcon icon;
        const QPixmap normal = symbolImage(name, m_pointSize, FileIcon::Weight::Semibold, palette.color(QPalette::Active, QPalette::ButtonText));
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(normal, QIcon::Active);
        // Given explicitly, otherwise Qt would derive the disabled look from the normal picture.
        icon.addPixmap(symbolImage(name, m_pointSize, FileIcon::Weight::Semibold, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                       QIcon::Disabled);
        m_button->setIcon(icon);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::PaletteChange) update();
        // Lets the event through, so the button still reacts to its own palette change.
        return false;
    }

private:
    QToolButton *m_button;
    double m_pointSize;
};

} // namespace

void makeDisclosure(QToolButton *button, double pointSize)
{
    // The same sum as in symbolImage, so the picture is shown unscaled: 9 points give ceil(11.25)
    // + 2 = 14. Change both together.
    const int side = int(std::ceil(pointSize * 1.25)) + 2;
    button->setIconSize(QSize(side, side));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Owned by the button through its parent. Each call adds another one, so call this once per
    // button.
    new DisclosurePicture(button, pointSize);
}

} // namespace tamb
