/*
 * Checks how an editor tab keeps its diff, its text and its change signal in step, and how the
 * undo manager records and replays edits. Several tab tests share one pattern: bring a tab to a
 * known state, connect a counter to `changed`, act once, then compare the count with what the tab
 * holds, so a superfluous notification fails as surely as a missed one. One-row documents stand in
 * for loaded diffs. The undo tests work on a plain string whose edits record their own inverse, so
 * no tab or view is needed there.
 */
#include <gtest/gtest.h>

#include "editor/model/EditorTab.h"
#include "editor/model/UndoManager.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffTabCaches.h"
#include "git/diff/DiffSyntaxColoring.h"

namespace tamb {
namespace {

// Each call makes a new object, so two calls with the same arguments give documents that are equal
// in content but differ in address. The notification test depends on that to tell comparison by
// value from comparison by pointer.
std::shared_ptr<const DiffDocument> diffDocument(bool editable, std::string rowText = "line")
{
    auto document = std::make_shared<DiffDocument>();
    document->editable = editable;
    DiffDocument::Row row;
    row.kind = DiffDocument::Row::Kind::Addition;
    row.newLine = 1;
    row.text = std::move(rowText);
    document->rows.push_back(row);
    return document;
}

TEST(EditorTabDiff, ABufferIsLoadedFromTheStartOnlyForDocuments)
{
    for (auto [kind, loaded] : {std::pair{TabKind::Document, true}, std::pair{TabKind::Terminal, false},
                                std::pair{TabKind::Assistant, false}, std::pair{TabKind::Diff, false}}) {
        EditorTab tab(kind);
        EXPECT_EQ(tab.documentBufferLoaded, loaded) << kind;
        EXPECT_FALSE(tab.diffDocument()) << kind;
        EXPECT_EQ(tab.diffLoadGeneration, 0) << kind;
    }
}

TEST(EditorTabDiff, TheLoadedDiffNotifiesOnlyWhenItDiffers)
{
    EditorTab tab(TabKind::Diff);
    int notified = 0;
    auto observing = tab.changed.connect([&notified] { ++notified; });
    tab.setDiffDocument(nullptr);
    EXPECT_EQ(notified, 0) << "two absent documents are equal";
    tab.setDiffDocument(diffDocument(true));
    EXPECT_EQ(notified, 1);
    tab.setDiffDocument(diffDocument(true));
    EXPECT_EQ(notified, 1) << "an equal document, though another object";
    tab.setDiffDocument(diffDocument(true, "other"));
    EXPECT_EQ(notified, 2);
    tab.setDiffDocument(nullptr);
    EXPECT_EQ(notified, 3);
}

TEST(EditorTabDiff, EditableDiffByKindAndBuffer)
{
    // `editable` is the expected answer; the fields before it are the tab's inputs.
    struct Row {
        const char *name;
        TabKind kind;
        bool bufferLoaded;
        std::shared_ptr<const DiffDocument> document;
        bool editable;
    };
    // The terminal and chat rows have a loaded buffer and an editable document, so their kind
    // alone must rule editing out. The two diff rows differ in nothing but the buffer flag.
    const Row rows[] = {
        {"no document", TabKind::Document, true, nullptr, false},
        {"read-only document", TabKind::Document, true, diffDocument(false), false},
        {"document tab", TabKind::Document, true, diffDocument(true), true},
        {"diff with buffer", TabKind::Diff, true, diffDocument(true), true},
        {"diff without buffer", TabKind::Diff, false, diffDocument(true), false},
        {"terminal", TabKind::Terminal, true, diffDocument(true), false},
        {"chat", TabKind::Assistant, true, diffDocument(true), false},
    };
    for (const auto &row : rows) {
        EditorTab tab(row.kind);
        // Set by hand because a new Diff tab starts without a loaded buffer; the "diff with
        // buffer" row would otherwise test the same state as the one after it.
        tab.documentBufferLoaded = row.bufferLoaded;
        tab.setDiffDocument(row.document);
        EXPECT_EQ(tab.hasEditableDiff(), row.editable) << row.name;
    }
}

TEST(EditorTabDiff, ResetDropsTheLoadedDiffAndWhatWasComputedForIt)
{
    EditorTab tab(TabKind::Diff);
    const DiffSpec compared{"/w/a.c", DiffBase::branch("main")};
    tab.diffSpec = compared;
    // Both specs start out equal, so the checks after the reset can tell the one that is cleared
    // from the one that is kept.
    tab.diffLoadedSpec = compared;
    tab.setDiffDocument(diffDocument(true));
    tab.diffSpans = std::make_shared<const DiffSyntaxColoring::Precomputed>();
    tab.diffNewSpans = std::make_unique<DiffNewSpans>();
    tab.diffExpansions = {{3, 9}};
    tab.diffScroll = std::pair{0.0, 40.0};
    int notified = 0;
    // Connected after the setup, since setDiffDocument() above would have been counted too.
    auto observing = tab.changed.connect([&notified] { ++notified; });

    tab.resetDiff();
    EXPECT_FALSE(tab.diffDocument());
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(tab.diffSpans);
    EXPECT_FALSE(tab.diffNewSpans);
    EXPECT_FALSE(tab.diffLoadedSpec);
    EXPECT_TRUE(tab.diffExpansions.empty());
    EXPECT_EQ(tab.diffSpec, compared) << "what it compares stays: the diff loads again for it";
    EXPECT_TRUE(tab.diffScroll) << "the scroll position is the view's, not the diff's";
}

TEST(EditorTabDiff, UnloadingTheBufferKeepsKindUrlAndSpec)
{
    // The two passes differ in their expected notifications: clearing the conflict adds one to the
    // one for the emptied text, so 2 against 1.
    for (bool conflict : {false, true}) {
        SCOPED_TRACE(conflict ? "with a conflict" : "without a conflict");
        EditorTab tab(TabKind::Diff);
        tab.url = "/w/a.c";
        tab.diffSpec = DiffSpec{"/w/a.c", DiffBase::staging()};
        tab.documentBufferLoaded = true;
        tab.text = "edited";
        tab.savedText = "saved";
        tab.lastModDate = 12.5;
        tab.externalConflict = conflict;
        tab.viewState.cursor = 4;
        tab.restoreUndoOnLoad = true;
        tab.diffUndoRun = std::make_shared<DiffUndoRun>();
        bool undone = false;
        // The action just sets a flag. With canUndo() false and the flag still false at the end,
        // the steps must have been discarded, not run.
        tab.diffUndo().registerUndo([&undone] { undone = true; });
        const uint64_t version = tab.textVersion;
        int notified = 0;
        auto observing = tab.changed.connect([&notified] { ++notified; });

        tab.unloadDocumentBuffer();
        EXPECT_EQ(notified, conflict ? 2 : 1) << "the emptied text, and a conflict only when there was one";
        EXPECT_TRUE(tab.text.empty());
        EXPECT_GT(tab.textVersion, version);
        EXPECT_TRUE(tab.savedText.empty());
        EXPECT_FALSE(tab.lastModDate);
        EXPECT_FALSE(tab.externalConflict);
        EXPECT_FALSE(tab.documentBufferLoaded);
        EXPECT_FALSE(tab.diffUndo().canUndo());
        EXPECT_FALSE(tab.diffUndoRun);
        EXPECT_FALSE(tab.restoreUndoOnLoad);
        // Compared with a default-constructed state, so the cursor set to 4 above has to be back
        // at its initial value.
        EXPECT_EQ(tab.viewState, FileViewState());
        EXPECT_FALSE(tab.isDirty());
        EXPECT_EQ(tab.kind, TabKind::Diff);
        EXPECT_EQ(tab.url, "/w/a.c");
        EXPECT_EQ(tab.diffSpec, (DiffSpec{"/w/a.c", DiffBase::staging()}));
        EXPECT_FALSE(undone);
    }
}

TEST(EditorTabText, EveryAssignmentTakesAFreshVersionButOnlyAChangeNotifies)
{
    EditorTab tab(TabKind::Document);
    int notified = 0;
    auto observing = tab.changed.connect([&notified] { ++notified; });
    const uint64_t made = tab.textVersion;
    // A new tab's text is already empty, so this assignment changes no content: the version must
    // rise while the count stays 0. A reader may therefore take an equal version to mean unchanged
    // text, but a higher one does not prove a change.
    tab.setText("");
    EXPECT_GT(tab.textVersion, made);
    EXPECT_EQ(notified, 0);
    const uint64_t before = tab.textVersion;
    tab.setText("x");
    EXPECT_GT(tab.textVersion, before);
    EXPECT_EQ(notified, 1);
    EditorTab later(TabKind::Terminal);
    // Versions are comparable across tabs, not just within one: the new tab is above the first
    // one's latest version although its own text was never assigned.
    EXPECT_GT(later.textVersion, tab.textVersion) << "a tab made later has a later version than any before";
}

TEST(EditorTabText, APartialEditChangesOnlyBytesNoOneElseHolds)
{
    struct Row {
        const char *name;
        std::size_t location, length;
        const char *replacement;
        const char *expected;
        bool changes;
    };
    // Each row starts from "abc". In the last one, location 9 lies past the length of 3 and is
    // clamped to 3, which leaves nothing of the 4 bytes to remove, so "!" is appended. Replacing
    // "b" with "b" still takes a new version but does not notify.
    const Row rows[] = {
        {"insert", 1, 0, "X", "aXbc", true},
        {"replace", 0, 2, "yz", "yzc", true},
        {"delete", 1, 1, "", "ac", true},
        {"the same part", 1, 1, "b", "abc", false},
        {"clamped past the end", 9, 4, "!", "abc!", true},
    };
    for (const Row &row : rows) {
        EditorTab tab(TabKind::Diff);
        tab.setText("abc");
        int notified = 0;
        auto observing = tab.changed.connect([&notified] { ++notified; });
        const uint64_t before = tab.textVersion;
        tab.replaceText(row.location, row.length, row.replacement);
        EXPECT_EQ(tab.text, row.expected) << row.name;
        EXPECT_GT(tab.textVersion, before) << row.name;
        EXPECT_EQ(notified, row.changes ? 1 : 0) << row.name;
    }

    // Bytes shared in, or kept by a reader, stay as they were.
    const auto file = std::make_shared<const std::string>("one two");
    EditorTab tab(TabKind::Diff);
    tab.setSharedText(TabText::sharing(file));
    // `file` is still held here, so the edit has to write to bytes of its own; the insertion at 3
    // turns "one two" into "one, two" in the tab alone.
    tab.replaceText(3, 0, ",");
    EXPECT_EQ(*file, "one two");
    EXPECT_EQ(tab.text, "one, two");
    // Holding this pointer is what makes the next edit a test: the tab is no longer the sole
    // holder of its bytes and may not change them in place.
    const std::shared_ptr<const std::string> kept = tab.text.shared();
    tab.replaceText(0, 3, "ONE");
    EXPECT_EQ(*kept, "one, two");
    EXPECT_EQ(tab.text, "ONE, two");
    // The same rule for a copied TabText: it must keep its value when the tab it came from is
    // edited.
    const TabText copy = tab.text;
    tab.replaceText(0, 0, ">");
    EXPECT_EQ(copy, "ONE, two");
    EXPECT_EQ(tab.text, ">ONE, two");
}

TEST(EditorTabDiff, TheDiffUndoManagerIsMadeOnceWithoutEventGrouping)
{
    EditorTab tab(TabKind::Diff);
    UndoManager &first = tab.diffUndo();
    // Comparing addresses shows that the second call returns the same manager; a new one would
    // have lost the recorded steps.
    EXPECT_EQ(&tab.diffUndo(), &first);
    EXPECT_FALSE(first.groupsByEvent());
}

TEST(EditorTabDiff, FileOfADiffTabComesFromItsSpecWithoutAUrl)
{
    EditorTab tab(TabKind::Diff);
    EXPECT_EQ(tab.fileURL(), std::nullopt);
    tab.diffSpec = DiffSpec{"/w/other.c", DiffBase::head()};
    EXPECT_EQ(tab.fileURL(), "/w/other.c");
    // Once both are set, the tab's own URL wins over the file in its spec.
    tab.url = "/w/own.c";
    EXPECT_EQ(tab.fileURL(), "/w/own.c");
}

TEST(DiffSpecs, EqualByFileAndBaseRawValue)
{
    // The same base built by two routes, from a staging side and from its raw text, must compare
    // equal. The dereference needs fromRaw() to recognise "staged".
    EXPECT_EQ((DiffSpec{"/a", DiffBase::side(StagingSide::Staged)}), (DiffSpec{"/a", *DiffBase::fromRaw("staged")}));
    EXPECT_NE((DiffSpec{"/a", DiffBase::head()}), (DiffSpec{"/a", DiffBase::staging()}));
    EXPECT_NE((DiffSpec{"/a", DiffBase::head()}), (DiffSpec{"/b", DiffBase::head()}));
    EXPECT_EQ(DiffSpec{}.base, DiffBase::head());
}

// A text edited through recorded actions, as a diff view's editable side is.
struct RecordedText {
    UndoManager undo;
    std::string text;
    // Records its own inverse, and the inverse is again a call to replace(). When undo runs it,
    // that call registers the opposite edit, which is how a redo step comes about. The action
    // captures `this`, so the object must stay at its address for as long as steps are held.
    void replace(std::string next, const std::string &name = {})
    {
        std::string before = std::exchange(text, std::move(next));
        undo.registerUndo([this, before] { replace(before); });
        // Replays pass no name, so a name seen on a redo step was carried over by the manager and
        // not set here.
        if (!name.empty()) undo.setActionName(name);
    }
};

TEST(UndoManagerSteps, UndoAndRedoReplayTheirSteps)
{
    RecordedText edited;
    edited.replace("a", "Typing");
    edited.replace("ab");
    EXPECT_EQ(edited.undo.undoCount(), 2u);
    edited.undo.undo();
    EXPECT_EQ(edited.text, "a");
    EXPECT_TRUE(edited.undo.canRedo());
    edited.undo.undo();
    EXPECT_EQ(edited.text, "");
    // The step undone last is the first to be redone. That is the edit from "" to "a", the one
    // recorded with a name.
    EXPECT_EQ(edited.undo.redoActionName(), "Typing");
    edited.undo.redo();
    edited.undo.redo();
    EXPECT_EQ(edited.text, "ab");
    EXPECT_FALSE(edited.undo.canRedo());
    // Back to "a" with one step left; the new edit to "ax" makes it two, hence the two undos that
    // follow to reach "".
    edited.undo.undo();
    edited.replace("ax");
    EXPECT_FALSE(edited.undo.canRedo()) << "a new edit forgets what could be redone";
    edited.undo.undo();
    edited.undo.undo();
    EXPECT_EQ(edited.text, "");
    edited.undo.undo();
    EXPECT_EQ(edited.text, "") << "nothing left to undo";
}

TEST(UndoManagerSteps, GroupsMakeOneStepAndEmptyGroupsNone)
{
    RecordedText edited;
    // Closing the inner group must not finish the step: "a" is recorded inside it and "ab" after
    // it, yet both belong to the one step that the outer group closes.
    edited.undo.beginUndoGrouping();
    edited.undo.beginUndoGrouping();
    edited.replace("a");
    edited.undo.endUndoGrouping();
    edited.replace("ab");
    edited.undo.setActionName("Paste");
    edited.undo.endUndoGrouping();
    edited.undo.beginUndoGrouping();
    edited.undo.endUndoGrouping();
    EXPECT_EQ(edited.undo.undoCount(), 1u);
    EXPECT_EQ(edited.undo.undoActionName(), "Paste");
    // The group holds "back to empty" and then "back to a". Run in reverse they end at ""; run in
    // recorded order they would end at "a".
    edited.undo.undo();
    EXPECT_EQ(edited.text, "") << "the group's actions run in reverse order";
    EXPECT_EQ(edited.undo.redoCount(), 1u);
    EXPECT_EQ(edited.undo.redoActionName(), "Paste");
    edited.undo.redo();
    EXPECT_EQ(edited.text, "ab");
    edited.undo.removeAllActions();
    EXPECT_FALSE(edited.undo.canUndo());
    EXPECT_FALSE(edited.undo.canRedo());
}

} // namespace
} // namespace tamb
