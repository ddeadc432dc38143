// A Markdown document shown rendered in a real window, by View › Preview
// (Ctrl+Alt+P) on its editor: a heading written CommonMark's other way, a
// paragraph over a line of "=" or "-", is drawn as the heading it means,
// pixel for pixel as its "#" form; a blank line before the "-" line keeps
// it a rule, and a line of anything else stays text.

#include "EditorWindowFixture.h"

#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/markdown/MarkdownPreviewView.h"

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
