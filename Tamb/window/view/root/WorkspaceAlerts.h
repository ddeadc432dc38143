#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "git/GitChange.h"
#include "window/root/WorkspaceAlertContent.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>


class QWidget;

namespace tamb {

class AppModel;
class EditorTab;

// Turns the window model's pending prompts into the window's alerts: while
// a prompt is set its alert is shown (the first set one, in a fixed order),
// and dismissing the alert by any button or Escape clears it.
//
// An alert acts on the item it was opened for: the tab, path, changes or
// chat captured when it appeared. A button whose prompt was cleared or
// replaced in the meantime does nothing, and dismissing it leaves a newer
// prompt alone. Return never discards source-control changes. Main thread
// only.
class WorkspaceAlerts final {
public:
    // The operations of the neighbours the alerts end in; an unset one
    // makes its button only dismiss the alert (and say so in the log).
    struct Actions {
        std::function<void(const std::vector<GitChange> &)> discardChanges;
        std::function<void()> runRebase;
        struct RebaseStatus {
            int ahead = 0;
            int behind = 0;
            std::optional<std::string> upstream;
            bool trackedChanges = false;
        };
        std::function<std::optional<RebaseStatus>(const std::string &branch)> rebaseStatus;
        std::function<std::string(const Uuid &task)> runTaskName;
        std::function<void(const Uuid &task)> deleteRunTask;
        std::function<std::optional<std::string>(const std::shared_ptr<EditorTab> &)> chatCloseWarning;
    };

    // What the alert was opened for.
    using Item = std::variant<std::monostate, std::shared_ptr<EditorTab>, std::string, std::vector<GitChange>, Uuid>;

    WorkspaceAlerts(std::shared_ptr<AppModel> model, QWidget *window);
    ~WorkspaceAlerts();

    Actions actions;

    // The alert on screen, if any.
    const std::optional<WorkspaceAlertContent> &current() const { return m_current; }
    QMessageBox *box() const { return m_box; }
    // Chooses a button of the shown alert by its label, as a click would.
    bool answer(const std::string &label);
    // Shows the alert of the first set prompt when none is up, and takes
    // down one whose prompt went away.
    void sync();

private:
    struct Opened {
        WorkspaceAlertContent content;
        Item item;
    };
    std::optional<Opened> firstPending() const;
    bool stillPending(const Opened &opened) const;
    void present(Opened opened);
    void takeDown();
    void resolve(const Opened &opened, const std::string &label);
    void dismiss(const Opened &opened);

    std::shared_ptr<AppModel> m_model;
    QPointer<QWidget> m_window;
    std::optional<WorkspaceAlertContent> m_current;
    std::optional<Opened> m_opened;
    QPointer<QMessageBox> m_box;
    bool m_resolving = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Connection m_changed;
};

} // namespace tamb
