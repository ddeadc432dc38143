#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace tamb::shell {

// The Save panel of a window: proposes `name` in `folder` (none: the
// panel's own choice), lets the user make folders, and answers the chosen
// path, or none when cancelled, once the panel closes. Window-modal over
// `window` (application-modal without one); returns at once. Asking
// before an existing file is replaced is the panel's.
QFileDialog *showSavePanel(QWidget *window, const std::string &name, const std::optional<std::string> &folder,
                           std::function<void(std::optional<std::string>)> answer);

// The Open panel: files and folders, several at once. A folder selected
// and confirmed is chosen, not entered (a double click enters it).
// `chosen` gets the paths in the panel's order when the user confirms;
// nothing runs on cancel. Returns at once.
QFileDialog *showOpenPanel(QWidget *parent, std::function<void(std::vector<std::string>)> chosen);

} // namespace tamb::shell
