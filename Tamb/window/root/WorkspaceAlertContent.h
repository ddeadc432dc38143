#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tamb {

// The window's confirmations, in the order they are checked: the first
// prompt that is set is the one shown.
enum class WorkspaceAlertKind {
    SaveConflict,
    UnsavedDocument,
    BusyChat,
    BusyTerminal,
    MoveToTrash,
    DiscardChanges,
    Rebase,
    DeleteChat,
    DeleteRunTask,
    CheckoutFailed,
    RenameFailed,
};
const char *rawName(WorkspaceAlertKind kind);

enum class AlertButtonRole { Plain, Destructive, Cancel };

struct AlertButton {
    std::string label;
    AlertButtonRole role = AlertButtonRole::Plain;
    bool isDefault = false; // chosen by Return
    friend bool operator==(const AlertButton &, const AlertButton &) = default;
};

// What one alert shows: its title, an optional message and its buttons in
// order. Escape chooses the cancel button; Return the default one, which
// holds the keyboard: every alert has one, the safe answer (Cancel) where
// an answer deletes, overwrites or stops work.
struct WorkspaceAlertContent {
    WorkspaceAlertKind kind = WorkspaceAlertKind::SaveConflict;
    std::string title;
    std::optional<std::string> message;
    std::vector<AlertButton> buttons;

    const AlertButton *defaultButton() const;
    const AlertButton *cancelButton() const;
    const AlertButton *button(const std::string &label) const;

    static WorkspaceAlertContent saveConflict();
    // The same question about `fileName`, in a merge conflict: it says so,
    // and Return cancels, the one answer that drops neither side.
    static WorkspaceAlertContent saveMergeConflict(const std::string &fileName);
    // `tabTitle`: the tab's title as its pane shows it, with " (diff)" or
    // " (preview)" when it shows one of those.
    static WorkspaceAlertContent unsavedDocument(const std::string &tabTitle);
    static WorkspaceAlertContent busyChat(const std::string &tabTitle, const std::optional<std::string> &warning);
    // `program`: what the terminal's shell runs in front, which closing ends.
    // Return keeps it running: Cancel is the default.
    static WorkspaceAlertContent busyTerminal(const std::string &tabTitle, const std::string &program);
    static WorkspaceAlertContent moveToTrash(const std::string &path, const std::optional<std::string> &warning);
    // Discarding can never be chosen with Return: Return cancels.
    static WorkspaceAlertContent discardChanges(const std::string &title, const std::string &message);
    static WorkspaceAlertContent rebase(const std::string &title, const std::string &message);
    static WorkspaceAlertContent deleteChat(const std::string &chatTitle);
    static WorkspaceAlertContent deleteRunTask(const std::string &taskName);
    static WorkspaceAlertContent checkoutFailed(const std::string &error);
    static WorkspaceAlertContent renameFailed(const std::string &error);
};

std::ostream &operator<<(std::ostream &out, const WorkspaceAlertContent &content);

} // namespace tamb
