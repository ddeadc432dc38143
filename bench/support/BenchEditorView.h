#pragma once

// The editor view the benchmarks of the editor host put a document in.

#include <memory>
#include <string>

#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"

namespace benchsupport {

// A document tab of the file at `path`, holding `text` as saved, selected
// in `pane` and shown in an editor view 900 by 700.
inline std::unique_ptr<tamb::NativeEditorView> showDocument(const std::shared_ptr<tamb::AppModel> &model,
                                                            const std::shared_ptr<tamb::EditorPane> &pane, const std::string &path,
                                                            std::string text)
{
    auto tab = std::make_shared<tamb::EditorTab>(tamb::TabKind::Document);
    tab->url = path;
    tab->text = std::move(text);
    tab->savedText = tab->text;
    pane->setTabs({tab});
    model->selectTab(pane, tab);
    auto editor = std::make_unique<tamb::NativeEditorView>(model, pane, tamb::NativeEditorView::Record{});
    editor->resize(900, 700);
    editor->show();
    return editor;
}

} // namespace benchsupport
