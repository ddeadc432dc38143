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
#include "foundation/Clock.h"
#include "foundation/PerfLog.h"
#include "foundation/ScrollSmoother.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/view/TypingLatency.h"
#include "workspace/AppModel.h"
#include "workspace/DocumentFiles.h"

#include "WordloomTextView/base/DocumentWindow.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "WordloomTextView/view/WindowPaintPacer.h"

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
        // Read as an open reads it: the file's date with its text, so a
        // check of the disk finds the file as the tab left it.
        tab->lastModDate = fileModificationDate(path);
        return tab;
    }

    // Files `a` and `b` written with their texts, as the tabs of the first
    // pane, a's shown.
    struct TwoTabs {
        std::shared_ptr<EditorTab> a, b;
        std::shared_ptr<EditorPane> pane;
    };
    TwoTabs twoTabs(const std::string &a, const std::u16string &aText, const std::string &b, const std::u16string &bText)
    {
        auto tabA = tabFor(writeFile(a, aText));
        auto tabB = tabFor(writeFile(b, bText));
        auto pane = paneWith({tabA, tabB}, true);
        return {tabA, tabB, pane};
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
    // Its display link and delayed passes run on `clock` when one is given.
    std::unique_ptr<NativeEditorView> editorFor(const std::shared_ptr<EditorPane> &pane, bool focusable = true, PerfLog *log = nullptr,
                                                Clock *clock = nullptr)
    {
        NativeEditorView::Services services;
        services.perfLog = log;
        services.clock = clock;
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

// One frame of the display, on a clock the test moves: a display link
// running on it steps once.
inline constexpr std::chrono::microseconds oneFrame{16667};

// An editor on a file of `text`, in a window of `size`, parsed, coloured and
// faded in: the state a user's keys meet. With `clock`, its display link
// runs on that clock, one frame each turn of the waits here, and the test
// steps it from then on.
inline std::unique_ptr<NativeEditorView> settledEditorFor(HostWorld &world, const std::string &name, const std::u16string &text, QSize size,
                                                          ManualClock *clock = nullptr)
{
    auto tab = HostWorld::tabFor(world.writeFile(name, text));
    auto editor = world.editorFor(world.paneWith({tab}, true), true, nullptr, clock);
    editor->resize(size);
    const auto frame = [clock] {
        if (clock) clock->advance(oneFrame);
    };
    if (!waitForParse(*editor) || !runMainQueueUntil([&] {
            frame();
            return editor->textView()->graphicsEffect() == nullptr;
        }))
        return nullptr;
    // A long text's whole tree gives way to one of a window around what is
    // shown.
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const bool windowed = int64_t(text.size()) > syntax::TreeSitterHighlighter::minReleasedLength;
    if (!runMainQueueUntil([&] {
            frame();
            highlighter.waitForBackgroundParsesBlocking();
            return parsed(*editor) && highlighter.tree() && !highlighter.restoringReleasedTree() && (!windowed || highlighter.treeSpan());
        }))
        return nullptr;
    return editor;
}

// No row glide, caret glide or scroll of the editor's display link is
// running.
inline bool glidesAtRest(EditorTextView &view, ScrollSmoother *smoother)
{
    return !view.layoutManager()->verticalGlide() && !view.glideDriver().isRunning() && !(smoother && smoother->linkRunning());
}

// Turns the event loop until what was asked to be drawn so far is on the
// screen: no glide or scroll of the editor's display link runs (its frames
// stepped one a turn when the test holds its clock), no emphasis pops, no
// paint waits for the link's next frame, and the window's update is
// delivered. A key counted after it meets none of that. (The caret blinks
// on a clock of its own.)
inline bool drawnAtRest(NativeEditorView &editor, ManualClock *clock = nullptr)
{
    EditorTextView &view = *editor.textView();
    ScrollSmoother *smoother = editor.coordinator().smoother.get();
    QWidget &window = *editor.window();
    const bool rested = runMainQueueUntil([&] {
        if (clock) clock->advance(oneFrame);
        const wordloom::WindowPaintPacer *pacer = wordloom::WindowPaintPacer::existing(window);
        return glidesAtRest(view, smoother) && !view.emphasisManager()->isAnimating() && !(pacer && pacer->waiting());
    });
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    return rested;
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
