// Wrapped lines are indented in spaces of the font the settings name for
// the editor, not of the font the view happens to be given.

#include "editor/tests/EditorFixture.h"

#include "editor/fonts/EditorFonts.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "workspace/AppModel.h"
#include "workspace/tests/editor/SavedDocument.h"

#include <QFontMetricsF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::runMainQueueUntil;

// Stores one font family in the app defaults, hands the editor another through its record, and
// compares the view's wrap indent with a space measured here in the stored family, at size 14 and
// again at 20. The expected value is that space times the view's own indentUnit.width, so no
// particular indentation is assumed.
TEST(EditorWrapIndent, MeasuredInTheSettingsFont)
{
    const std::string settingsFamily = "DejaVu Sans Mono";
    appDefaults().setString(EditorFontPreference::defaultsKey, settingsFamily);
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("wrap.txt")).toStdString();
    auto model = AppModel::make();
    editor::testing::showSavedDocument(*model, path, "a long line\n");
    auto pane = model->panes().front();
    NativeEditorView::Record record;
    record.fontSize = 14;
    record.wrapLines = true;
    // Differs from the stored family on purpose: with the same font in both places the test could
    // not tell which one was measured.
    record.editorFont = EditorFontPreference::fromStored("DejaVu Serif");
    NativeEditorView editor(model, pane, record);
    editor.resize(400, 200);
    editor.show();
    auto *view = static_cast<EditorTextView *>(editor.textView());
    const double settingsSpace = QFontMetricsF(EditorFontPreference::fromStored(settingsFamily).font(14)).horizontalAdvance(QLatin1Char(' '));
    EXPECT_DOUBLE_EQ(view->wrapIndentUnit(), settingsSpace * view->indentUnit.width);
    const double viewSpace = view->spaceWidth();
    // Font substitution can give both families the same space width, and then the inequality would
    // fail although the right font was used.
    if (std::abs(viewSpace - settingsSpace) > 0.01) {
        EXPECT_NE(view->wrapIndentUnit(), viewSpace * view->indentUnit.width) << "not the view's own font";
    }

    // A change of size measures again, still in the settings' font.
    record.fontSize = 20;
    editor.update(record);
    editor.updateNow();
    const double largerSpace = QFontMetricsF(EditorFontPreference::fromStored(settingsFamily).font(20)).horizontalAdvance(QLatin1Char(' '));
    EXPECT_DOUBLE_EQ(view->wrapIndentUnit(), largerSpace * view->indentUnit.width);
    // EXPECT failures do not return, so this cleanup still runs after one and later tests do not
    // read this family.
    appDefaults().remove(EditorFontPreference::defaultsKey);
}

} // namespace
} // namespace tamb
