#pragma once

// A model whose first pane shows one markdown file in a tab being
// previewed: the preview tests' and the preview benchmarks' page. Header
// only.

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"

#include <QtCore/QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>

namespace tamb {

struct PreviewedMarkdown {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    QTemporaryDir folder;

    // `name` written in a fresh folder with `text`, open and previewed in
    // the first pane.
    PreviewedMarkdown(const QString &name, const std::string &text)
    {
        const std::string path = folder.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = tab->savedText = text;
        tab->previewing = true;
        pane = model->panes().front();
        pane->setTabs({tab});
        model->selectTab(pane, tab);
    }
};

} // namespace tamb
