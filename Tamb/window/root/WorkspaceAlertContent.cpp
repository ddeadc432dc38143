/*
 * Builds the wording and buttons of the workspace's alerts as plain data. Each factory sets the
 * kind, title, message and button order, and marks exactly one button as the default; the lookups
 * then find a button by that flag, by role or by label. Where the default sits differs from alert
 * to alert, so check it whenever buttons are changed or reordered.
 */
#include "window/root/WorkspaceAlertContent.h"

#include "foundation/PathComponents.h"

namespace tamb {

namespace {

// These helpers tie each button to its role, so a factory gives only the label and the default
// flag, which is off unless passed.
AlertButton plain(const std::string &label, bool isDefault = false) { return {label, AlertButtonRole::Plain, isDefault}; }
AlertButton destructive(const std::string &label, bool isDefault = false)
{
    return {label, AlertButtonRole::Destructive, isDefault};
}
// Label and role are set together, so cancelButton, which goes by role, finds the button that
// reads "Cancel".
AlertButton cancel(bool isDefault = false) { return {"Cancel", AlertButtonRole::Cancel, isDefault}; }

} // namespace

// The switch has no default case, so a compiler that checks enum switches can point out a new kind
// without a name. A value outside the listed kinds falls through to "?", which keeps the result
// printable.
const char *rawName(WorkspaceAlertKind kind)
{
    switch (kind) {
    case WorkspaceAlertKind::SaveConflict: return "saveConflict";
    case WorkspaceAlertKind::UnsavedDocument: return "unsavedDocument";
    case WorkspaceAlertKind::BusyChat: return "busyChat";
    case WorkspaceAlertKind::BusyTerminal: return "busyTerminal";
    case WorkspaceAlertKind::MoveToTrash: return "moveToTrash";
    case WorkspaceAlertKind::DiscardChanges: return "discardChanges";
    case WorkspaceAlertKind::Rebase: return "rebase";
    case WorkspaceAlertKind::DeleteChat: return "deleteChat";
    case WorkspaceAlertKind::DeleteRunTask: return "deleteRunTask";
    case WorkspaceAlertKind::CheckoutFailed: return "checkoutFailed";
    case WorkspaceAlertKind::RenameFailed: return "renameFailed";
    }
    return "?";
}

// The result points into `buttons`, so it must not be used after this content is gone or its
// buttons have changed; the other two lookups work the same way.
const AlertButton *WorkspaceAlertContent::defaultButton() const
{
    for (const AlertButton &each : buttons)
        if (each.isDefault) return &each;
    return nullptr;
}

// Null for checkoutFailed and renameFailed, which offer only OK, so callers must allow for it.
const AlertButton *WorkspaceAlertContent::cancelButton() const
{
    for (const AlertButton &each : buttons)
        if (each.role == AlertButtonRole::Cancel) return &each;
    return nullptr;
}

// The match is exact, so a lookup depends on the wording in the factories, down to the curly
// apostrophe in "Don’t Save". Changing a label there changes what this finds.
const AlertButton *WorkspaceAlertContent::button(const std::string &label) const
{
    for (const AlertButton &each : buttons)
        if (each.label == label) return &each;
    return nullptr;
}

// Cancel is the default because each of the other buttons loses something: saving the version on
// disk, discarding the user's edits.
WorkspaceAlertContent WorkspaceAlertContent::saveConflict()
{
    return {WorkspaceAlertKind::SaveConflict,
            "This file has changed on disk",
            "It was modified outside the editor since you opened it. Saving overwrites those changes; discarding "
            "reloads the version on disk.",
            {plain("Save Anyway"), destructive("Discard My Changes"), cancel(true)}};
}

// Shares its kind with saveConflict, so code that goes by kind or rawName cannot tell the two
// apart; only the title and message differ.
WorkspaceAlertContent WorkspaceAlertContent::saveMergeConflict(const std::string &fileName)
{
    return {WorkspaceAlertKind::SaveConflict,
            "\u201c" + fileName + "\u201d is in a merge conflict",
            "Git reports it as conflicted: the file on disk holds both sides of the merge between conflict markers. "
            "Saving overwrites them with your text; discarding reloads the file on disk, and Undo brings your changes back.",
            {plain("Save Anyway"), destructive("Discard My Changes"), cancel(true)}};
}

// Save is the default because it is the choice that keeps the changes.
WorkspaceAlertContent WorkspaceAlertContent::unsavedDocument(const std::string &tabTitle)
{
    return {WorkspaceAlertKind::UnsavedDocument,
            "Do you want to save the changes to \u201c" + tabTitle + "\u201d?",
            "Your changes will be lost if you don\u2019t save them.",
            {plain("Save", true), destructive("Don\u2019t Save"), cancel()}};
}

// The message is a string even without a warning, whereas moveToTrash hands its optional on as it
// is.
WorkspaceAlertContent WorkspaceAlertContent::busyChat(const std::string &tabTitle, const std::optional<std::string> &warning)
{
    return {WorkspaceAlertKind::BusyChat,
            "Close \u201c" + tabTitle + "\u201d?",
            warning.value_or(""),
            {destructive("Close Chat"), cancel(true)}};
}

WorkspaceAlertContent WorkspaceAlertContent::busyTerminal(const std::string &tabTitle, const std::string &program)
{
    return {WorkspaceAlertKind::BusyTerminal,
            "Close \u201c" + tabTitle + "\u201d?",
            "\u201c" + program + "\u201d is still running in this terminal. Closing the terminal ends it.",
            {destructive("Close Terminal"), cancel(true)}};
}

// The one factory whose default button is destructive: accepting the default carries out the move,
// so the warning is the only further caution.
WorkspaceAlertContent WorkspaceAlertContent::moveToTrash(const std::string &path, const std::optional<std::string> &warning)
{
    return {WorkspaceAlertKind::MoveToTrash,
            "Move \u201c" + lastPathComponent(path) + "\u201d to the Trash?",
            warning,
            {destructive("Move to Trash", true), cancel()}};
}

// Title and message come from the caller unchanged; only the kind and the buttons are fixed here,
// with Cancel as the default.
WorkspaceAlertContent WorkspaceAlertContent::discardChanges(const std::string &title, const std::string &message)
{
    return {WorkspaceAlertKind::DiscardChanges, title, message, {destructive("Discard Changes"), cancel(true)}};
}

WorkspaceAlertContent WorkspaceAlertContent::rebase(const std::string &title, const std::string &message)
{
    return {WorkspaceAlertKind::Rebase, title, message, {plain("Rebase", true), cancel()}};
}

WorkspaceAlertContent WorkspaceAlertContent::deleteChat(const std::string &chatTitle)
{
    return {WorkspaceAlertKind::DeleteChat,
            "Delete \u201c" + chatTitle + "\u201d?",
            "This chat will be permanently deleted.",
            {destructive("Delete"), cancel(true)}};
}

WorkspaceAlertContent WorkspaceAlertContent::deleteRunTask(const std::string &taskName)
{
    return {WorkspaceAlertKind::DeleteRunTask,
            "Delete \u201c" + taskName + "\u201d?",
            "This task will be removed from the workspace.",
            {destructive("Delete"), cancel(true)}};
}

// The error text becomes the message as it stands. There is nothing left to decide, so a single
// button is enough.
WorkspaceAlertContent WorkspaceAlertContent::checkoutFailed(const std::string &error)
{
    return {WorkspaceAlertKind::CheckoutFailed, "Couldn\u2019t switch branch", error, {plain("OK", true)}};
}

WorkspaceAlertContent WorkspaceAlertContent::renameFailed(const std::string &error)
{
    return {WorkspaceAlertKind::RenameFailed, "Couldn\u2019t rename branch", error, {plain("OK", true)}};
}

// Prints, for example, renameFailed "Couldn’t rename branch" [OK (Return)]. The message and the
// roles are left out, so contents that differ only there print alike.
std::ostream &operator<<(std::ostream &out, const WorkspaceAlertContent &content)
{
    out << rawName(content.kind) << " \"" << content.title << "\"";
    for (const AlertButton &each : content.buttons) out << " [" << each.label << (each.isDefault ? " (Return)" : "") << "]";
    return out;
}

} // namespace tamb
