// A long line of words in the editor of a real window (offscreen, with the
// content views the application installs), wrapped by the Wrap Lines key:
// every row it is drawn in ends at the end of a word. The engine shapes a
// line in runs of a few hundred units, which end wherever the words fall;
// a word that begins in one run and runs on into the next wraps whole, as
// every other word does.

#include "shell/tests/EditorWindowFixture.h"

#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QtGui/QWindow>

#include <cstdint>
#include <string>
#include <vector>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// A line of `length` characters (and its line feed) of words from 3 to 11
// letters, each word its own letter, one space between them, from a fixed seed.
std::string wordsLine(std::size_t length)
{
    std::string line;
    uint32_t seed = 146;
    while (line.size() < length) {
        seed = seed * 1103515245u + 12345u;
        line.append(3 + (seed >> 16) % 9, char('a' + (seed >> 8) % 26));
        line += ' ';
    }
    line.resize(length);
    if (line.back() == ' ') line.back() = 'z';
    return line + "\n";
}

struct WrapCase {
    const char *name;
    std::size_t length; // the line's characters
};

void PrintTo(const WrapCase &row, std::ostream *out) { *out << row.name; }

struct WrappedRows : EditorWindowFixture, ::testing::WithParamInterface<WrapCase> {
    WrappedRows() : EditorWindowFixture("wrapped-rows") {}
};

TEST_P(WrappedRows, EveryRowEndsAtTheEndOfAWord)
{
    const std::string text = wordsLine(GetParam().length);
    ASSERT_NO_FATAL_FAILURE(openEditorWindow("words.txt", text));
    wordloom::TextView *view = editor->textView();
    wordloom::TextLayoutManager &layout = *view->layoutManager();
    const auto rowsOfTheLine = [&] { return layout.lineStorage().first()->data->lineFragments().count(); };
    ASSERT_EQ(rowsOfTheLine(), 1) << "the line is not wrapped before the key";

    // Wrap Lines, by its key, as the window system gives it to the editor.
    std::vector<QKeySequence> chords;
    for (const MenuEntry *entry : entriesWithAction(delegate.mainMenu(), "toggleWrapLines"))
        if (const QKeySequence chord = keySequenceFor(*entry); !chord.isEmpty()) chords.push_back(chord);
    ASSERT_FALSE(chords.empty()) << "Wrap Lines has a key";
    window->menuBarView()->validateAll();
    QWindow *keyboard = QGuiApplication::focusWindow();
    ASSERT_TRUE(keyboard) << "no window has the keyboard";
    QTest::keyClick(keyboard, chords.front()[0].key(), chords.front()[0].keyboardModifiers());
    ASSERT_TRUE(runUntil([&] { return rowsOfTheLine() > 20; })) << "the line is wrapped into rows";

    // The rows drawn from the top down, as the view lays them out; then
    // again once a word typed at the line's start has moved every word
    // against the seams of the line's runs.
    for (const std::string typed : {std::string(), std::string("abc ")}) {
        SCOPED_TRACE(typed.empty() ? "as opened" : "after typing \"" + typed + "\" at the start");
        if (!typed.empty()) {
            view->setFocus();
            ASSERT_TRUE(runUntil([&] { return view->hasFocus(); }));
            QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClicks(view, QString::fromStdString(typed));
            ASSERT_TRUE(runUntil([&] { return view->textStorage()->length() == int64_t(text.size() + typed.size()); }));
        }
        const std::string shown = typed + text;
        const int64_t length = int64_t(shown.size()) - 1; // the line, without its line feed
        const double bottom = view->layoutManager()->rectForOffset(wordloom::TextOffset(length))->bottom();
        int checked = 0;
        for (double y = 0; y < bottom; y += view->height() / 2.0) {
            view->scrollToPoint(QPointF(0, y));
            view->layoutIfNeeded();
            const wordloom::FragmentStorage &rows = layout.lineStorage().first()->data->lineFragments();
            for (auto row = rows.first(); row; row = rows.getLineAtIndex(row->index + 1)) {
                const int64_t end = row->range.end();
                if (end >= length) break;
                if (!row->data || row->data->estimate) continue;
                ++checked;
                EXPECT_TRUE(shown[size_t(end) - 1] == ' ' || shown[size_t(end)] == ' ')
                    << "row " << row->index << " [" << row->range.location << ", " << end << ") ends inside a word: \""
                    << shown.substr(size_t(row->range.location), size_t(row->range.length)) << "\" | \"" << shown.substr(size_t(end), 12) << "\"";
            }
        }
        EXPECT_GT(checked, 40) << "rows were laid out and looked at";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, WrappedRows,
                         ::testing::Values(WrapCase{"OfTwelveThousandCharacters", 12000},
                                           WrapCase{"OfFortyThousandCharactersWrappedBlockByBlock", 40000}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb::shell
