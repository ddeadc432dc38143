/*
 * Supplies the texts, width and starting name of the sheet that asks for a new file, a new folder
 * or a move target, chosen by the kind of request, and decides which typed names may be confirmed.
 */
#include "workspace-tools/TreeDialog.h"

#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// A name loses the spaces it is padded with (every Unicode space
// separator, the tab among them); with `newlinesToo`, line ends as well.
std::string trimmedName(const std::string &text, bool newlinesToo)
{
    return std::string(trimmed(text, newlinesToo ? WhiteSpace::Unicode : WhiteSpace::Horizontal));
}

} // namespace

std::string TreeDialog::identity() const
{
    // The kind is part of the identity so that "newFile:/w/src" and "newFolder:/w/src" stay two
    // different requests for one folder.
    switch (kind) {
    case Kind::NewFile: return "newFile:" + url;
    case Kind::NewFolder: return "newFolder:" + url;
    case Kind::Move: return "move:" + url;
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn when a
    // new kind is not handled.
    return url;
}

std::string NameEntrySheetModel::title() const
{
    switch (dialog.kind) {
    case TreeDialog::Kind::NewFile: return "New File";
    case TreeDialog::Kind::NewFolder: return "New Folder";
    case TreeDialog::Kind::Move: return "Move \u201c" + lastPathComponent(dialog.url) + "\u201d";
    }
    return {};
}

std::string NameEntrySheetModel::placeholder() const
{
    switch (dialog.kind) {
    case TreeDialog::Kind::NewFile: return "File name";
    case TreeDialog::Kind::NewFolder: return "Folder name";
    case TreeDialog::Kind::Move: return "Destination path";
    }
    return {};
}

std::string NameEntrySheetModel::confirmTitle() const { return dialog.kind == TreeDialog::Kind::Move ? "Move" : "Create"; }

int NameEntrySheetModel::width() const { return dialog.kind == TreeDialog::Kind::Move ? 480 : 320; }

std::string NameEntrySheetModel::initialName() const
{
    return dialog.kind == TreeDialog::Kind::Move ? dialog.initialPath : std::string();
}

// Line ends count as content here but not in commit(): for a lone newline the button is enabled,
// yet commit() returns nothing.
bool NameEntrySheetModel::isConfirmEnabled(const std::string &name) { return !trimmedName(name, false).empty(); }

std::optional<std::string> NameEntrySheetModel::commit(const std::string &name)
{
    std::string result = trimmedName(name, true);
    if (result.empty()) return std::nullopt;
    return result;
}

} // namespace tamb
