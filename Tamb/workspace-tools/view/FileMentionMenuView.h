#pragma once

#include <functional>

#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/view/ComposerMenuView.h"

namespace tamb {

// The popup of files matching an "@" mention in the chat composer: one row
// per ranked file with its icon, its name (the matched letters bold) and
// its folder, at most eight 22-point rows in view, 460 points wide, on the
// popup card. The composer moves the selection and takes the choice.
class FileMentionMenuView final : public ComposerMenuOf<WorkspaceFileIndex::Item> {
public:
    static constexpr int menuWidth = 460;

    explicit FileMentionMenuView(QWidget *parent = nullptr);

    // An index outside the rows highlights nothing.
    void setSelectedIndex(int index);
    std::function<void(const WorkspaceFileIndex::Item &)> onSelect;

protected:
    PopupRow rowAt(int index, bool active, bool dark) const override;
    void choose(int index) override;
};

} // namespace tamb
