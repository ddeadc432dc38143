// The hover card over an offscreen editor: a diagnostic's quick fix listed
// on the card, clicked, edits the text as one undo step.

#include "language/presenter/DiagnosticsPresenter.h"
#include "language/view/DiagnosticHoverView.h"
#include "language/view/tests/HoverTextEditor.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Clock.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using hover_view_testing::HoverTextEditor;

// The edit goes the whole way from pointer to text: the pointer rests on the diagnostic, the clock
// is moved on, the popup shows the card, and a click on its button changes the text view. Undoing
// then has to bring back the text exactly.
TEST(DiagnosticHoverCardEdit, ClickingTheQuickFixEditsTheTextAsOneUndoStep)
{
    const std::string text = "fmt(1);\n";
    Diagnostic diagnostic;
    // Places in the diagnostic count from 1 and the end column lies just past the last character,
    // so columns 1 to 4 cover the three letters of "fmt".
    diagnostic.line = 1;
    diagnostic.column = 1;
    diagnostic.endLine = 1;
    diagnostic.endColumn = 4;
    diagnostic.message = "Cannot find name 'fmt'.";
    diagnostic.source = "ts";
    LSPCodeAction action;
    action.title = "Add import from \"./fmt\"";
    // Places in an edit count from 0, unlike those of the diagnostic. Start and end are both 0,0,
    // so nothing is replaced and the import line is inserted before the first character. The path
    // is the one the pane has opened below.
    action.edits = {{"/tmp/hover-card-edit.ts", {{0, 0, 0, 0, "import { fmt } from \"./fmt\";\n"}}}};
    diagnostic.codeActions = {action};

    auto pane = std::make_shared<EditorPane>();
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    pane->setTabs({tab});
    pane->setActiveTabID(tab->id);
    pane->setOpenedURL("/tmp/hover-card-edit.ts");
    tab->setDiagnostics(DocumentDiagnostics::completed({diagnostic}, text));
    auto editor = std::make_shared<HoverTextEditor>(QString::fromStdString(text));
    ManualClock clock;
    DiagnosticsPresenter presenter(pane, std::weak_ptr<DiagnosticsWorkspace>(), editor);
    presenter.setClock(&clock);
    // The server answers with the diagnostic's own actions.
    presenter.services.requestCodeActions = [](const std::string &, const std::string &, const Diagnostic &hovered, auto completion) {
        completion(hovered.codeActions);
    };
    // The presenter's surface takes ownership of the popup on the next line; the raw pointer is
    // kept only to look into the card.
    auto *popup = new DiagnosticHoverPopup(editor->view.get(), [](const QRectF &rect) { return std::optional(rect.toAlignedRect()); });
    presenter.diagnosticHover.surface.reset(popup);
    presenter.refresh(false);

    // Offset 1 is the "m" of "fmt", well inside the diagnostic's range.
    const QPointF point = editor->view->layoutManager()->rectsFor({1, 1}).front().center();
    presenter.pointerMoved(point);
    // The presenter runs on the manual clock, so the rest of the pointer takes no real time.
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(popup->view() && popup->view()->isVisible());
    const auto fixes = popup->view()->findChildren<QPushButton *>(QStringLiteral("hoverFixButton"));
    ASSERT_EQ(fixes.size(), 1);
    EXPECT_TRUE(fixes[0]->isEnabled());
    EXPECT_EQ(fixes[0]->toolTip(), QString::fromStdString(action.title));

    fixes[0]->click();
    EXPECT_EQ(editor->view->string(), QStringLiteral("import { fmt } from \"./fmt\";\nfmt(1);\n"));
    EXPECT_FALSE(popup->view()->isVisible()) << "the card closes when its fix applies";
    wordloom::WLUndoManager *undo = editor->view->undoManager();
    ASSERT_TRUE(undo && undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), QString::fromStdString(action.title).toStdU16String());
    // A single undo must use up the whole history. Had the fix been recorded in pieces, the text
    // would come back only in part or canUndo would still be true.
    undo->undo();
    EXPECT_EQ(editor->view->string(), QString::fromStdString(text));
    EXPECT_FALSE(undo->canUndo()) << "the fix was one step";
}

} // namespace
} // namespace tamb
