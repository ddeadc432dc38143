#pragma once

#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <string>

#include "foundation/records/FileViewState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamb {

// The small form in which a task is added or edited: its command, an
// optional name and whether it runs in a terminal. It saves nothing
// itself: Save (or Return in a field) hands the trimmed command, the
// trimmed name (none when blank) and the toggle to `onSave`; a blank
// command cannot be saved. Escape or Cancel calls `onCancel`. Shown as a
// popover, a window of its own 260 points wide beside its anchor; a press
// elsewhere in the window or the keyboard moving back there cancels it.
// Main thread.
class RunTaskEditor final : public QFrame {
public:
    using Save = std::function<void(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)>;
    static constexpr int width = 260;

    RunTaskEditor(const std::optional<RunTask> &initial, Save onSave, std::function<void()> onCancel, QWidget *window);
    ~RunTaskEditor() override;

    QLabel *title() const { return m_title; }
    QLineEdit *commandField() const { return m_command; }
    QLineEdit *nameField() const { return m_name; }
    QCheckBox *terminalToggle() const { return m_terminal; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    void submit();
    // Places it beside `anchor` (a rectangle in `owner`'s coordinates), on
    // the side given, kept on the screen; then shows it with the keyboard
    // in the command field.
    enum class Side { Below, Right };
    void presentAt(QWidget *owner, const QRect &anchor, Side side);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void cancel();

    Save m_onSave;
    std::function<void()> m_onCancel;
    QLabel *m_title;
    QLineEdit *m_command, *m_name;
    QCheckBox *m_terminal;
    QPushButton *m_cancel, *m_save;
    bool m_done = false;
};

} // namespace tamb
