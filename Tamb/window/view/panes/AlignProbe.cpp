#include "window/view/panes/AlignProbe.h"

#include <QEvent>

namespace tamb::AlignProbe {

std::map<std::string, QPointer<QWidget>> &views()
{
    static std::map<std::string, QPointer<QWidget>> table;
    return table;
}

ProbeView::ProbeView(std::string name, QWidget *parent) : QWidget(parent), m_name(std::move(name))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    views()[m_name] = this;
}

bool ProbeView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Coming into a window: a parent that is (or lies in) a window.
    if (event->type() == QEvent::ParentChange && parentWidget()) views()[m_name] = this;
    return handled;
}

} // namespace tamb::AlignProbe
