#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "workspace/AppModel.h"

namespace tamb::editor::testing {

// Writes `text` to `path` (its folder made) and shows it in the model's
// first pane as a saved document tab, the selected one; `prepare` sees the
// tab before it is shown.
inline std::shared_ptr<EditorTab> showSavedDocument(AppModel &model, const std::string &path, const std::string &text,
                                                    const std::function<void(EditorTab &)> &prepare = {})
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = path;
    tab->text = text;
    tab->savedText = text;
    if (prepare) prepare(*tab);
    const std::shared_ptr<EditorPane> pane = model.panes().front();
    pane->setTabs({tab});
    model.selectTab(pane, tab);
    return tab;
}

} // namespace tamb::editor::testing
