#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtWidgets/QWidget>

class QFileDialog;
class QLineEdit;
class QPushButton;

namespace tamb::shell {

// The Save panel of a window: proposes `name` in `folder` (none: the
// panel's own choice), lets the user make folders, and answers the chosen
// path, or none when cancelled, once the panel closes. Window-modal over
// `window` (application-modal without one); returns at once. Asking
// before an existing file is replaced is the panel's.
QFileDialog *showSavePanel(QWidget *window, const std::string &name, const std::optional<std::string> &folder,
                           std::function<void(std::optional<std::string>)> answer);

// The Open panel's row "Clone repository:" [field] [Clone]: Clone (or
// Return in the field) hands the checked clone address to `onClone`; both
// do nothing while the text is no clone source, and the button is
// disabled then.
class OpenPanelAccessory final : public QWidget {
public:
    explicit OpenPanelAccessory(std::function<void(const std::string &address)> onClone, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QPushButton *cloneButton() const { return m_cloneButton; }
    void clone();

private:
    QLineEdit *m_field;
    QPushButton *m_cloneButton;
    std::function<void(const std::string &)> m_onClone;
};

// The Open panel: files and folders, several at once. A folder selected
// and confirmed is chosen, not entered (a double click enters it).
// `chosen` gets the paths in the panel's order when the user confirms;
// nothing runs on cancel. With `clone`, the panel carries the clone row:
// cloning cancels the panel and then, on the next turn of the event loop,
// calls `clone` with the address. Returns at once.
QFileDialog *showOpenPanel(QWidget *parent, std::function<void(std::vector<std::string>)> chosen,
                           std::function<void(const std::string &address)> clone = nullptr);

} // namespace tamb::shell
