#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QWidget>

#include "window/view/panes/PaneContainerView.h"
#include "workspace/AppModel.h"

namespace tamb::pane_view_test {

// A window model with `count` empty panes laid out by `layout`, shown in a
// pane container of a real (offscreen) window. Hosts are plain widgets in
// a colour of their own.
struct PaneWindow {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::vector<std::shared_ptr<EditorPane>> panes;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PaneContainerView *container = new PaneContainerView(window.get());
    std::map<Uuid, int> hostsMade;

    explicit PaneWindow(size_t count)
    {
        for (size_t i = 0; i < count; ++i) panes.push_back(std::make_shared<EditorPane>(model));
        model->setPanes(panes);
        model->setActivePaneID(panes.front()->id);
        if (count == 1) model->setLayout(PaneLayout::leaf(panes.front()->id));
    }

    static QColor colourOf(size_t index)
    {
        static const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::darkGreen};
        return colours[index % 6];
    }

    PaneContainerView::HostFactory factory()
    {
        PaneContainerView::HostFactory f;
        f.make = [this](const std::shared_ptr<EditorPane> &pane, const LeafInfo &) {
            ++hostsMade[pane->id];
            auto *host = new QWidget;
            host->setAutoFillBackground(true);
            QPalette palette = host->palette();
            for (size_t i = 0; i < panes.size(); ++i)
                if (panes[i]->id == pane->id) palette.setColor(QPalette::Window, colourOf(i));
            host->setPalette(palette);
            return host;
        };
        return f;
    }

    // Shows the model's layout as the window content would, and settles.
    void show(int width = 800, int height = 640, std::optional<PaneDropTarget> outer = std::nullopt)
    {
        window->resize(width, height);
        container->setGeometry(0, 0, width, height);
        configure(outer);
        window->show();
        settle();
    }
    void configure(std::optional<PaneDropTarget> outer = std::nullopt)
    {
        container->configure(model, model->layout(), 0, outer, false, factory());
    }
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    QRect hostFrame(size_t index) const { return container->hostView(panes[index]->id)->geometry(); }
};

inline Uuid splitID(uint8_t n)
{
    Uuid::Bytes bytes{};
    bytes[0] = 0xAB;
    bytes[15] = n;
    return Uuid(bytes);
}

// The first two panes of `w` side by side, in one split.
inline void layOutSideBySide(PaneWindow &w)
{
    w.model->setLayout(PaneLayout::makeSplit(splitID(1), SplitOrientation::Horizontal, {1, 1},
                                             {PaneLayout::leaf(w.panes[0]->id), PaneLayout::leaf(w.panes[1]->id)}));
}

} // namespace tamb::pane_view_test
