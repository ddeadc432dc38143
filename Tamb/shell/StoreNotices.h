#pragma once

#include <optional>
#include <string>

class QMessageBox;
class QPushButton;
class QWidget;

namespace tamb {
class DefaultsStore;
struct Error;
} // namespace tamb

namespace tamb::shell {

// What the windows say when the settings store loses something: its file
// could not be read at launch, a write fails, or a quit would leave
// changes unwritten. The texts name files; they are shown as plain text.

// The notice of the first window when the settings file could not be read
// at launch (set aside as damaged, or left alone as unreadable); nothing
// after a clean load or without a file.
std::optional<std::string> settingsReadNotice(const DefaultsStore &defaults);

// The notice while the settings file cannot be written.
std::string settingsWriteNotice(const Error &failure);

// What the settings store could not write, as the quit question says it;
// nothing when everything it holds is on disk.
std::optional<std::string> unwrittenSettings(const DefaultsStore &defaults);

// The question before a quit that would lose what could not be written
// (`reason`): "Keep Window Open" (the default, and Escape) or the
// destructive "Quit Anyway". Window-modal on `parent`, deleted on close.
struct UnsavedSessionAlert {
    QMessageBox *box = nullptr;
    QPushButton *quitAnyway = nullptr;
};
UnsavedSessionAlert makeUnsavedSessionAlert(const std::string &reason, QWidget *parent);

} // namespace tamb::shell
