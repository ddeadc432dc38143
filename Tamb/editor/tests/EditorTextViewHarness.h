#pragma once

#include "editor/view/EditorTextView.h"

#include "foundation/DefaultsStore.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace tamb::editor::testing {

using wordloom::testing::parseMarked;
using wordloom::testing::renderMarked;

inline std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// An offscreen editor view on a manual clock, shown and focused, reading
// its settings from a defaults store of its own.
struct EditorTextViewHarness {
    explicit EditorTextViewHarness(const std::u16string &marked, QSize size = QSize(600, 400))
        : defaults(directory.filePath(QStringLiteral("defaults.json")).toStdString())
    {
        wordloom::EngineClock::setShared(&clock);
        const auto parsed = parseMarked(marked);
        view = std::make_unique<EditorTextView>(QString::fromStdU16String(parsed.text), wordloom::testing::testMonospacedFont(), Qt::black,
                                                1.0, false, true, true, 1.0, false, nullptr, nullptr, &clock);
        view->setDefaults(&defaults);
        wordloom::testing::showBare(*view, size);
        view->becomeFirstResponder();
        view->layoutIfNeeded();
        select(marked);
    }
    ~EditorTextViewHarness()
    {
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }

    // Sets the selections marked in `marked` (its text must be the view's).
    void select(const std::u16string &marked)
    {
        const auto parsed = parseMarked(marked);
        if (!parsed.selections.empty())
            view->selectionManager()->setSelectedRanges(parsed.selections);
        view->layoutIfNeeded();
    }

    std::u16string marked() const { return renderMarked(view->textStorage()->string(), view->selectionManager()->selectedRanges()); }
    std::u16string text() const { return view->textStorage()->string(); }
    std::u16string undoName() const { return view->undoManager()->undoActionName(); }

    // A key chord such as "Return", "Shift+Home" or "Ctrl+Z", or "text:abc"
    // to type characters, as real key events.
    void press(const std::string &token)
    {
        wordloom::testing::pressKeyToken(view.get(), token);
        view->layoutIfNeeded();
    }

    QTemporaryDir directory;
    DefaultsStore defaults;
    wordloom::ManualEngineClock clock;
    std::unique_ptr<EditorTextView> view;
};

} // namespace tamb::editor::testing
