#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// Where a file that an agent's tool call names lies, for the rows and cards
// that name it. The agent gives the path as it likes: relative to the
// folder it runs in (the workspace root), through links, with "..".
// `whole` is that path made absolute against `root` with every link that
// exists on it followed (a file yet to be made keeps its name under its
// resolved folder); `outside` says it does not lie in the root, itself
// resolved the same way. Without a root nothing is outside. Reads the file
// system on every call (the links on a path may change between two calls);
// nothing is kept. Any thread.
struct ToolFilePlace {
    std::string whole;
    bool outside = false;
};
ToolFilePlace toolFilePlace(const std::string &path, const std::string &root);

// The agent's tools whose input names one file, by "file_path" or
// "notebook_path": Read, Edit, Write, MultiEdit, NotebookEdit.
bool isFileTool(std::string_view toolName);

// How a card asking to change a file names it: outside the workspace as
// outsideWorkspaceLabel does; inside, by where it really lies, relative to
// the root (".vscode/../.git/hooks/x" reads ".git/hooks/x"), marked first
// where what is written there runs as a program or a program's settings
// (the repository's hooks and config under .git, the agents' and
// editors' project settings); without a root, as given.
std::string cardFileLabel(const std::string &path, const std::string &root);
// The mark of a place in the workspace (relative to its root, resolved)
// whose content runs; none for an ordinary file.
std::optional<std::string> runsContentMark(std::string_view relative);

// How a row or a card names a file outside the workspace: marked, then
// its whole path ("outside the workspace: /etc/passwd"); nothing for a
// file in the workspace, which keeps the shorter name it has.
std::optional<std::string> outsideWorkspaceLabel(const std::string &path, const std::string &root);

} // namespace tamb
