// Random pane and tab operations on a window model, checked after every
// step against a plain record of which tabs exist: no tab is lost or
// doubled except by an explicit close or copy, a tab with unsaved edits
// never vanishes without its close, and the panes always follow the layout
// within the window's limits.
//
// SEED, ITERATIONS and OPERATIONS (environment) reproduce or lengthen a run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <map>
#include <set>
#include <sstream>

#include "foundation/testing/RandomSeed.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;

void checkTree(const PaneLayout &layout)
{
    const auto *split = layout.asSplit();
    if (!split) return;
    ASSERT_GE(split->children.size(), 2u);
    ASSERT_EQ(split->weights.size(), split->children.size());
    double sum = 0;
    for (double w : split->weights) {
        ASSERT_TRUE(std::isfinite(w) && w > 0);
        sum += w;
    }
    ASSERT_NEAR(sum, 1, 1e-9);
    for (const auto &child : split->children) {
        if (child.asSplit()) {
            ASSERT_NE(child.asSplit()->axis, split->axis);
        }
        checkTree(child);
    }
}

TEST(PaneOperationsRandom, TabsAreNeverLostAndPanesFollowTheLayout)
{
    const auto [seed, iterations, operations] = tamb::testing::randomRunSettings("PaneOperationsRandom", 4242, 12, 120);
    tamb::testing::RandomPicks random(seed);
    const SplitEdge edges[] = {SplitEdge::Left, SplitEdge::Right, SplitEdge::Top, SplitEdge::Bottom};
    const SplitOrientation axes[] = {SplitOrientation::Horizontal, SplitOrientation::Vertical};

    for (int iteration = 0; iteration < iterations; ++iteration) {
        ModelWorld world("panesRandom");
        auto model = world.makeModel();
        bool copyHeld = false;
        model->hooks.copyModifierHeld = [&] { return copyHeld; };
        // The reference: the tabs that should exist, and those with edits.
        std::set<EditorTab *> expected;
        std::map<EditorTab *, std::pair<std::optional<std::string>, std::string>> edited; // with its file and text
        std::vector<std::shared_ptr<EditorTab>> keep; // keeps closed tabs' addresses from being reused
        int files = 0;
        std::ostringstream log;

        auto allTabs = [&] {
            std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> all;
            for (const auto &pane : model->panes())
                for (const auto &tab : pane->tabs()) all.emplace_back(pane, tab);
            return all;
        };
        auto existing = [&] {
            std::set<EditorTab *> now;
            for (const auto &[pane, tab] : allTabs()) now.insert(tab.get());
            return now;
        };
        auto randomPane = [&] { return model->panes()[random.index(model->panes().size())]; };

        for (int step = 0; step < operations; ++step) {
            const auto before = existing();
            copyHeld = random.chance(0.3);
            const size_t op = random.index(10);
            bool closedOrCopied = false;
            switch (op) {
            case 0:
            case 1: { // a file tab (sometimes a file already open, sometimes with edits)
                auto pane = randomPane();
                auto tab = std::make_shared<EditorTab>(TabKind::Document);
                const int number = files > 0 && random.chance(0.3) ? int(random.index(size_t(files))) : files++;
                tab->url = "/w/file" + std::to_string(number);
                tab->text = tab->savedText = "saved";
                // Each tab's edits its own: a duplicate that goes with its
                // pane must leave a twin holding the very same text.
                if (random.chance(0.3)) tab->text = "edited " + std::to_string(step);
                keep.push_back(tab);
                auto tabs = pane->tabs();
                tabs.push_back(tab);
                pane->setTabs(std::move(tabs));
                model->selectTab(pane, tab);
                expected.insert(tab.get());
                log << "add tab; ";
                break;
            }
            case 2:
                log << "split; ";
                model->panesAndTabs().splitPane(randomPane(), axes[random.index(2)], random.chance(0.5));
                break;
            case 3: {
                std::vector<Uuid> nodes = model->layout().leafIDs();
                nodes.push_back(model->layout().nodeID());
                log << "outer edge; ";
                model->panesAndTabs().addPaneAtOuterEdge(nodes[random.index(nodes.size())], edges[random.index(4)]);
                break;
            }
            case 4:
                log << "close pane; ";
                closedOrCopied = true; // clean duplicates of the neighbour's files go
                model->panesAndTabs().closePane(randomPane());
                break;
            case 5:
            case 6: { // a dragged tab dropped on a pane's body or into a new split
                auto all = allTabs();
                if (all.empty()) break;
                auto [source, tab] = all[random.index(all.size())];
                auto target = randomPane();
                const TabTransfer transfer{tab->id, source->id, 90};
                closedOrCopied = true; // a same-file drop closes the clean duplicate, a copy adds a tab
                if (op == 5) {
                    log << "drop on body; ";
                    ASSERT_TRUE(model->panesAndTabs().dropTab(transfer, target, TabCopyDecision::WithModifier));
                } else {
                    std::optional<Uuid> outer;
                    if (random.chance(0.3)) outer = model->layout().nodeID();
                    log << "drop in new split; ";
                    model->panesAndTabs().moveTabToNewSplit(transfer, target, edges[random.index(4)], outer, TabCopyDecision::WithModifier);
                }
                break;
            }
            case 7: {
                auto all = allTabs();
                if (all.empty()) break;
                log << "move to other pane; ";
                closedOrCopied = true;
                model->panesAndTabs().moveTabToOtherPane(all[random.index(all.size())].second);
                break;
            }
            case 8: {
                auto all = allTabs();
                if (all.empty()) break;
                auto tab = all[random.index(all.size())].second;
                log << "close tab; ";
                model->documents().closeTab(tab);
                expected.erase(tab.get());
                edited.erase(tab.get());
                break;
            }
            default:
                log << "prune; ";
                model->panesAndTabs().pruneEmptyPanes();
                break;
            }
            world.settle();

            SCOPED_TRACE("seed " + std::to_string(seed) + ", iteration " + std::to_string(iteration) + ", step " +
                         std::to_string(step) + ": " + log.str());
            // Which tabs hold edits now (the live document counts for the active
            // tab), with the text they hold; every tab seen is kept alive, so
            // that a copy a drop made keeps its address after it goes.
            for (const auto &[pane, tab] : allTabs()) {
                keep.push_back(tab);
                if (model->tabIsDirty(*tab)) edited[tab.get()] = {tab->url, pane->isActive(*tab) ? pane->text() : tab->text.str()};
            }
            const auto now = existing();
            // A tab with unsaved edits stays, unless a tab of its file holds
            // the same text: a duplicate dropped as its pane closes, its edits
            // kept in its twin (edited too, and followed from here on).
            const auto keptElsewhere = [&](const std::pair<std::optional<std::string>, std::string> &gone) {
                for (const auto &[holder, tab] : allTabs())
                    if (tab->url == gone.first && (holder->isActive(*tab) ? holder->text() : tab->text.str()) == gone.second) return true;
                return false;
            };
            for (const auto &[tab, held] : std::map(edited)) {
                ASSERT_TRUE(now.contains(tab) || keptElsewhere(held)) << "a tab with unsaved edits vanished";
                if (!now.contains(tab)) edited.erase(tab);
            }
            if (!closedOrCopied) {
                for (EditorTab *tab : before) ASSERT_TRUE(now.contains(tab) || !expected.contains(tab));
            }
            for (EditorTab *tab : now)
                if (!expected.contains(tab)) expected.insert(tab); // copies made by drops
            for (EditorTab *tab : std::set<EditorTab *>(expected))
                if (!now.contains(tab)) {
                    ASSERT_TRUE(closedOrCopied || op == 8) << "a tab disappeared";
                    expected.erase(tab);
                }
            size_t tabCount = 0;
            for (const auto &pane : model->panes()) tabCount += pane->tabs().size();
            ASSERT_EQ(tabCount, now.size()) << "a tab sits in two places";

            std::vector<Uuid> ids;
            for (const auto &pane : model->panes()) ids.push_back(pane->id);
            ASSERT_EQ(ids, model->layout().leafIDs()) << "panes out of step with the layout";
            ASSERT_LE(model->panes().size(), AppModelPanes::kMaxPanes);
            ASSERT_LE(model->layout().depth(), AppModelPanes::kMaxSplitDepth);
            ASSERT_TRUE(model->activePane());
            checkTree(model->layout());
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace
} // namespace tamb
