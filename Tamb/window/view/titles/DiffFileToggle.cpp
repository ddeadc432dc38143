#include "window/view/titles/DiffFileToggle.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"

namespace tamb::DiffFileToggle {

std::string_view rawValue(Mode mode)
{
    switch (mode) {
    case Mode::File: return "file";
    case Mode::Diff: return "diff";
    case Mode::Preview: return "preview";
    }
    return "file";
}

std::string_view symbol(Mode mode)
{
    switch (mode) {
    case Mode::File: return "doc";
    case Mode::Diff: return "plusminus";
    case Mode::Preview: return "eye";
    }
    return "doc";
}

std::string_view label(Mode mode)
{
    switch (mode) {
    case Mode::File: return "File";
    case Mode::Diff: return "Diff";
    case Mode::Preview: return "Preview";
    }
    return "File";
}

std::string_view toolTip(Mode mode)
{
    switch (mode) {
    case Mode::File: return "Show the file";
    case Mode::Diff: return "Show the changes";
    case Mode::Preview: return "Show the rendered markdown";
    }
    return "Show the file";
}

std::vector<Mode> availableModes(const AppModel &model, const EditorTab *tab)
{
    if (!tab) return {};
    std::vector<Mode> modes{Mode::File};
    if (model.canShowDiff(*tab)) modes.push_back(Mode::Diff);
    if (model.panesAndTabs().canPreview(*tab)) modes.push_back(Mode::Preview);
    if (modes.size() < 2) return {};
    return modes;
}

Mode current(const AppModel &model, const EditorTab *tab)
{
    switch (model.panesAndTabs().tabPresentation(tab)) {
    case 1: return Mode::Diff;
    case 2: return Mode::Preview;
    default: return Mode::File;
    }
}

void select(Mode mode, const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<AppModel> &model,
            bool inAnotherPane)
{
    if (!pane || !model) return;
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    if (!tab) return;
    if (inAnotherPane && model->fileOpens().openModeInOtherPane(std::string(rawValue(mode)), pane)) return;
    model->activatePane(pane);
    if (mode == current(*model, tab.get())) {
        pane->focusActiveTab();
        return;
    }
    model->fileOpens().showTabInMode(tab, std::string(rawValue(mode)));
    // The focus follows the switch into what the tab shows now: at once
    // when its view has come already, else as it comes. A promise left for
    // a view already there would be kept the next time it shows, taking the
    // keyboard from wherever the user is then.
    const std::shared_ptr<EditorTab> shown = pane->activeTab() ? pane->activeTab() : tab;
    if (mode == Mode::File) model->setFocusEditorOnSelect(shown->id);
    else pane->focusActiveTab();
}

} // namespace tamb::DiffFileToggle
