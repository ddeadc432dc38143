/*
 * Drives the settings model through its public calls and checks three things: the back and forward
 * histories of sections, the difference between applying an appearance and announcing it, and the
 * table of raw names, titles and symbols. Signals are counted through connections held in a local
 * for the length of each test.
 */
#include "settings/SettingsModel.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using S = SettingsSection;
using Sections = std::vector<SettingsSection>;

TEST(SettingsModel, HistoriesOfBackForwardAndNavigate)
{
    std::vector<AppearancePreference> applied;
    SettingsModel model(AppearancePreference::system, [&](AppearancePreference p) { applied.push_back(p); });
    int sectionChanges = 0;
    Connection watching = model.sectionChanged.connect([&] { ++sectionChanges; });
    EXPECT_EQ(model.section(), S::appearance);

    struct Step {
        std::function<void()> act;
        S section;
        Sections back, forward;
    };
    // The steps share one model, so each row starts from the state the row before it left. Both
    // histories grow at the end: after two steps back from terminal, forward is {terminal,
    // editor}, and going forward takes editor first. A navigation to another section empties
    // forward, while going back with no history changes nothing.
    const std::vector<Step> steps{
        {[&] { model.navigate(S::editor); }, S::editor, {S::appearance}, {}},
        {[&] { model.navigate(S::terminal); }, S::terminal, {S::appearance, S::editor}, {}},
        {[&] { model.goBack(); }, S::editor, {S::appearance}, {S::terminal}},
        {[&] { model.goBack(); }, S::appearance, {}, {S::terminal, S::editor}},
        {[&] { model.goBack(); }, S::appearance, {}, {S::terminal, S::editor}},
        {[&] { model.navigate(S::appearance); }, S::appearance, {}, {S::terminal, S::editor}},
        {[&] { model.goForward(); }, S::editor, {S::appearance}, {S::terminal}},
        {[&] { model.navigate(S::assistant); }, S::assistant, {S::appearance, S::editor}, {}},
        {[&] { model.goForward(); }, S::assistant, {S::appearance, S::editor}, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        EXPECT_EQ(model.section(), steps[i].section) << "step " << i;
        EXPECT_EQ(model.back(), steps[i].back) << "step " << i;
        EXPECT_EQ(model.forward(), steps[i].forward) << "step " << i;
    }
    // Of the nine steps, three leave the section as it was: going back with an empty history,
    // navigating to the section already shown, and going forward with nothing ahead. The other six
    // notify once each.
    EXPECT_EQ(sectionChanges, 6);
}

TEST(SettingsModel, EveryAssignmentAppliesButOnlyAChangeNotifies)
{
    std::vector<AppearancePreference> applied;
    SettingsModel model(AppearancePreference::dark, [&](AppearancePreference p) { applied.push_back(p); });
    int changes = 0;
    Connection watching = model.appearanceChanged.connect([&] { ++changes; });
    // Assigning the value the model already holds still reaches the apply callback, but does not
    // raise the signal. Only the first change to light does.
    model.setAppearance(AppearancePreference::dark);
    model.setAppearance(AppearancePreference::light);
    model.setAppearance(AppearancePreference::light);
    EXPECT_EQ(applied, (std::vector<AppearancePreference>{AppearancePreference::dark, AppearancePreference::light, AppearancePreference::light}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.appearance(), AppearancePreference::light);
}

TEST(SettingsModel, SectionsByRawValueTitleAndSymbol)
{
    struct Row {
        const char *raw;
        std::optional<S> section;
        const char *title, *symbol;
    };
    for (const Row &row : {Row{"appearance", S::appearance, "Appearance", "paintpalette"}, Row{"editor", S::editor, "Editor", "curlybraces"},
                           Row{"terminal", S::terminal, "Terminal", "terminal"}, Row{"assistant", S::assistant, "Assistant", "sparkles"},
                           Row{"Editor", std::nullopt, "", ""}, Row{"", std::nullopt, "", ""}}) {
        EXPECT_EQ(settingsSectionFromRaw(row.raw), row.section) << row.raw;
        // Names that match no section have no title or symbol to compare.
        if (!row.section) continue;
        EXPECT_EQ(settingsSectionTitle(*row.section), row.title);
        EXPECT_EQ(settingsSectionSymbol(*row.section), row.symbol);
        EXPECT_EQ(settingsSectionRawValue(*row.section), row.raw);
    }
}

} // namespace
} // namespace tamb
