/*
 * Ties a BlameGutterView to one editor. build() makes the column hidden and hands it to the
 * coordinator; from then on update() and fontChanged() reach it through blameGutter() and do
 * nothing while there is none. Each update() recolours the column and gives it the active tab's
 * blame or none, but touches visibility and text insets only when inlineBlameShown() differs from
 * the coordinator's lastBlameShown. Clicks travel the other way, through onOpenCommit to
 * openCommit() and the workspace.
 */
#include "editor/host/EditorBlameColumn.h"
#include "foundation/view/ColourAlpha.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "git/GitBlame.h"
#include "git/view/BlameGutterView.h"
#include "foundation/view/CursorArbiter.h"
#include "editor/host/BlameWorkspace.h"

#include "WordloomTextView/textview/TextView.h"

#include <QFontDatabase>

#include <cmath>

namespace tamb {

namespace {

// The system's general interface font, not the editor's own; only the size follows the editor.
QFont columnFont(double editorFontSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(editorblame::columnFontSize(editorFontSize));
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

// The unchecked downcast holds because setBlameGutter() accepts nothing but a BlameGutterView; a
// null pointer stays null through it.
BlameGutterView *EditorCoordinator::blameGutter() const { return static_cast<BlameGutterView *>(m_blameGutter.data()); }

void EditorCoordinator::setBlameGutter(BlameGutterView *column) { m_blameGutter = column; }

// Blame with no lines counts as not shown, so an empty result takes no room beside the text.
bool EditorCoordinator::inlineBlameShown() const
{
    const BlameGutterView *column = blameGutter();
    return inlineBlameEnabled && column && column->blame() && !column->blame()->lines.empty();
}

namespace editorblame {

// Nine tenths of the editor's size, rounded to a whole point: 13 gives 11.7, so 12.
double columnFontSize(double editorFontSize) { return std::round(editorFontSize * 0.9); }

void applyColors(BlameGutterView &column, bool dark)
{
    const QColor foreground = EditorPalette::foreground(dark);
    const QColor background = EditorPalette::background(dark);
    BlameGutterView::Colors colors;
    colors.editorBackground = background;
    // A faint step from the editor's background towards its text colour, 1.2% in dark and 1.8% in
    // light.
    colors.background = blendedTowards(background, foreground, dark ? 0.012 : 0.018);
    colors.text = withAlpha(foreground, dark ? 0.6 : 0.68);
    colors.strongText = withAlpha(foreground, dark ? 0.9 : 0.95);
    colors.currentLineText = withAlpha(foreground, dark ? 0.92 : 0.97);
    colors.uncommitted = withAlpha(foreground, dark ? 0.39 : 0.47);
    colors.bodyText = withAlpha(foreground, dark ? 0.36 : 0.44);
    colors.separator = withAlpha(foreground, dark ? 0.19 : 0.26);
    column.setColors(colors);
}

void build(const std::shared_ptr<EditorCoordinator> &coordinator, const std::weak_ptr<EditorPane> &pane,
           const std::weak_ptr<BlameWorkspace> &model, bool showInlineBlame, double fontSize, bool dark)
{
    wordloom::TextView *view = coordinator->textView;
    if (!view) return;
    auto *column = new BlameGutterView(view, coordinator->clock());
    // The column claims the resize cursor over its edge above the text
    // view, which would claim the I-beam there: the window's arbiter asks it
    // first, by geometry.
    CursorArbiter::registerOverlayClaimer(column);
    coordinator->setBlameGutter(column);
    coordinator->inlineBlameEnabled = showInlineBlame;
    column->hide();
    column->setEditorFontSize(fontSize);
    column->setFont(columnFont(fontSize));
    applyColors(*column, dark);
    // The column stores this callback, so it holds the coordinator weakly and does not prolong its
    // life; a width change after the coordinator has gone does nothing.
    std::weak_ptr<EditorCoordinator> weak = coordinator;
    column->onWidthChange = [weak] {
        if (auto strong = weak.lock()) strong->updateTextInsets();
    };
    // Pane and model are held weakly too: a click opens the commit only while both still exist.
    column->onOpenCommit = [pane, model](const BlameCommit &commit) {
        auto strongModel = model.lock();
        auto strongPane = pane.lock();
        if (strongModel && strongPane) openCommit(*strongModel, strongPane, commit);
    };
    column->layoutInEditor();
}

void update(EditorCoordinator &coordinator, const EditorPane &pane, bool showInlineBlame, bool dark)
{
    BlameGutterView *column = coordinator.blameGutter();
    if (!column) return;
    applyColors(*column, dark);
    std::shared_ptr<const BlameData> blame;
    // The aliasing shared_ptr points at the data inside the tab's blame but shares ownership of
    // the whole, so nothing is copied and the data outlives a tab that drops it. Otherwise null
    // goes to the column.
    if (showInlineBlame)
        if (const auto tab = pane.activeTab(); tab && tab->blame()) blame = std::shared_ptr<const BlameData>(tab->blame(), &tab->blame()->data);
    column->setBlame(std::move(blame));
    // Asked after setBlame(), since the answer depends on the blame the column now holds.
    const bool shown = coordinator.inlineBlameShown();
    if (shown == coordinator.lastBlameShown) return;
    coordinator.lastBlameShown = shown;
    column->setVisible(shown);
    coordinator.updateTextInsets();
    column->layoutInEditor();
}

void fontChanged(EditorCoordinator &coordinator, double fontSize)
{
    BlameGutterView *column = coordinator.blameGutter();
    if (!column) return;
    column->setEditorFontSize(fontSize);
    column->setFont(columnFont(fontSize));
}

void openCommit(BlameWorkspace &model, const std::shared_ptr<EditorPane> &pane, const BlameCommit &commit)
{
    // Read at the click, so the repository is that of the file the pane has open now, not when the
    // column was built.
    const std::optional<std::string> url = pane->openedURL();
    if (!url) return;
    model.showCommit(commit, *url);
}

} // namespace editorblame

} // namespace tamb
