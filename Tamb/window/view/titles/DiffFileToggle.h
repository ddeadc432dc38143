#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tamb {

class AppModel;
class EditorPane;
class EditorTab;

// How a pane shows its active tab: the file itself, its changes against
// git, or its rendered preview; and the choices a tab offers. A tab with a
// single presentation offers none, so no toggle shows for it.
namespace DiffFileToggle {

enum class Mode { File, Diff, Preview };

// "file", "diff", "preview".
std::string_view rawValue(Mode mode);
// "doc", "plusminus", "eye".
std::string_view symbol(Mode mode);
// "File", "Diff", "Preview".
std::string_view label(Mode mode);
// "Show the file", "Show the changes", "Show the rendered markdown".
std::string_view toolTip(Mode mode);

// File, then diff (a diff tab, or a document changed on disk or new in
// git), then preview (a previewable tab); empty when fewer than two.
std::vector<Mode> availableModes(const AppModel &model, const EditorTab *tab);
// The tab's presentation now; file without a tab.
Mode current(const AppModel &model, const EditorTab *tab);
// A segment's action: switches the pane's active tab in place to the mode
// (or, `inAnotherPane`, shows the file that way in another pane when one
// can be had), and lets the focus follow.
void select(Mode mode, const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<AppModel> &model,
            bool inAnotherPane);

} // namespace DiffFileToggle

} // namespace tamb
