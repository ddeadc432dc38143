#pragma once

// What the editor host's tests share: a world of panes and documents with
// a live editor, the text it shows, and the waits for its parse and frames.

#include "editor/tests/EditorFixture.h"
#include "foundation/testing/PaintedArea.h"

#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorUndoSnapshot.h"
#include "editor/host/NativeEditorView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorContainer.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/PerfLog.h"
#include "foundation/ScrollSmoother.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/view/TypingLatency.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/base/DocumentWindow.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <optional>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <fstream>
#include <limits>
#include <map>
#include <iostream>

namespace tamb {

using editor::testing::drainMainQueue;

using editor::testing::readFixture;

using editor::testing::runMainQueueUntil;

using editor::testing::u16;

inline std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// Real files in a temporary folder, opened as document tabs of a window
// model's panes, each shown by a live editor.
struct HostWorld {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();

    std::string writeFile(const std::string &name, const std::u16string &text)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << utf8(text);
        return path;
    }

    static std::shared_ptr<EditorTab> tabFor(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = file.readAll().toStdString();
        tab->savedText = tab->text;
        return tab;
    }

    // A pane holding these tabs, the first one shown.
    std::shared_ptr<EditorPane> paneWith(std::vector<std::shared_ptr<EditorTab>> tabs, bool first = false)
    {
        std::shared_ptr<EditorPane> pane = first ? model->panes().front() : std::make_shared<EditorPane>(model);
        pane->setTabs(tabs);
        if (!first) {
            auto panes = model->panes();
            panes.push_back(pane);
            model->setPanes(panes);
        }
        model->selectTab(pane, tabs.front());
        model->refreshMirroredPaths();
        return pane;
    }

    // An editor that can take the focus adopts the history the other panes
    // of its file share as soon as its window shows it.
    std::unique_ptr<NativeEditorView> editorFor(const std::shared_ptr<EditorPane> &pane, bool focusable = true, PerfLog *log = nullptr)
    {
        NativeEditorView::Services services;
        services.perfLog = log;
        auto editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{}, services);
        if (!focusable) editor->textView()->setFocusPolicy(Qt::NoFocus);
        editor->resize(640, 240);
        editor->show();
        return editor;
    }
};

inline std::u16string viewText(const NativeEditorView &editor)
{
    return editor.textView()->textStorage()->string();
}

inline bool parsed(const NativeEditorView &editor)
{
    const syntax::TreeSitterHighlighter &highlighter = editor.coordinator().highlighting->highlighter();
    return highlighter.parsedLength() == editor.textView()->textStorage()->length() && !highlighter.pendingPrepareGen();
}

inline bool waitForParse(const NativeEditorView &editor)
{
    editor.coordinator().highlighting->highlighter().waitForBackgroundParsesBlocking();
    return runMainQueueUntil([&] { return parsed(editor); });
}

inline std::u16string longPython(int functions)
{
    std::u16string text;
    for (int i = 0; i < functions; ++i)
        text += u16("def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n");
    return text;
}

// An editor on a file of `text`, in a window of `size`, parsed, coloured and
// faded in: the state a user's keys meet.
inline std::unique_ptr<NativeEditorView> settledEditorFor(HostWorld &world, const std::string &name, const std::u16string &text, QSize size)
{
    auto tab = HostWorld::tabFor(world.writeFile(name, text));
    auto editor = world.editorFor(world.paneWith({tab}, true));
    editor->resize(size);
    if (!waitForParse(*editor) || !runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; }))
        return nullptr;
    // A long text's whole tree gives way to one of a window around what is
    // shown.
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const bool windowed = int64_t(text.size()) > syntax::TreeSitterHighlighter::minReleasedLength;
    if (!runMainQueueUntil([&] {
            highlighter.waitForBackgroundParsesBlocking();
            return parsed(*editor) && highlighter.tree() && !highlighter.restoringReleasedTree() && (!windowed || highlighter.treeSpan());
        }))
        return nullptr;
    return editor;
}

// The editor's window active, its text view focused and one caret right
// after `mark`: the text it holds, or nothing when the window never became
// active or the mark is not in the text.
inline std::optional<std::u16string> focusWithCaretAfter(NativeEditorView &editor, std::u16string_view mark)
{
    editor.activateWindow();
    if (!QTest::qWaitForWindowActive(&editor)) return std::nullopt;
    editor.textView()->setFocus();
    std::u16string text = viewText(editor);
    const size_t at = text.find(mark);
    if (at == std::u16string::npos) return std::nullopt;
    editor.textView()->selectionManager()->setSelectedRanges({{int64_t(at + mark.size()), 0}});
    return text;
}

} // namespace tamb
