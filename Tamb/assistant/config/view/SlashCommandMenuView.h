#pragma once

#include <functional>

#include "assistant/config/SlashCommandRanking.h"
#include "workspace-tools/view/ComposerMenuView.h"

namespace tamb {

// The popup of slash commands matching what is typed after "/" or "$" in
// the chat composer: one row per ranked command with its name (the matched
// letters bold) after the prefix, its argument hint and its description,
// at most eight 22-point rows in view, 360 points wide, on the popup card.
// The composer moves the selection and takes the choice.
class SlashCommandMenuView final : public ComposerMenuOf<SlashCommandRanking::Ranked> {
public:
    static constexpr int menuWidth = 360;

    explicit SlashCommandMenuView(QWidget *parent = nullptr);

    // The row whose command has the name of the row at `index` is drawn
    // active and scrolled into view; an index outside the rows highlights
    // nothing.
    void setSelectedIndex(int index);
    std::function<void(const SlashCommand &)> onSelect;

protected:
    PopupRow rowAt(int index, bool active, bool dark) const override;
    void choose(int index) override;
};

} // namespace tamb
