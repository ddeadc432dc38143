#pragma once

// A window model over a folder of the test's own, and the live editor of a
// pane's file once the test shows one. Header only.

#include "editor/host/NativeEditorView.h"
#include "workspace/AppModel.h"

#include <QtCore/QTemporaryDir>

#include <memory>

namespace tamb::editor::testing {

struct LiveEditorWorld {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();
    // The pane the file is shown in, its tab, and the editor showing it.
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    std::unique_ptr<NativeEditorView> editor;
};

} // namespace tamb::editor::testing
