#pragma once

#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

namespace tamb {

// Lets a text field lie on the view behind it without a ground of its own:
// its base is clear, and that is the one colour it holds itself, so the
// rest (its text above all) follows every later change of the window's
// colours, Light and Dark included. A style sheet would fix the field's
// whole palette as it stood when the sheet was applied.
inline void clearFieldGround(QWidget *field)
{
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(colours);
}

} // namespace tamb
