#pragma once

#include <QtWidgets/QPlainTextEdit>

#include <functional>

namespace tamb {

// A commit message field: plain text in the 12-point system font, with its
// own undo history, a placeholder (shown while focused too), Ctrl+Return to
// commit and Return running `onReturn` (a line break without one). Longer
// text scrolls inside the field.
//
// Focus goes both ways: `setWantsFocus(true)` moves the keyboard into the
// field once, on the next turn, each time the model's wish turns on;
// `onFocusChange` reports gaining focus at once and losing it one turn
// later (a window or a popup taking the keyboard for a while is no loss).
// While the field has focus, a press anywhere in its window outside the
// commit box's bounds (`boundsMarker`) and outside every commit field
// dismisses the composer: `onDismiss`, then the field lets go of the
// keyboard before the press reaches its target, and no commit field takes
// focus until the next turn. Main thread only.
class CommitTextField final : public QPlainTextEdit {
public:
    CommitTextField(const QString &placeholder, QWidget *parent = nullptr);
    ~CommitTextField() override;

    std::function<void()> onCommit;
    std::function<void()> onReturn;
    std::function<void()> onDismiss;
    std::function<void(bool focused)> onFocusChange;
    // The widget whose rectangle is the commit box: presses inside it keep
    // the composer.
    QWidget *boundsMarker = nullptr;

    void setWantsFocus(bool wanted);
    // Sets the text when it differs, with the caret at the start and the
    // view at the top; an equal text keeps the caret where typing left it.
    void setTextFromModel(const QString &text);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void installClickMonitor();
    void removeClickMonitor();
    void handleClickOutside(QWidget *target, const QPointF &globalPosition);
    // Ends the composer's focus; `resign` also lets go of the keyboard.
    void dismiss(bool resign);
    static bool isCommitFieldHit(QWidget *hit);

    bool m_pushedFocus = false;
    bool m_monitoring = false;
    // Counts the times the field took the keyboard: a loss reported a turn
    // late is dropped when the field took it back meanwhile.
    int m_focusIns = 0;
};

} // namespace tamb
