// A Markdown document shown rendered in a real window, by View › Preview
// (Ctrl+Alt+P) on its editor: a heading written CommonMark's other way, a
// paragraph over a line of "=" or "-", is drawn as the heading it means,
// pixel for pixel as its "#" form; a blank line before the "-" line keeps
// it a rule, and a line of anything else stays text.

#include "EditorWindowFixture.h"

#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/markdown/MarkdownPreviewView.h"

#include "WordloomTextView/storage/TextStorage.h"

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct SetextCase {
    const char *name;
    const char *written;  // the document as written
    const char *drawnAs;  // a document the preview must draw the same
};

struct MarkdownPreviewWindow : EditorWindowFixture, ::testing::WithParamInterface<SetextCase> {
    MarkdownPreviewWindow() : EditorWindowFixture("markdown-preview-window") {}

    // The preview the active pane shows once it has laid out its text.
    MarkdownPreviewView *shownPreview() const
    {
        EditorColumn *active = activeColumnOf(*window);
        if (!active) return nullptr;
        for (auto *preview : active->findChildren<MarkdownPreviewView *>())
            if (preview->isVisible() && preview->page()->prose() && preview->page()->height() > 0) return preview;
        return nullptr;
    }
    // View › Preview on the editor that holds the keyboard; the page it
    // draws once it shows `name`'s text.
    QImage previewOf(const std::string &name)
    {
        const std::string path = AppModel::canonicalURL(project() + "/" + name);
        EXPECT_TRUE(runUntil([&] {
            auto *text = dynamic_cast<EditorTextView *>(QApplication::focusWidget());
            return text && window->model()->activeDocumentPane()->openedURL() == path;
        })) << name << "'s editor does not hold the keyboard; " << keyboardHolder();
        key(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        MarkdownPreviewView *preview = nullptr;
        EXPECT_TRUE(runUntil([&] { return (preview = shownPreview()) != nullptr && window->model()->panesAndTabs().activeDocumentTab()->previewing; }))
            << "View › Preview shows no rendered page for " << name;
        if (!preview) return {};
        shown = preview->page()->prose()->shownText().toStdString();
        return preview->page()->grab().toImage();
    }
    std::string shown;
};

TEST_P(MarkdownPreviewWindow, ASetextHeadingIsDrawnAsTheHeadingItMeans)
{
    const SetextCase &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(openEditorWindow("written.md", row.written));
    const QImage written = previewOf("written.md");
    const std::string writtenText = shown;
    ASSERT_FALSE(written.isNull());

    ASSERT_TRUE(openInNewTab("drawn.md", pane, std::string(row.drawnAs)));
    const QImage drawnAs = previewOf("drawn.md");
    ASSERT_FALSE(drawnAs.isNull());
    EXPECT_EQ(writtenText, shown) << "the page's text";
    ASSERT_EQ(written.size(), drawnAs.size());
    int differing = 0;
    for (int y = 0; y < written.height(); ++y)
        for (int x = 0; x < written.width(); ++x) differing += written.pixel(x, y) != drawnAs.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels of the page drawn otherwise than for\n" << row.drawnAs;
}

// Tabs of one pane, one of them showing its document rendered.
struct PreviewTabWindow : EditorWindowFixture {
    PreviewTabWindow() : EditorWindowFixture("markdown-preview-tabs") {}
};

// A letter typed in one tab, and a moment later a tab of the same pane
// that shows its document rendered brought forward: the page is that
// document's own, the document is as it was, and the letter stays where it
// was typed.
TEST_F(PreviewTabWindow, AnEditInTheTabBeforeStaysThere)
{
    const std::string readme = "# Title\n\nSome text.\n";
    const std::string notes = "notes line one\n";
    ASSERT_NO_FATAL_FAILURE(openEditorWindow("notes.txt", notes));
    const std::shared_ptr<EditorTab> notesTab = pane->activeTab();
    const std::shared_ptr<EditorTab> readmeTab = openInNewTab("README.md", pane, readme);
    ASSERT_TRUE(readmeTab);
    const auto editorHolds = [&](const std::string &text) {
        return runUntil([&] {
            auto *view = dynamic_cast<EditorTextView *>(QApplication::focusWidget());
            return view && view->textStorage()->string() == utf16FromUtf8(text);
        });
    };
    const auto shownPage = [&]() -> MarkdownPreviewView * {
        for (auto *each : activeColumnOf(*window)->findChildren<MarkdownPreviewView *>())
            if (each->isVisible() && each->page()->prose() && each->page()->height() > 0) return each;
        return nullptr;
    };
    ASSERT_TRUE(editorHolds(readme)) << "the README's editor does not hold the keyboard; " << keyboardHolder();
    key(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return shownPage() != nullptr; })) << "no rendered page";

    ASSERT_NO_FATAL_FAILURE(clickTab(notesTab));
    ASSERT_TRUE(editorHolds(notes)) << "notes.txt's editor does not hold the keyboard; " << keyboardHolder();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Z);
    ASSERT_TRUE(editorHolds(notes + "z"));
    // At the user's pace the turn ends before the next click: the editor
    // alone holds the edited text, the pane none of its bytes.
    ASSERT_TRUE(runUntil([&] { return pane->unwrittenUnits().has_value(); })) << "the pane kept the edited bytes";

    ASSERT_NO_FATAL_FAILURE(clickTab(readmeTab));
    MarkdownPreviewView *page = nullptr;
    ASSERT_TRUE(runUntil([&] { return (page = shownPage()) != nullptr && !page->page()->prose()->shownText().isEmpty(); }))
        << "no rendered page";
    EXPECT_EQ(page->page()->prose()->shownText().toStdString().substr(0, 5), "Title") << page->page()->prose()->shownText().toStdString();
    EXPECT_EQ(subtitleOf(pane), QString()) << "the README counts as edited";
    EXPECT_EQ(pane->text(), readme);

    ASSERT_NO_FATAL_FAILURE(clickTab(notesTab));
    EXPECT_TRUE(editorHolds(notes + "z")) << "the letter typed in notes.txt is gone; " << keyboardHolder();
}

INSTANTIATE_TEST_SUITE_P(Rows, MarkdownPreviewWindow,
                         ::testing::Values(SetextCase{"Equals", "Title\n=====\n\nWords under it.\n", "# Title\n\nWords under it.\n"},
                                           SetextCase{"Dashes", "Title\n-----\n\nWords under it.\n", "## Title\n\nWords under it.\n"},
                                           SetextCase{"ShortIndentedUnderline", "Title\n   ==  \nWords under it.\n",
                                                      "# Title\n\nWords under it.\n"},
                                           SetextCase{"TwoLinesOverDashes", "A title\nover two lines\n---\n\nWords under it.\n",
                                                      "## A title over two lines\n\nWords under it.\n"},
                                           SetextCase{"AfterAParagraph", "Words before.\n\nTitle\n===\nWords under it.\n",
                                                      "Words before.\n\n# Title\n\nWords under it.\n"},
                                           SetextCase{"BlankLineBeforeDashesKeepsARule", "Words before.\n\n---\n\nWords under it.\n",
                                                      "Words before.\n\n***\n\nWords under it.\n"},
                                           SetextCase{"SpacedEqualsStayText", "Title\n= =\n", "Title = =\n"}),
                         [](const ::testing::TestParamInfo<SetextCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb::shell
