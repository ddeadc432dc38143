#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QKeyEvent;
class QWindow;

namespace tamb {

// The repository browser's window: a tool window over the workspace window
// it belongs to. It takes the keyboard but is never the application's main
// window; the workspace window stays that (the application knows its
// workspace windows by type, and this is none of them).
//
// Escape that no view inside took runs `onCancel` and goes no further.
// Ctrl+Return and Ctrl+Alt+Return on the main keyboard run
// `onOpenSelection` (true with Alt) before the focused view sees them, and
// are taken even with no callback set, so no menu or shortcut runs for
// them; every other chord (Return alone, Ctrl+Shift+Return, the keypad's
// Enter) is left to the views and the menus. Both callbacks are empty when
// the panel is made; its controller sets them. Main thread only.
class RepositoryPanel final : public QWidget {
public:
    // The smallest the panel's content gets.
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;

    explicit RepositoryPanel(QWidget *parent = nullptr);
    ~RepositoryPanel() override;

    std::function<void()> onCancel;
    std::function<void(bool keepOpen)> onOpenSelection;

    // Ctrl, optionally with Alt, and the main keyboard's Return.
    static bool isOpenSelectionKey(int key, Qt::KeyboardModifiers modifiers);
    static bool isCancelKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openSelection(const QKeyEvent &key);
    void watchWindowHandle();

    QPointer<QWindow> m_watchedWindow;
};

} // namespace tamb
