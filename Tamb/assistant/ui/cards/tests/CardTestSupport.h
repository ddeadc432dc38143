#pragma once

// What the cards' on-screen tests share: a card shown offscreen at a width
// and the height it asks for there, a white holder to read ink on, a card
// title drawn alone on it, and another window taking the key from a card's.

#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "assistant/ui/cards/CardViews.h"
#include "foundation/testing/EventLoop.h"

namespace tamb::testing {

// Shows `widget` offscreen at `width` and its height for that width, its
// events handled. A card whose parts settle their widths on the first
// layout asks for a second pass, which sizes it again to the height it
// asks for then.
inline void showAtWidth(QWidget &widget, int width, int passes = 1)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    for (int pass = 0; pass < passes; ++pass) {
        widget.resize(width, widget.heightForWidth(width));
        widget.show();
        QApplication::processEvents();
    }
}

// An offscreen holder that fills itself white behind what it holds.
inline void paintWhite(QWidget &holder)
{
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = holder.palette();
    palette.setColor(QPalette::Window, Qt::white);
    holder.setPalette(palette);
    holder.setAutoFillBackground(true);
}

// A card title of `text` at `size` with the approval glyph in `tint`,
// drawn alone on white at `width`.
struct TitleOnWhite {
    TitleOnWhite(const QColor &tint, double size, const QString &text, int width)
    {
        paintWhite(holder);
        title = new CardTitleView(QStringLiteral("hand.raised.circle"), tint, 1.5, &holder);
        title->setTextSize(size);
        title->setText(text);
        title->setGeometry(0, 0, width, title->heightForWidth(width));
        holder.resize(width, title->height());
        holder.show();
        image = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QWidget holder;
    CardTitleView *title = nullptr;
    QImage image;
};

// The small window `other` shows and becomes key, `top` no longer: true
// once `top` has lost it, its events handled.
inline bool anotherWindowTakesTheKey(QWidget &other, const QWidget &top)
{
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    const bool left = runUntil([&] { return !top.isActiveWindow(); });
    QApplication::processEvents();
    return left;
}

} // namespace tamb::testing
