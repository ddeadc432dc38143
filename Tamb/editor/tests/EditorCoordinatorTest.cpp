/*
 * Drives an editor coordinator attached to a real offscreen text view and checks its answers to
 * edits, caret moves, scrolls and reveals. The coordinator's service callbacks are replaced by
 * ones that log a name or read a plain field, so a test sets fields, acts on the view and then
 * counts log entries. Text changes are gathered and handled in a later pass, which is why tests
 * drain the main queue before looking at its results and leave the drain out where an effect must
 * be immediate. One manual clock serves the editors of a test and has to outlive them.
 */
#include "editor/host/EditorCoordinator.h"
#include "editor/gutter/GutterView.h"
#include "editor/model/EditorPane.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tamb::editor {
namespace {

using wordloom::TextRange;
using Kind = GitHunk::Kind;
using Hunks = std::vector<GitHunk>;

// Handling one posted event may post another, so a single round could stop half way. The fixed
// number of rounds also keeps events that post themselves again from hanging the test.
void drainMainQueue()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i + 1);
    return lines.join(QLatin1Char('\n'));
}

// One pane's editor: a real text view offscreen with its coordinator, whose
// services log what they were asked and answer from plain fields.
struct Editor {
    // The pane is built first because the coordinator takes it. Destruction runs the other way:
    // coordinator, view, pane. The workspace is an empty weak pointer, so what the coordinator
    // needs from outside comes through the services below.
    Editor(wordloom::ManualEngineClock &clock, const QString &text, QSize size)
        : pane(std::make_shared<EditorPane>()), coordinator(std::make_unique<EditorCoordinator>(pane, std::weak_ptr<EditorWorkspace>(), nullptr, &clock))
    {
        view = std::make_unique<wordloom::TextView>(text, wordloom::testing::testMonospacedFont(), Qt::black, 1.0, false, true, true, 1.0,
                                                    false, nullptr, nullptr, &clock);
        wordloom::testing::showBare(*view, size);
        view->layoutIfNeeded();
        coordinator->attach(view.get());
        // The view shows the pane's document: the edit pass writes into it.
        coordinator->lastToken = int64_t(pane->loadToken());
        const double line = view->layoutManager()->estimateLineHeight();
        // The third value is the room kept below the caret; the typing test expects the caret to
        // stop two line heights above the bottom edge.
        view->revealMargin = {line, 28, 2 * line, 28};

        EditorCoordinator::Services &s = coordinator->services;
        // Makes a callback that logs one fixed name. The name is kept as a pointer, so it has to
        // be a string literal. The callbacks also hold this object's address, so an Editor must
        // not be moved once built.
        auto note = [this](const char *name) { return [this, name] { log.push_back(name); }; };
        s.isActivePane = [this] { return active; };
        s.modelIsRestoring = [this] { return restoring; };
        s.noteBufferEdited = note("search");
        s.persistTabsSoon = note("persist");
        s.scheduleLiveLint = note("lint");
        s.notifyLanguageServer = note("lsp");
        // The result tells the coordinator whether the refresh already ran. When it is false, the
        // coordinator may put a provisional mark on the edited line itself.
        s.scheduleGitDiffRefresh = [this] {
            log.push_back("git");
            return gitRefreshRan;
        };
        s.scheduleBlameRefresh = note("blame");
        s.saveFileViewState = note("saveViewState");
        s.recordNavigationPoint = [this](EditorCoordinator::NavigationCause cause) {
            log.push_back(cause == EditorCoordinator::NavigationCause::jump ? "nav:jump"
                          : cause == EditorCoordinator::NavigationCause::click ? "nav:click"
                                                                               : "nav:caret");
        };
        s.activeTabGitDiff = [this] { return gitDiff; };
        // Writes the field that the getter above reads, so a diff changed by the coordinator is
        // the one it sees next time.
        s.setActiveTabGitDiff = [this](const DocumentGitDiff &diff) { gitDiff = diff; };
        s.activeTabHasCommittedBaseline = [this] { return committedBaseline; };
        s.highlightAfterEdit = [this](bool sync) { log.push_back(sync ? "highlight:sync" : "highlight"); };
        // Empty values are recorded as well, so the list's size counts the calls and has_value
        // tells whether a character was typed.
        s.setCompletionTypedChar = [this](std::optional<std::u16string> typed) { typedChars.push_back(typed); };
        s.updateBracketMatch = note("bracket");
        s.updateOccurrences = note("occurrences");
        // Null until setKey has run. A key then stays the current event until it is replaced or
        // reset, however many moves follow.
        s.currentKeyEvent = [this] { return keyEvent.get(); };
        s.currentEventIsMouse = [this] { return mouse; };
    }

    // Matches whole names, so "highlight" does not count "highlight:sync" entries.
    int count(const std::string &name) const { return int(std::count(log.begin(), log.end(), name)); }
    std::string text() const { return view->string().toStdString(); }
    // The index must exist, since the lookup is dereferenced unchecked. The range includes the
    // line's break, so replacing it with nothing removes the line. Ask again after an edit; an
    // earlier range does not follow the text.
    TextRange line(int index) const { return view->layoutManager()->textLineForIndex(index)->range; }
    double lineHeight() const { return view->layoutManager()->estimateLineHeight(); }
    // The rectangle is in document coordinates, so tests compare it with the scroll origin plus
    // the visible height. It belongs to the first selection and needs one to exist.
    QRectF caretRect() const
    {
        return *view->layoutManager()->rectForOffset(view->selectionManager()->textSelections().front()->caretLocation());
    }
    // Sets what the coordinator is told about the current event; nothing is sent to the view. The
    // mouse flag is cleared so that a following caret move is not taken for a click.
    void setKey(int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        keyEvent = std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers, text);
        mouse = false;
    }

    std::shared_ptr<EditorPane> pane;
    std::unique_ptr<wordloom::TextView> view;
    std::unique_ptr<EditorCoordinator> coordinator;
    std::vector<std::string> log;
    std::vector<std::optional<std::u16string>> typedChars;
    bool active = true;
    bool restoring = false;
    // True by default, so provisional marks appear only in tests that turn it off.
    bool gitRefreshRan = true;
    bool committedBaseline = false;
    std::optional<DocumentGitDiff> gitDiff;
    std::unique_ptr<QKeyEvent> keyEvent;
    bool mouse = false;
};

class EditorCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { wordloom::EngineClock::setShared(&clock); }
    void TearDown() override
    {
        // The editors' views hold pointers to the clock, so they go while it is still shared.
        editors.clear();
        wordloom::EngineClock::setShared(nullptr);
    }
    // Editors live on the heap, so the returned reference, and the address held by the callbacks,
    // stay valid when the vector grows for a second pane.
    Editor &make(const QString &text, QSize size = QSize(500, 300))
    {
        editors.push_back(std::make_unique<Editor>(clock, text, size));
        return *editors.back();
    }

    wordloom::ManualEngineClock clock;
    std::vector<std::unique_ptr<Editor>> editors;
};

// --- Edit bookkeeping ---

TEST_F(EditorCoordinatorTest, SeveralEditsOfOneTurnShareOneEditPass)
{
    Editor &e = make(numberedLines(20));
    // Three ranges in one call. They insert three units in total, well below the 16 that bring a
    // synchronous reparse on their own, so the number of ranges is what decides here.
    e.view->replaceCharacters({{TextRange(0, 0), u"a"}, {TextRange(10, 0), u"b"}, {TextRange(20, 0), u"c"}});
    EXPECT_TRUE(e.coordinator->isEditPending());
    EXPECT_EQ(e.coordinator->pendingEdits().ranges, 3);
    EXPECT_EQ(e.count("lint"), 0) << "nothing before the pass";
    drainMainQueue();
    EXPECT_FALSE(e.coordinator->isEditPending());
    EXPECT_EQ(e.pane->text(), e.text());
    for (const char *step : {"search", "persist", "lint", "lsp", "git", "blame"})
        EXPECT_EQ(e.count(step), 1) << step;
    EXPECT_EQ(e.count("highlight:sync"), 1) << "a multi-range batch reparses synchronously";
    EXPECT_EQ(e.coordinator->pendingEdits().ranges, 0);
}

// The two rows mirror each other: an inactive pane still updates search and persistence, while a
// restoring model skips just those two. The pane's text is brought up to date in both.
TEST_F(EditorCoordinatorTest, AnInactivePaneOrARestoringModelSkipsTheirServices)
{
    struct Row {
        const char *name;
        bool active, restoring;
        std::vector<const char *> expected, absent;
    } rows[] = {
        {"inactive pane", false, false, {"search", "persist"}, {"lint", "lsp", "git", "blame"}},
        {"restoring model", true, true, {"lint", "lsp", "git", "blame"}, {"search", "persist"}},
    };
    for (const Row &row : rows) {
        Editor &e = make(numberedLines(10));
        e.active = row.active;
        e.restoring = row.restoring;
        e.committedBaseline = true;
        // With a committed baseline and no finished refresh, a provisional mark would be allowed.
        // That leaves the inactive pane as the reason why the hunks stay empty.
        e.gitRefreshRan = false;
        e.gitDiff = DocumentGitDiff{1, {}};
        e.view->replaceCharacters(TextRange(e.line(4).location, 0), u"x");
        drainMainQueue();
        EXPECT_EQ(e.pane->text(), e.text()) << row.name;
        for (const char *step : row.expected)
            EXPECT_EQ(e.count(step), 1) << row.name << ": " << step;
        for (const char *step : row.absent)
            EXPECT_EQ(e.count(step), 0) << row.name << ": " << step;
        if (!row.active) {
            EXPECT_TRUE(e.gitDiff->hunks.empty()) << "no provisional mark in an inactive pane";
        }
    }
}

// Hunk lines count from zero like line indexes, so an edit at index 5 is marked {5, 5}. Inside an
// existing hunk from 4 to 6 it adds nothing, and neither does it when git has refreshed or no
// baseline exists.
TEST_F(EditorCoordinatorTest, TypingInAnUnchangedLineMarksItBeforeGitAnswers)
{
    struct Row {
        const char *name;
        bool committed;
        bool gitRan;
        Hunks before;
        Hunks after;
    } rows[] = {
        {"unchanged line of a committed file", true, false, {{Kind::Added, 0, 1}}, {{Kind::Added, 0, 1}, {Kind::Modified, 5, 5}}},
        {"inside a changed hunk", true, false, {{Kind::Modified, 4, 6}}, {{Kind::Modified, 4, 6}}},
        {"git already refreshed", true, true, {{Kind::Added, 0, 1}}, {{Kind::Added, 0, 1}}},
        {"no committed baseline", false, false, {{Kind::Added, 0, 1}}, {{Kind::Added, 0, 1}}},
    };
    for (const Row &row : rows) {
        Editor &e = make(numberedLines(12));
        GutterView *gutter = new GutterView(e.view.get());
        e.coordinator->setGutter(gutter);
        e.committedBaseline = row.committed;
        e.gitRefreshRan = row.gitRan;
        e.gitDiff = DocumentGitDiff{3, row.before};
        e.view->replaceCharacters(TextRange(e.line(5).location, 0), u"x");
        drainMainQueue(); // the first pass counts the lines
        // The caret is placed where the second edit goes, as it would be in typing.
        e.view->selectionManager()->setSelectedRange(TextRange(e.line(5).location + 2, 0));
        e.view->replaceCharacters(TextRange(e.line(5).location + 2, 0), u"y");
        drainMainQueue();
        EXPECT_EQ(e.gitDiff->hunks, row.after) << row.name;
        if (row.after != row.before) {
            // One added mark raises the token once, from 3 to 4, though the line was edited twice.
            EXPECT_EQ(e.gitDiff->token, 4) << row.name;
            EXPECT_EQ(gutter->diffMarks(), row.after) << row.name;
        }
    }
}

// There is no drain here: the marks have to move within the edit call itself and not in the later
// pass.
TEST_F(EditorCoordinatorTest, LineChangesMoveTheMarksAtOnce)
{
    Editor &e = make(numberedLines(12));
    GutterView *gutter = new GutterView(e.view.get());
    e.coordinator->setGutter(gutter);
    e.gitDiff = DocumentGitDiff{7, {{Kind::Modified, 5, 6}, {Kind::Deleted, 9, 9}}};
    // One break above both hunks moves 5-6 to 6-7 and 9 to 10, and the token goes from 7 to 8.
    e.view->replaceCharacters(TextRange(e.line(2).location, 0), u"\n");
    EXPECT_EQ(e.gitDiff->hunks, (Hunks{{Kind::Modified, 6, 7}, {Kind::Deleted, 10, 10}})) << "Return above moves them down";
    EXPECT_EQ(e.gitDiff->token, 8);
    EXPECT_EQ(gutter->diffMarks(), e.gitDiff->hunks);
    // The first line is looked up anew for each deletion. Two lines fewer bring 6-7 to 4-5 and 10
    // to 8, with one token step each, up to 10.
    e.view->replaceCharacters(e.line(0), u"");
    e.view->replaceCharacters(e.line(0), u"");
    EXPECT_EQ(e.gitDiff->hunks, (Hunks{{Kind::Modified, 4, 5}, {Kind::Deleted, 8, 8}})) << "deleting lines above moves them up";
    e.view->replaceCharacters(TextRange(e.line(1).location, 1), u"X");
    EXPECT_EQ(e.gitDiff->token, 10) << "an edit that keeps the lines shifts nothing";
}

// The limit for a synchronous reparse lies between 15 and 16 inserted units. A typed character is
// reported only for the single-unit insertion; the pastes report an empty value.
TEST_F(EditorCoordinatorTest, SyncReparseAndTypedCharacterFollowTheBatch)
{
    struct Row {
        const char *name;
        std::u16string insert;
        const char *highlight;
        bool typed;
    } rows[] = {
        {"a paste of 16 units", std::u16string(16, u'p'), "highlight:sync", false},
        {"a paste of 15 units", std::u16string(15, u'p'), "highlight", false},
        {"one character", u"a", "highlight", true},
    };
    for (const Row &row : rows) {
        Editor &e = make(numberedLines(5));
        e.view->replaceCharacters(TextRange(3, 0), row.insert);
        drainMainQueue();
        EXPECT_EQ(e.count(row.highlight), 1) << row.name;
        ASSERT_EQ(e.typedChars.size(), 1u) << row.name;
        EXPECT_EQ(e.typedChars.front().has_value(), row.typed) << row.name;
    }
}

// Covers text put in by code, such as a load: no mirroring, no pending pass, no moved marks and no
// typed character.
TEST_F(EditorCoordinatorTest, ProgrammaticEditsAreIgnored)
{
    Editor &a = make(numberedLines(5));
    int mirrored = 0;
    a.coordinator->services.propagateMirroredEdits = [&](const MirroredEdits &) { ++mirrored; };
    a.gitDiff = DocumentGitDiff{1, {{Kind::Added, 3, 3}}};
    a.coordinator->programmaticEdit = true;
    a.view->replaceCharacters(TextRange(0, 0), u"\nloaded\n");
    // Cleared before the queue is drained, so the edit must have been judged when it was made and
    // not when the pass would run.
    a.coordinator->programmaticEdit = false;
    drainMainQueue();
    EXPECT_EQ(mirrored, 0);
    EXPECT_FALSE(a.coordinator->isEditPending());
    EXPECT_TRUE(a.log.empty() || a.count("lint") == 0);
    EXPECT_EQ(a.gitDiff->hunks, (Hunks{{Kind::Added, 3, 3}}));
    EXPECT_TRUE(a.typedChars.empty());
}

// --- Mirrored edits ---

// Two panes of one file, wired as the window model wires them.
void mirror(Editor &from, Editor &to)
{
    // Wires one direction; two-way mirroring takes a second call with the panes swapped. The batch
    // is handed over directly, within the sender's call, and the receiver must live as long as
    // this callback can run.
    from.coordinator->services.propagateMirroredEdits = [&to](const MirroredEdits &batch) {
        to.coordinator->receiveMirroredEdits(batch);
    };
}

// Types in one pane and undoes it there, and checks that the other pane follows in text alone,
// keeping its own scroll position and an empty undo history.
TEST_F(EditorCoordinatorTest, MirroredEditsReachTheOtherPaneOnceAndAreNotUndoableThere)
{
    Editor &a = make(numberedLines(40));
    // Made low so that 40 lines do not fit and the pane can be scrolled. The typing then happens
    // above its viewport, where an added line could push the content.
    Editor &b = make(numberedLines(40), QSize(500, 120));
    mirror(a, b);
    // With both directions wired, a receiver that sent edits on would write the text into the
    // first pane twice.
    mirror(b, a);
    b.view->scrollToPoint(QPointF(0, b.lineHeight() * 10));
    const QPointF bOrigin = b.view->scrollOrigin();
    a.view->selectionManager()->setSelectedRange(TextRange(a.line(2).location, 0));
    a.view->setFocus();
    QTest::keyClicks(a.view.get(), QStringLiteral("hey"));
    QTest::keyClick(a.view.get(), Qt::Key_Return);
    drainMainQueue();
    EXPECT_EQ(b.text(), a.text());
    EXPECT_NE(a.text().find("line 2\nhey\nline 3"), std::string::npos) << "typed once, never echoed back";
    EXPECT_EQ(b.pane->text(), b.text()) << "the receiving pane's edit pass ran";
    EXPECT_FALSE(b.view->undoManager()->canUndo()) << "not undoable in the receiving pane";
    EXPECT_EQ(b.view->scrollOrigin(), bOrigin) << "the receiving viewport stays";
    EXPECT_TRUE(a.view->undoManager()->canUndo());
    // Loops because the typed text may take several undo steps. Draining after each one lets the
    // pass run before the next undo.
    while (a.view->undoManager()->canUndo()) {
        a.view->undo();
        drainMainQueue();
    }
    EXPECT_EQ(a.text(), numberedLines(40).toStdString());
    EXPECT_EQ(b.text(), a.text()) << "the undo is mirrored too";
}

// Both panes record into one history. A mirrored copy must then be neither recorded a second time
// nor used to shift the entries, since the sender's edit is already in there.
TEST_F(EditorCoordinatorTest, APaneSharingTheSendersUndoHistoryLeavesItAlone)
{
    Editor &a = make(numberedLines(30));
    Editor &b = make(numberedLines(30));
    mirror(a, b);
    mirror(b, a);
    auto shared = std::make_shared<wordloom::WLUndoManager>(&clock);
    // The panes adopt the history in turn, and the later one holds it. That is why the second pane
    // adopts it again before its own undo further down.
    b.view->adoptUndoManager(shared);
    b.coordinator->usingSharedUndo = true;
    a.view->adoptUndoManager(shared); // a has the focus: the history follows its view
    a.coordinator->usingSharedUndo = true;

    a.view->replaceCharacters(TextRange(a.line(3).location, 0), u"first ");
    drainMainQueue();
    // Keeps the two insertions apart as separate steps; the count of 2 and the undos one by one
    // rely on it.
    shared->breakCoalescing();
    a.view->replaceCharacters(TextRange(a.line(10).location, 0), u"second\n");
    drainMainQueue();
    ASSERT_EQ(b.text(), a.text());
    EXPECT_EQ(shared->undoCount(), 2u) << "the mirrored copies were neither recorded again nor rebased";

    // Undo in the other pane: it takes the shared history and its undo is
    // mirrored back.
    b.view->adoptUndoManager(shared);
    b.view->undo();
    drainMainQueue();
    EXPECT_EQ(b.text(), a.text());
    EXPECT_EQ(b.text().find("second"), std::string::npos);
    EXPECT_NE(b.text().find("first line 4"), std::string::npos);
    b.view->undo();
    drainMainQueue();
    EXPECT_EQ(a.text(), numberedLines(30).toStdString()) << "each undo lands where its edit was";
    EXPECT_EQ(b.text(), a.text());
    // Brings back the first edit alone, so one step is left to undo and one to redo for the check
    // below.
    b.view->redo();
    drainMainQueue();
    EXPECT_NE(a.text().find("first line 4"), std::string::npos);
    EXPECT_EQ(b.text(), a.text());

    // Edits whose sender is unknown (handed over by the window model) count
    // as the shared history's own when this pane uses a shared history.
    const size_t recorded = shared->undoCount() + shared->redoCount();
    // Goes straight to the receiving end with no sender named.
    b.coordinator->applyReceivedEdits(MirroredEdits{.edits = {{0, 0, u"zz"}}});
    EXPECT_EQ(b.text().substr(0, 2), "zz");
    EXPECT_EQ(shared->undoCount() + shared->redoCount(), recorded);
    // Three lines of seven units put index 3 at offset 21. A history shifted by the two inserted
    // units would say 23.
    EXPECT_EQ(shared->undoStack().back().mutations.front().mutation.range.location, a.line(3).location)
        << "the history was not moved over the unknown edit";
}

// --- View state save ---

TEST_F(EditorCoordinatorTest, ViewStateSaveIsPushedBackAtMostOnceASecond)
{
    struct Row {
        const char *name;
        double gap;
        double savedAfterFirst;
    } rows[] = {{"0.5 s apart: one save 30 s after the first", 0.5, 30}, {"1.5 s apart: 30 s after the second", 1.5, 31.5}};
    for (const Row &row : rows) {
        Editor &e = make(numberedLines(3));
        // Drops what building and attaching the editor may have logged.
        e.log.clear();
        e.coordinator->viewStateChanged();
        clock.advance(row.gap);
        e.coordinator->viewStateChanged();
        // Stops 0.01 before the expected moment, and the next advance of 0.02 crosses it. In the
        // first row that is 29.99 and then 30.01.
        clock.advance(row.savedAfterFirst - row.gap - 0.01);
        EXPECT_EQ(e.count("saveViewState"), 0) << row.name;
        clock.advance(0.02);
        EXPECT_EQ(e.count("saveViewState"), 1) << row.name;
        // A save must not start another wait by itself.
        clock.advance(60);
        EXPECT_EQ(e.count("saveViewState"), 1) << row.name;
    }
}

// --- Caret follow ---

TEST_F(EditorCoordinatorTest, ClicksScrollJustEnoughAndTypingKeepsTwoLinesBelow)
{
    Editor &e = make(numberedLines(200));
    const double visibleHeight = e.view->visibleRect().height();
    // Makes the move count as a click, which the logged navigation point confirms.
    e.mouse = true;
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(30).location, 0));
    EXPECT_EQ(e.count("nav:click"), 1);
    EXPECT_EQ(e.view->scrollOrigin().y(), 0) << "the follow is deferred to the next turn";
    drainMainQueue();
    EXPECT_NEAR(e.view->scrollOrigin().y() + visibleHeight, e.caretRect().bottom(), 1) << "edge only";

    // The event carries text, which makes this typing; the arrow tests pass a key without text.
    e.setKey(Qt::Key_A, QStringLiteral("a"));
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(60).location, 0));
    drainMainQueue();
    EXPECT_NEAR(e.view->scrollOrigin().y() + visibleHeight - 2 * e.lineHeight(), e.caretRect().bottom(), 1)
        << "reveal margins while typing";
}

// An arrow key scrolls within the call that moves the caret, with no drain. With suppression on,
// the same move scrolls neither at once nor after a drain.
TEST_F(EditorCoordinatorTest, ArrowKeysFollowAtOnceAndSuppressionStopsEveryScroll)
{
    Editor &e = make(numberedLines(200));
    e.setKey(Qt::Key_Down);
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(40).location, 0));
    EXPECT_GT(e.view->scrollOrigin().y(), 0) << "no deferral for arrows";
    const QPointF origin = e.view->scrollOrigin();
    // Cleared so that the counts below belong to the suppressed move alone.
    e.log.clear();
    e.coordinator->suppressCaretFollow = true;
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(150).location, 0));
    drainMainQueue();
    EXPECT_EQ(e.view->scrollOrigin(), origin);
    EXPECT_EQ(e.count("bracket"), 1) << "cheap work still runs";
    EXPECT_EQ(e.count("occurrences"), 1);
    EXPECT_EQ(e.count("nav:caret"), 0) << "no navigation point while suppressed";
}

// Arrows and held keys hand the scroll to the glide service, while the option modifier makes it a
// direct jump. A held key has no event of its own to ask, so its modifier comes from a service,
// and an empty answer counts as no option.
TEST_F(EditorCoordinatorTest, ArrowsAndHeldKeysGlideAndOptionJumps)
{
    struct Row {
        const char *name;
        bool held;
        std::optional<bool> heldOption;
        Qt::KeyboardModifiers modifiers;
        bool glides;
        bool marksGlide;
    } rows[] = {
        {"Down arrow", false, std::nullopt, Qt::NoModifier, true, true},
        {"option-Down", false, std::nullopt, Qt::AltModifier, false, false},
        {"held key", true, false, Qt::NoModifier, true, true},
        {"held key without a held event", true, std::nullopt, Qt::NoModifier, true, true},
        {"held key with option", true, true, Qt::NoModifier, false, false},
    };
    for (const Row &row : rows) {
        Editor &e = make(numberedLines(200));
        std::vector<QPointF> glides;
        std::vector<bool> markGlides;
        // Records the target without scrolling, so the view stays at the top in the gliding rows.
        // A moved origin therefore proves a direct jump.
        e.coordinator->services.glideTo = [&](QPointF point) { glides.push_back(point); };
        e.coordinator->services.setCaretMarks = [&](const std::vector<double> &, bool glide) { markGlides.push_back(glide); };
        e.coordinator->services.heldKeyDriving = [&] { return row.held; };
        e.coordinator->services.heldKeyHasOption = [&] { return row.heldOption; };
        if (row.held)
            e.keyEvent.reset();
        else
            e.setKey(Qt::Key_Down, {}, row.modifiers);
        e.view->selectionManager()->setSelectedRange(TextRange(e.line(80).location, 0));
        EXPECT_EQ(glides.size(), row.glides ? 1u : 0u) << row.name;
        EXPECT_EQ(e.view->scrollOrigin().y() > 0, !row.glides) << row.name << ": a jump scrolls at once";
        ASSERT_EQ(markGlides.size(), 1u) << row.name;
        EXPECT_EQ(markGlides.front(), row.marksGlide) << row.name;
        EXPECT_EQ(e.count("bracket"), row.held ? 0 : 1) << row.name << ": no bracket match while a held key drives";
    }
}

// A live scroll reported during a key press is ignored, so neither the smoother nor the colouring
// is touched.
TEST_F(EditorCoordinatorTest, LiveScrollsFromTheKeyboardAreNotTreated)
{
    Editor &e = make(numberedLines(10));
    bool keyDown = true;
    e.coordinator->services.currentEventIsKeyDown = [&] { return keyDown; };
    e.coordinator->services.suspendSmoother = [&] { e.log.push_back("suspend"); };
    e.coordinator->services.beginLiveColoring = [&] { e.log.push_back("live"); };
    e.coordinator->services.endLiveColoring = [&] { e.log.push_back("endLive"); };
    e.coordinator->liveScrollWillStart();
    EXPECT_EQ(e.count("suspend") + e.count("live"), 0);
    keyDown = false;
    e.coordinator->liveScrollWillStart();
    e.coordinator->liveScrollDidEnd();
    // Compares the whole log, which checks the order as well as the absence of other calls.
    EXPECT_EQ(e.log, (std::vector<std::string>{"suspend", "live", "endLive"}));
}

// The selection spans 110 lines and cannot fit, so the view stays at the top instead of running
// after one end of it.
TEST_F(EditorCoordinatorTest, ASelectionTallerThanTheViewIsNotChased)
{
    Editor &e = make(numberedLines(200));
    e.setKey(Qt::Key_Down, {}, Qt::ShiftModifier);
    e.view->selectionManager()->setSelectedRange(TextRange::fromBounds(e.line(10).location, e.line(120).location));
    drainMainQueue();
    EXPECT_EQ(e.view->scrollOrigin().y(), 0);
}

// Lines are not wrapped here, so a caret at the end of 300 letters pulls the view to the right.
// The Return that starts a new line has to bring it back to zero at once, without a drain.
TEST_F(EditorCoordinatorTest, ReturnOnAForwardLineSnapsBackToTheLeftEdge)
{
    Editor &e = make(QString(300, QLatin1Char('w')) + QStringLiteral("\nnext\nthird"));
    e.setKey(Qt::Key_Right);
    e.view->selectionManager()->setSelectedRange(TextRange(300, 0));
    ASSERT_GT(e.view->scrollOrigin().x(), 0);
    e.setKey(Qt::Key_Return, QStringLiteral("\r"));
    // The text is not edited; the move to the next line together with the Return key as current
    // event stands in for the new line.
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(1).location, 0));
    EXPECT_EQ(e.view->scrollOrigin().x(), 0);
}

// The left 60 units of the view count as covered. A caret inside the visible rectangle can still
// be hidden there and needs a scroll.
TEST_F(EditorCoordinatorTest, CaretsUnderAnObscuredEdgeAreBroughtOut)
{
    Editor &e = make(QString(300, QLatin1Char('w')));
    e.view->obscuredLeftInset = 60;
    e.view->scrollToPoint(QPointF(400, 0));
    const double origin = e.view->scrollOrigin().x();
    // The point is in document coordinates, 30 from the visible left edge and so within the
    // covered 60.
    const auto offset = e.view->layoutManager()->textOffsetAtPoint(QPointF(origin + 30, 5));
    ASSERT_TRUE(offset);
    e.mouse = true;
    e.view->selectionManager()->setSelectedRange(TextRange(*offset, 0));
    drainMainQueue();
    EXPECT_LT(e.view->scrollOrigin().x(), origin);
    // The view must move left until the caret is at least 60 from the edge, with 1 allowed for
    // rounding.
    EXPECT_GE(e.caretRect().left(), e.view->scrollOrigin().x() + 60 - 1) << "the caret clears the obscured edge";
}

// Undo brings the caret back to where the edit was, and the view has to follow it within the same
// call, since no drain comes before the checks.
TEST_F(EditorCoordinatorTest, UndoJumpsToTheRestoredCaret)
{
    Editor &e = make(numberedLines(200));
    e.view->replaceCharacters(TextRange(e.line(150).location, 0), u"edit");
    drainMainQueue();
    // Moves the edited line out of sight, so that the undo has a distance to cover.
    e.view->scrollToPoint(QPointF(0, 0));
    e.log.clear();
    e.view->undo();
    EXPECT_GT(e.view->scrollOrigin().y(), e.line(100).location > 0 ? e.lineHeight() * 100 : 0);
    EXPECT_TRUE(e.view->visibleRect().contains(e.caretRect().center()));
}

// --- Reveals ---

TEST_F(EditorCoordinatorTest, StagedRevealsFindTheirMovedLineOrFallBackToItsStart)
{
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("row %1").arg(i);
    lines.insert(3, QStringLiteral("inserted a"));
    lines.insert(3, QStringLiteral("inserted b"));
    lines.insert(3, QStringLiteral("inserted c"));
    // The anchor text finds a line that moved. Without a match the reveal falls back to the named
    // line's start, index 9, and drops column and length. An expected length of -1 stands for a
    // line range, which is checked by its end instead.
    struct Row {
        const char *name;
        EditorPane::StagedReveal reveal;
        int expectedLine; // 0-based
        int expectedColumn;
        int expectedLength;
        bool applied;
    } rows[] = {
        {"anchor moved three lines down", {10, 2, 3, std::nullopt, false, "row 9", std::nullopt}, 12, 2, 3, true},
        {"anchor nowhere: start of the line", {10, 2, 3, std::nullopt, false, "no such row", std::nullopt}, 9, 0, 0, true},
        {"line range", {2, 0, 0, 4, false, std::nullopt, std::nullopt}, 1, 0, -1, true},
        {"another file's reveal stays pending", {10, 0, 0, std::nullopt, false, std::nullopt, "/other/file"}, 0, 0, 0, false},
    };
    for (const Row &row : rows) {
        Editor &e = make(lines.join(QLatin1Char('\n')));
        e.pane->setOpenedURL("/this/file");
        e.pane->pendingReveal = row.reveal;
        e.log.clear();
        // The result tells whether the reveal was used. One meant for another file is refused and
        // stays with the pane, so it can still be applied later.
        EXPECT_EQ(e.coordinator->applyStagedReveal(), row.applied) << row.name;
        if (!row.applied) {
            EXPECT_TRUE(e.pane->pendingReveal.has_value()) << row.name;
            continue;
        }
        EXPECT_FALSE(e.pane->pendingReveal.has_value());
        const TextRange selected = e.view->selectionManager()->selectedRanges().front();
        EXPECT_EQ(selected.location, e.line(row.expectedLine).location + row.expectedColumn) << row.name;
        if (row.expectedLength >= 0) {
            EXPECT_EQ(selected.length, row.expectedLength) << row.name;
        } else {
            EXPECT_EQ(selected.end(), e.line(3).end()) << row.name;
        }
        EXPECT_EQ(e.count("nav:jump"), 1) << row.name;
    }
}

// The first reveal selects the range and logs a navigation point. Repeating it after scrolling
// away has nothing to select, so it just scrolls.
TEST_F(EditorCoordinatorTest, RevealingTheSelectedRangeOnlyScrolls)
{
    Editor &e = make(numberedLines(200));
    const TextRange range(e.line(120).location, 4);
    e.coordinator->reveal(range.location, range.length, false, false);
    EXPECT_EQ(e.count("nav:jump"), 1);
    e.view->scrollToPoint(QPointF(0, 0));
    e.coordinator->reveal(range.location, range.length, true, false);
    EXPECT_EQ(e.count("nav:jump"), 1) << "already selected: no navigation point";
    EXPECT_GT(e.view->scrollOrigin().y(), 0);
    // Caret following must be back on after a reveal, or later moves would no longer scroll.
    EXPECT_FALSE(e.coordinator->suppressCaretFollow);
}

// --- Utilities ---

TEST_F(EditorCoordinatorTest, ColumnsCountCharactersNotUnits)
{
    Editor &e = make(QStringLiteral("first\nne\u0301e \U0001F468\u200D\U0001F469\u200D\U0001F467x"));
    const TextRange second = e.line(1);
    struct Row {
        int offsetInLine;
        int column;
    } rows[] = {{0, 1}, {1, 2}, {3, 3}, {5, 5}, {5 + 8, 6}};
    for (const Row &row : rows)
        EXPECT_EQ(e.coordinator->lineAndColumn(second.location + row.offsetInLine), std::pair(2, row.column)) << row.offsetInLine;
    EXPECT_EQ(e.coordinator->lineSpan(TextRange(0, second.location + 1)), std::pair(1, 2));
    EXPECT_EQ(e.coordinator->lineSpan(TextRange(0, second.location)), std::pair(1, 1)) << "a range ending at a line start";
}

// The top and the bottom of the document win over the caret; in between, a visible caret becomes
// the anchor.
TEST_F(EditorCoordinatorTest, ViewportAnchorKeepsTopBottomOrTheCaretsPlace)
{
    Editor &e = make(numberedLines(200));
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(5).location, 0));
    EXPECT_EQ(e.coordinator->captureViewportAnchor(), ViewportAnchor{ViewportAnchor::Top{}}) << "top even with the caret visible";
    // Far beyond the document's height, so the view stops at its end.
    e.view->scrollToPoint(QPointF(0, 1e9));
    EXPECT_EQ(e.coordinator->captureViewportAnchor(), ViewportAnchor{ViewportAnchor::Bottom{}});
    e.view->scrollToPoint(QPointF(0, e.lineHeight() * 50));
    e.view->layoutIfNeeded();
    e.view->selectionManager()->setSelectedRange(TextRange(e.line(55).location, 0));
    const ViewportAnchor anchor = e.coordinator->captureViewportAnchor();
    ASSERT_TRUE(std::holds_alternative<ViewportAnchor::At>(anchor.value));
    EXPECT_EQ(std::get<ViewportAnchor::At>(anchor.value).offset, e.line(55).location);
    // Nothing changed since the capture, so resolving the anchor has to give back the current
    // scroll position.
    const auto resolved = e.coordinator->resolveViewportAnchor(anchor);
    ASSERT_TRUE(resolved);
    EXPECT_NEAR(resolved->y(), e.view->scrollOrigin().y(), 1);
}

} // namespace
} // namespace tamb::editor
