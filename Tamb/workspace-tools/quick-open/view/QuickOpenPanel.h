#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

#include "workspace-tools/quick-open/view/QuickOpenView.h"

class QWidget;

namespace tamb {

class QuickOpenWorkspace;


// Quick open floating over the upper middle of its workspace window: a
// child of the window (it moves with it and never becomes a window of its
// own), centred, its top 8 % of the window's height below the window's
// top, sized to the card and following it as the list grows. It takes the
// keyboard focus while shown. Escape closes it and gives the editor the
// focus back; a click elsewhere in the window closes it and leaves the
// focus where the click put it. Made on the first show and kept. Main
// thread only.
class QuickOpenPanel final : public QObject {
public:
    static constexpr int cardWidth = 460;

    QuickOpenPanel(std::shared_ptr<QuickOpenWorkspace> model, QWidget *window);
    ~QuickOpenPanel() override;

    void show();
    void hide();
    bool isShown() const;
    QuickOpenView *view() const { return m_view; }
    // The view of the window the shown panel took the keyboard from: the
    // commands chosen in it act for that view. Null when hidden or gone.
    QWidget *keyboardLender() const { return isShown() ? m_previousFocus.data() : nullptr; }
    // Where the card goes in a window of that size.
    static QPoint placement(const QSize &window, const QSize &card);

    // Installs the window model's quick-open panel hook: a panel made on
    // the first show, shown and hidden on request.
    static void install(const std::shared_ptr<QuickOpenWorkspace> &model, QWidget *window);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reposition();
    void closeFromView();

    std::weak_ptr<QuickOpenWorkspace> m_model;
    QPointer<QWidget> m_window;
    QPointer<QuickOpenView> m_view;
    // What had the keyboard in the window when the panel came up; it has
    // it again when the panel goes while holding the keyboard.
    QPointer<QWidget> m_previousFocus;
    bool m_dismissing = false;
};

} // namespace tamb
