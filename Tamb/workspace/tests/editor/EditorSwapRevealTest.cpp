// An editor held hidden for its first colouring shows as soon as a tab
// swap has put a document in, without waiting for that colouring.

#include "editor/tests/EditorFixture.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/Clock.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QGraphicsOpacityEffect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb {
namespace {

using editor::testing::runMainQueueUntil;

TEST(EditorSwapReveal, ASwapShowsAHeldEditor)
{
    QTemporaryDir folder;
    const auto fileTab = [&](const char *name, const std::string &text) {
        const std::string path = folder.filePath(QString::fromUtf8(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = tab->savedText = text;
        return tab;
    };
    auto first = fileTab("a.py", "a = 1\n");
    auto second = fileTab("b.py", "b = 2\n");
    auto model = AppModel::make();
    auto pane = model->panes().front();
    pane->setTabs({first, second});
    model->selectTab(pane, first);
    // The held editor's own fallback waits on a clock that does not move,
    // and its first colouring tells no one: only the swap can show it.
    ManualClock clock;
    NativeEditorView editor(model, pane, NativeEditorView::Record{}, NativeEditorView::Services{&clock, nullptr});
    editor.coordinator().highlighting->highlighter().onInitialHighlight = nullptr;
    editor.resize(400, 200);
    editor.show();
    wordloom::TextView *view = editor.textView();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_LT(effect->opacity(), 1.0);

    model->selectTab(pane, second);
    editor.updateNow();
    // The incoming parse is at hand soon enough: no grace period runs out.
    ASSERT_TRUE(runMainQueueUntil([&] { return view->textStorage()->string() == u"b = 2\n"; }));
    EXPECT_TRUE(runMainQueueUntil([&] { return view->graphicsEffect() == nullptr; })) << "faded in and the effect removed";
}

} // namespace
} // namespace tamb
