#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "git/GitCloneTask.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tamb {

class DefaultsStore;

// The small "Cloning" panel of one clone: the source, a status line, a bar
// that spins until git gives a percentage, and Cancel (Escape). Closed
// exactly once, by Cancel or by the clone's outcome; updates after that
// change nothing. Main thread only.
class CloneProgressWindow final : public QWidget {
public:
    CloneProgressWindow(const std::string &source, std::function<void()> onCancel, QWidget *parent = nullptr);

    // A progress line: `phaseOnly` lines (no usable percentage) change the
    // status text only; the others make the bar determinate at `fraction`.
    void update(const std::string &status, double fraction, bool phaseOnly);
    // Runs the cancel action, then closes the panel.
    void cancelClicked();
    // Closes the panel unless it is closed already.
    void closePanel();
    bool isClosed() const { return m_closed; }

    QLabel *sourceLabel() const { return m_source; }
    QLabel *statusLabel() const { return m_status; }
    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_source;
    QLabel *m_status;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    std::function<void()> m_onCancel;
    bool m_closed = false;
};

// Turns a checked clone source into a folder in the application's "Clones"
// folder, showing the progress panel while git runs, and opens it on
// request. Every failure, cancellation included, reaches the caller as a
// `Failure`; after one no folder, no record and no window is left. The
// outcome is taken once: a finish that arrives after Cancel is dropped.
// Main thread only; nothing waits in a nested event loop.
namespace RepoCloner {

struct Failure {
    std::string remote;  // the source as it was passed
    std::string message; // why: a sentence or a line of git's output
    // "Couldn't clone <remote>: <message>".
    std::string description() const;
    friend bool operator==(const Failure &, const Failure &) = default;
};

struct Outcome {
    std::optional<std::string> folder; // the new clone, on success
    std::optional<Failure> failure;
};

// What a clone uses; every field left empty means the application's own.
struct Services {
    // The folder clones go into; GitCloneTask::clonesFolder() when unset.
    std::function<std::optional<std::string>()> clonesFolder;
    DefaultsStore *defaults = nullptr;                       // appDefaults() when null
    std::function<void(const std::string &folder)> openFolder; // opens a workspace on it
    std::function<Date()> now;
    GitCloneOptions options;
    QWidget *parent = nullptr; // the window the panel and the alert belong to
};

// Clones `remote` (already normalised by GitCloneTask::cloneURL) and calls
// `finished` once on the main thread. With `open`, a successful clone is
// opened through `services.openFolder` after the panel has closed.
void clone(const std::string &remote, bool open, std::function<void(const Outcome &)> finished,
           const Services &services = Services());
// Clones and opens `remote`; a failure shows the failure alert.
void cloneAndReport(const std::string &remote, const Services &services = Services());
// The warning alert "Couldn't clone <remote>" with the message as its
// informative text and one button "OK". Application-modal; returns at once.
QMessageBox *showFailure(const std::string &remote, const std::string &message, QWidget *parent = nullptr);

} // namespace RepoCloner

} // namespace tamb
