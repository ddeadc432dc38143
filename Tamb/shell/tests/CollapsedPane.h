#pragma once

// A pane collapsed as a user makes it so, in a real window: the divider
// above it dragged down past the pane's least height.

#include "foundation/ChildSearch.h"
#include "foundation/testing/EventLoop.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/PaneContainerView.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/TinyPaneView.h"

#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <memory>

namespace tamb::shell {

// The lower of `window`'s two panes, `below`, left 60 high by a drag of
// the one divider: its placeholder once it shows; none if it never does.
inline TinyPaneView *collapseLowerPane(QMainWindow *window, const std::shared_ptr<EditorPane> &below)
{
    using tamb::testing::runUntil;
    DividerHandleView *divider = nullptr;
    if (!runUntil([&] {
            const auto handles = findChildrenOfType<DividerHandleView>(window);
            divider = handles.size() == 1 && handles.front()->isVisible() ? handles.front() : nullptr;
            return divider != nullptr;
        }))
        return nullptr;
    QWindow *handle = window->windowHandle();
    const QPoint start = divider->mapTo(window, divider->rect().center());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    QWidget *lowerHost = content->detail()->container()->hostView(below->id);
    const int end = lowerHost->mapTo(window, QPoint(0, lowerHost->height())).y() - 60;
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int y = start.y(); y < end; y = std::min(end, y + 10)) QTest::mouseMove(handle, QPoint(start.x(), std::min(end, y + 10)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(start.x(), end));
    TinyPaneView *tiny = nullptr;
    runUntil([&] { return (tiny = content->detail()->placeholder(below->id)) && tiny->isVisible() && tiny->height() > 0; });
    return tiny && tiny->isVisible() ? tiny : nullptr;
}

} // namespace tamb::shell
