#include "window/view/tabs/TabCapsule.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "window/tabs/TabBarRules.h"
#include "look/fades/TitleFade.h"
#include "look/glyphs/FileGlyphs.h"
#include "workspace/AppModel.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QHash>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace tamb {

namespace Capsule = TabBarRules::Capsule;

namespace {

QColor capsuleAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QPainterPath capsulePath(const QRectF &rect)
{
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Whether `part` lies a pixel or more inside the capsule drawn for `rect`:
// there each fill of the body covers every pixel whole, as a plain
// rectangle's fill does, and the rim's hairline does not reach.
bool withinBody(const QRectF &part, const QRectF &rect)
{
    constexpr double margin = 1;
    const QRectF body = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(body.width(), body.height()) / 2 - margin;
    const QRectF inner = body.adjusted(margin, margin, -margin, -margin);
    if (radius <= 0 || !inner.contains(part)) return false;
    // The capsule is convex: a rectangle is inside when its corners are.
    for (const QPointF corner : {part.topLeft(), part.topRight(), part.bottomLeft(), part.bottomRight()}) {
        const double x = std::clamp(corner.x(), inner.left() + radius, inner.right() - radius);
        const double y = std::clamp(corner.y(), inner.top() + radius, inner.bottom() - radius);
        if (std::hypot(corner.x() - x, corner.y() - y) > radius) return false;
    }
    return true;
}

void paintShadow(QPainter &painter, const QRectF &rect)
{
    // A soft shadow 3 points down: a few widening capsules whose alphas add
    // up to about 0.28 under the capsule.
    painter.save();
    painter.setPen(Qt::NoPen);
    constexpr int rings = 7;
    for (int i = rings; i >= 1; --i) {
        const double grow = i;
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.28 / rings * (1 - double(i - 1) / rings))));
        painter.drawPath(capsulePath(rect.translated(0, 3).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2)));
    }
    painter.restore();
}

TabCapsule::FileIconPainter &fileIconPainter()
{
    static TabCapsule::FileIconPainter painter;
    return painter;
}

TabCapsule::AssistantIconPainter &assistantIconPainter()
{
    static TabCapsule::AssistantIconPainter painter;
    return painter;
}

} // namespace

const QFont &TabCapsule::titleFont()
{
    static const QFont font = [] {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Chrome sizes are in points of one pixel each, as the capsule's.
        system.setPixelSize(int(Capsule::titlePointSize));
        return system;
    }();
    return font;
}

double TabCapsule::titleWidth(const QString &title)
{
    // Titles repeat across layout passes; measuring each once keeps a pass
    // over many tabs cheap. Emptied whole when it grows large.
    static QHash<QString, double> cache;
    if (const auto found = cache.constFind(title); found != cache.constEnd()) return *found;
    if (cache.size() > 511) cache.clear();
    static const QFontMetricsF metrics(titleFont());
    const double width = metrics.horizontalAdvance(title);
    cache.insert(title, width);
    return width;
}

double TabCapsule::naturalWidth(const Look &look)
{
    return Capsule::width(titleWidth(look.title), look.badge != Badge::None);
}

void TabCapsule::installFileIconPainter(FileIconPainter painter)
{
    fileIconPainter() = std::move(painter);
}

void TabCapsule::installAssistantIconPainter(AssistantIconPainter painter) { assistantIconPainter() = std::move(painter); }

TabCapsule::AssistantIcon TabCapsule::paintAssistantIcon(QPainter &painter, const AssistantTabChat &chat, const std::string &tabID, const QRectF &icon,
                                                         bool dark, bool emphasized, bool still)
{
    if (!assistantIconPainter()) return {};
    return assistantIconPainter()(painter, chat, tabID, icon, dark, emphasized, still);
}

TabCapsule::Look TabCapsule::lookOf(const AppModel &model, const EditorPane &pane, const EditorTab &tab)
{
    Look look;
    look.title = QString::fromStdString(visiblePath(pane.tabTitle(tab)));
    look.isActive = pane.isActive(tab);
    look.emphasized = look.isActive && pane.id == model.activePaneID();
    look.untitled = pane.isTabUntitled(tab);
    switch (pane.contentKind(tab)) {
    case 1: look.badge = Badge::Diff; break;
    case 2: look.badge = Badge::Preview; break;
    default: break;
    }
    switch (tab.kind) {
    case TabKind::Terminal: look.icon = "terminal"; break;
    case TabKind::Assistant:
        look.icon = "sparkles";
        look.assistant = true;
        look.chat = tab.assistantState;
        look.tabID = tab.id.toString();
        break;
    case TabKind::Diff:
        look.filePath = tab.fileURL();
        look.icon = look.filePath ? "doc.text" : "plus.forwardslash.minus";
        break;
    case TabKind::Document:
        look.filePath = pane.urlForTab(tab);
        if (look.filePath) look.fileLanguage = pane.languageForTab(tab);
        look.icon = "doc.text";
        break;
    }
    return look;
}

QColor TabCapsule::activeFill(bool paneIsActive, bool dark, bool keyWindow)
{
    if (paneIsActive) {
        if (dark) return QColor::fromRgbF(1, 1, 1, keyWindow ? 0.14f : 0.45f);
        return QColor::fromRgbF(0, 0, 0, keyWindow ? 0.14f : 0.25f);
    }
    return dark ? QColor::fromRgbF(1, 1, 1, 0.05f) : QColor::fromRgbF(0, 0, 0, 0.05f);
}

QColor TabCapsule::titleInk(const Look &look, const Scheme &scheme)
{
    return look.isActive ? scheme.label : capsuleAlpha(scheme.label, 0.55);
}

bool TabCapsule::paint(QPainter &painter, const QRectF &rect, const Look &look, const Flags &flags, const Scheme &scheme,
                       const QColor &fill, FadingTitle *fade)
{
    if (flags.placeholder) return false;
    bool moving = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A repaint of a part inside the body (a working chat's icon, each
    // frame of its ink) fills just that part: the outline would be traced
    // in full for every fill and the rim, only to be clipped to it.
    // Only where the part covers whole pixels of the device (a scale of
    // 1 or 2, not 1.25), so that its edges are drawn as the outline's
    // inside is.
    const auto wholePixels = [&](const QRectF &part) {
        const QTransform &device = painter.deviceTransform();
        if (device.type() > QTransform::TxScale) return false;
        const QRectF mapped = device.mapRect(part);
        const auto whole = [](double value) { return std::abs(value - std::round(value)) < 1e-6; };
        return whole(mapped.left()) && whole(mapped.top()) && whole(mapped.right()) && whole(mapped.bottom());
    };
    const std::optional<QRectF> bodyPart =
        flags.exposed && !flags.floating && withinBody(*flags.exposed, rect) && wholePixels(*flags.exposed) ? flags.exposed : std::nullopt;
    const QPainterPath shape = bodyPart ? QPainterPath() : capsulePath(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    const auto fillBody = [&](const QBrush &brush) {
        if (bodyPart) painter.fillRect(*bodyPart, brush);
        else painter.fillPath(shape, brush);
    };
    if (flags.floating) paintShadow(painter, rect);
    if (flags.opaque) {
        fillBody(scheme.background);
        if (look.isActive) fillBody(fill);
        painter.setPen(QPen(capsuleAlpha(scheme.label, 0.14), 1));
        if (!bodyPart) painter.drawPath(shape);
    } else {
        // The capsule's glass: a translucent body in the scheme's tone, a
        // sheen at the top and a hairline rim; tinted when active.
        QColor body = scheme.dark ? QColor(44, 44, 48) : QColor(250, 250, 252);
        body.setAlphaF(scheme.dark ? 0.78f : 0.82f);
        fillBody(body);
        if (look.isActive) fillBody(fill);
        QLinearGradient sheen(rect.topLeft(), rect.bottomLeft());
        sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, scheme.dark ? 0.08f : 0.45f));
        sheen.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0));
        fillBody(sheen);
        painter.setPen(QPen(scheme.dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(0, 0, 0, 0.12f), 1));
        if (!bodyPart) painter.drawPath(shape);
    }

    const double contentOpacity = scheme.keyWindow ? 1 : 0.66;
    const QColor primary = scheme.label;
    const QColor foreground = look.isActive ? primary : capsuleAlpha(primary, 0.55);
    // The icon slot: the tab's icon, or the close cross while hovered.
    const QRectF slot(rect.x() + Capsule::horizontalPadding, rect.y(), Capsule::iconSlotWidth, rect.height());
    painter.setOpacity(contentOpacity);
    // A part outside the exposed rectangle is left as it is on screen; each
    // reaches a couple of pixels past its box for the glyphs' fringes.
    const auto exposed = [&](const QRectF &part) { return !flags.exposed || flags.exposed->intersects(part.adjusted(-2, -2, 2, 2)); };
    const bool slotExposed = exposed(slot);
    if (slotExposed && flags.hovering) {
        const QRectF cross(slot.center().x() - 8, slot.center().y() - 8, 16, 16);
        if (flags.closeHovering) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(capsuleAlpha(primary, 0.15));
            painter.drawEllipse(cross);
        }
        FileGlyphs::paintSymbol(painter, "xmark", cross.adjusted(4, 4, -4, -4), foreground);
    } else if (slotExposed) {
        const QRectF icon(slot.center().x() - 7, slot.center().y() - 7, 14, 14);
        AssistantIcon live;
        if (look.chat) live = paintAssistantIcon(painter, *look.chat, look.tabID, icon, scheme.dark, look.emphasized, flags.snapshot);
        moving = live.moving;
        // Drawn in the chat's live style, over the plain icon while the style fades.
        const double plain = live.painted ? live.plainOpacity : 1;
        if (plain > 0) {
            painter.save();
            painter.setOpacity(painter.opacity() * plain);
            if (look.filePath && fileIconPainter())
                fileIconPainter()(painter, *look.filePath, look.fileLanguage, icon.center(), scheme.dark, !scheme.keyWindow);
            else
                FileGlyphs::paintSymbol(painter, look.icon, icon, foreground);
            painter.restore();
        }
    }

    const bool badge = look.badge != Badge::None;
    const double titleX = slot.right() + Capsule::titleSpacing;
    const double titleRoom = std::max(0.0, rect.right() - Capsule::trailingPadding - titleX -
                                               (badge ? Capsule::titleSpacing + Capsule::badgeWidth : 0));
    const QRectF titleRect(titleX, rect.y(), std::min(titleRoom, Capsule::titleMaxWidth(badge)), rect.height());
    const TitleFade::Ink ink{titleFont(), titleInk(look, scheme)};
    if (exposed(titleRect)) {
        if (fade) {
            fade->paint(painter, titleRect, ink, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        } else {
            const QFontMetricsF metrics(titleFont());
            painter.setFont(titleFont());
            painter.setPen(ink.color);
            const double baseline = std::round(titleRect.center().y() - metrics.height() / 2) + metrics.ascent();
            painter.drawText(QPointF(titleRect.x(), baseline), metrics.elidedText(look.title, Qt::ElideRight, titleRect.width()));
        }
    }

    if (badge && exposed(QRectF(titleRect.right(), rect.y(), rect.right() - titleRect.right(), rect.height()))) {
        // A hairline rule, then the mode's glyph.
        const double x = titleRect.right() + Capsule::titleSpacing;
        const double dim = scheme.keyWindow ? 1 : 0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(capsuleAlpha(primary, dim ? 0.22 : 0.12));
        painter.drawRoundedRect(QRectF(x, rect.center().y() - 6, 1, 12), 0.5, 0.5);
        const QRectF glyph(x + 6, rect.center().y() - 6.5, 13, 13);
        FileGlyphs::paintSymbol(painter, look.badge == Badge::Diff ? "plus.forwardslash.minus" : "eye",
                    glyph.adjusted(1, 1, -1, -1), capsuleAlpha(primary, dim ? 0.85 : 0.66));
    }
    painter.restore();
    return moving;
}

QPixmap TabCapsule::dragImage(const Look &look, const Scheme &scheme, double width, double devicePixelRatio)
{
    constexpr double pad = 12;
    const QSizeF size(width + 2 * pad, height + 2 * pad);
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Flags flags;
    flags.floating = true;
    flags.opaque = true;
    flags.snapshot = true;
    paint(painter, QRectF(pad, pad, width, height), look, flags, scheme,
          activeFill(look.emphasized, scheme.dark, true));
    return pixmap;
}

} // namespace tamb
