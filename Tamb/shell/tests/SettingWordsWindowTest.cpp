// A settings file holding a word ("no", "yes") where an on/off setting
// belongs, as a hand edit leaves it: the word is no on/off value, so every
// feature keeps the setting's default, and the views that show the setting
// (its Settings switch, its View menu check mark) say what the feature
// does, so the first click turns it away from what the user sees.

#include "EditorWindowFixture.h"
#include "WindowTestGit.h"

#include "editor/gutter/GutterView.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/testing/EventLoop.h"
#include "git/view/BlameGutterView.h"
#include "preview/markdown/MarkdownPreviewView.h"
#include "settings/SettingsModel.h"
#include "shell/MenuBarView.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <optional>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// What of the setting's feature the test reads on screen.
enum class Feature { None, AutoClose, LineNumbers, LineHighlight, WrapLines, MarkdownPreview, CompactFolders, IgnoredFiles, InlineBlame };

struct Row {
    const char *key;
    const char *word; // the word the file holds: the one that reads as the other value
    Feature feature;
    std::optional<SettingsSection> section; // where its Settings switch is
    const char *menuAction;                 // its View menu item, if any
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.key << " = \"" << row.word << "\""; }

bool tableDefault(std::string_view key)
{
    for (const auto &[name, value] : kBoolSettingDefaults)
        if (name == key) return value;
    ADD_FAILURE() << key << " is no setting of the table";
    return false;
}

std::string settingsHolding(const Row &row) { return std::string("{\"") + row.key + "\": \"" + row.word + "\"}"; }

struct SettingWordWindow : WiredWindowFixture, ::testing::WithParamInterface<Row> {
    SettingWordWindow() : WiredWindowFixture("setting-word-window", settingsHolding(GetParam())) {}
    ~SettingWordWindow() override
    {
        restSettingsWindow();
    }

    FileOutlineView *outline() const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
        auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
        return tree ? tree->outline() : nullptr;
    }
    std::vector<std::string> treeRows() const
    {
        std::vector<std::string> names;
        FileOutlineView *view = outline();
        if (!view) return names;
        for (QModelIndex index = view->outlineModel()->index(0, 0); index.isValid(); index = view->indexBelow(index))
            names.push_back(view->cellState(index).name);
        return names;
    }
    bool treeShows(const std::string &name) const
    {
        const std::vector<std::string> rows = treeRows();
        return std::ranges::find(rows, name) != rows.end();
    }

    // The window's pixel at `at` in the text view's viewport.
    QColor shownAt(QPoint at) const
    {
        wordloom::TextView *view = editor->textView();
        const QPoint inWindow = view->viewport()->mapTo(window, at);
        return window->screen()->grabWindow(window->winId()).toImage().pixelColor(inWindow * window->devicePixelRatioF());
    }
    // The pixel past the text at the right of line `line`'s first row.
    QColor inkRightOfLine(int line) const
    {
        wordloom::TextView *view = editor->textView();
        const std::u16string text = view->textStorage()->string();
        size_t offset = 0;
        for (int skipped = 0; skipped < line; ++skipped) offset = text.find(u'\n', offset) + 1;
        const auto found = view->layoutManager()->textLineForOffset(long(offset));
        if (!found) return {};
        const QPointF inViewport = view->viewportPoint(QPointF(0, found->yPos + found->height / 2));
        return shownAt(QPoint(view->viewport()->width() - 40, int(inViewport.y())));
    }
    // Pixels of the line-number gutter unlike its most common colour.
    int gutterInk() const
    {
        const QImage image = editor->coordinator().gutter()->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        int most = 0;
        for (const auto &[colour, count] : counts) most = std::max(most, count);
        return image.width() * image.height() - most;
    }

    void pressMenuItem(const char *action) const
    {
        window->menuBarView()->validateAll();
        QAction *item = window->menuBarView()->actionFor(action);
        ASSERT_TRUE(item && item->isEnabled()) << action;
        item->trigger();
    }

    // What the feature does, read from the window once it settled: on the
    // side the setting's default reads, a state that shows; on the other,
    // one that never comes.
    bool featureOn(Feature feature)
    {
        wordloom::TextView *view = editor->textView();
        switch (feature) {
        case Feature::None: return tableDefault(GetParam().key);
        case Feature::AutoClose:
            // A bracket typed at the end gets its partner.
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(view, "(");
            return runUntil([&] { return view->textStorage()->string().ends_with(u"()"); });
        case Feature::LineNumbers: {
            // One-digit numbers of three lines: a few hundred pixels of ink.
            int ink = 0;
            runUntil([&] { return (ink = gutterInk()) > 40; });
            return ink > 40;
        }
        case Feature::LineHighlight: {
            // What the first press of its menu item does: the band shows on
            // the caret's line (the first; the third is plain) when the
            // setting read as off.
            pressMenuItem("toggleLineHighlight");
            return !runUntil([&] { return inkRightOfLine(0) != inkRightOfLine(2); });
        }
        case Feature::WrapLines: {
            // The long second line takes rows of its own or stays one row.
            wordloom::TextLayoutManager *layout = view->layoutManager();
            EXPECT_TRUE(runUntil([&] { return layout->textLineForOffset(0) && layout->textLineForOffset(9); })) << "the text is laid out";
            const auto first = layout->textLineForOffset(0);
            const auto second = layout->textLineForOffset(9);
            return first && second && second->height > 2 * first->height;
        }
        case Feature::MarkdownPreview: {
            // A click on README.md in the Files tree.
            FileOutlineView *tree = outline();
            EXPECT_TRUE(tree && runUntil([&] { return treeShows("README.md"); }));
            if (!tree) return false;
            QModelIndex readme;
            for (QModelIndex index = tree->outlineModel()->index(0, 0); index.isValid(); index = tree->indexBelow(index))
                if (tree->cellState(index).name == "README.md") readme = index;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(readme).center());
            bool preview = false;
            EXPECT_TRUE(runUntil([&] {
                EditorColumn *shown = activeColumnOf(*window);
                QWidget *content = shown ? shown->contentView() : nullptr;
                if (!content) return false;
                preview = dynamic_cast<MarkdownPreviewView *>(content) != nullptr;
                for (QWidget *inner : content->findChildren<QWidget *>()) preview = preview || dynamic_cast<MarkdownPreviewView *>(inner);
                auto *text = dynamic_cast<NativeEditorView *>(content);
                return preview || (text && text->textView() && text->textView()->textStorage()->string() == u"# Read me\n");
            })) << "README.md opens";
            return preview;
        }
        case Feature::CompactFolders: {
            // The chain a/b is one row, drawn "a / b", or a row "a" with "b"
            // inside.
            const auto folderRow = [&]() -> std::optional<FileRowCellState> {
                FileOutlineView *tree = outline();
                if (!tree) return std::nullopt;
                for (QModelIndex index = tree->outlineModel()->index(0, 0); index.isValid(); index = tree->indexBelow(index)) {
                    FileRowCellState state = tree->cellState(index);
                    if (state.name == "a" || state.segments == std::vector<std::string>{"a", "b"}) return state;
                }
                return std::nullopt;
            };
            EXPECT_TRUE(runUntil([&] { return folderRow().has_value(); })) << "the tree lists the folder";
            const std::optional<FileRowCellState> row = folderRow();
            return row && row->segments == std::vector<std::string>{"a", "b"};
        }
        case Feature::IgnoredFiles:
            return runUntil([&] { return treeShows("ignored.log"); });
        case Feature::InlineBlame:
            // What the first press of Inline Git Blame does: the column shows
            // when the setting read as off.
            pressMenuItem("toggleInlineBlame");
            return !runUntil([&] {
                BlameGutterView *column = editor->coordinator().blameGutter();
                return column && column->isVisible() && column->width() > 0 && column->blame();
            });
        }
        return false;
    }
};

TEST_P(SettingWordWindow, AWordInTheSettingsFileKeepsTheDefaultInTheFeatureAndInTheViewsThatShowIt)
{
    const Row &row = GetParam();
    const bool expected = tableDefault(row.key);
    ASSERT_TRUE(defaults.value(row.key) && defaults.value(row.key)->isString()) << "the file's word is loaded as it stands";

    std::filesystem::create_directories(project() + "/a/b");
    std::ofstream(project() + "/a/b/c.txt") << "c\n";
    std::ofstream(project() + "/.gitignore") << "ignored.log\n";
    std::ofstream(project() + "/ignored.log") << "log\n";
    std::ofstream(project() + "/README.md") << "# Read me\n";
    const std::string text = "one (x)\n" + std::string(600, 'w') + "\nthree\n";
    std::ofstream(project() + "/notes.txt") << text;
    commitEverythingFirst(project());
    openEditorWindow("notes.txt", text);
    ASSERT_TRUE(runUntil([&] { return window->model()->git().watchedRootOwnsItsGitDir && window->model()->watcher().fileWatcher(); }));

    if (row.menuAction) {
        window->menuBarView()->validateAll();
        QAction *item = window->menuBarView()->actionFor(row.menuAction);
        ASSERT_TRUE(item && item->isCheckable()) << row.menuAction;
        EXPECT_EQ(item->isChecked(), expected) << "the View menu's check mark";
    }
    EXPECT_EQ(featureOn(row.feature), expected) << "what the user sees of " << row.key;
    if (row.section) {
        // The Settings window keeps its panes for the store they were built
        // on, and this test's store may have the address of an earlier
        // test's: they are built on the application's first, on another
        // section, so that the user's click builds this one's pane anew.
        SettingsWindowController &controller = SettingsWindowController::shared();
        restSettingsWindow();
        controller.defaults = &defaults;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->menuBarView()->validateAll();
        QAction *settings = window->menuBarView()->actionFor("showSettings");
        ASSERT_TRUE(settings);
        settings->trigger();
        QWidget *shown = SettingsWindowController::shared().window();
        ASSERT_TRUE(shown && QTest::qWaitForWindowExposed(shown));
        auto *sections = shown->findChild<QListWidget *>(QStringLiteral("sections"));
        ASSERT_TRUE(sections);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(sections->item(int(*row.section))).center());
        const QString name = QString::fromLatin1(row.key);
        QCheckBox *toggle = nullptr;
        QComboBox *choice = nullptr;
        ASSERT_TRUE(runUntil([&] {
            // Panes built on another store are gone first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            toggle = shown->findChild<QCheckBox *>(name);
            choice = shown->findChild<QComboBox *>(name);
            return (toggle && toggle->isVisible()) || (choice && choice->isVisible());
        })) << "the Settings control of " << row.key;
        if (toggle) EXPECT_EQ(toggle->isChecked(), expected) << "the Settings switch";
        else EXPECT_EQ(choice->currentIndex() == 1, expected) << "the Settings choice";
    }
}

constexpr auto editorSection = SettingsSection::editor;
constexpr auto terminalSection = SettingsSection::terminal;

INSTANTIATE_TEST_SUITE_P(
    EachSetting, SettingWordWindow,
    ::testing::Values(Row{"autoCloseBrackets", "no", Feature::AutoClose, editorSection, nullptr},
                      Row{"preserveCaseEnabled", "yes", Feature::None, editorSection, nullptr},
                      Row{"showLineNumbers", "no", Feature::LineNumbers, std::nullopt, "toggleLineNumbers"},
                      Row{"bracketMatchingEnabled", "no", Feature::None, editorSection, nullptr},
                      Row{"lineHighlightEnabled", "yes", Feature::LineHighlight, std::nullopt, "toggleLineHighlight"},
                      Row{"wrapLinesEnabled", "yes", Feature::WrapLines, std::nullopt, "toggleWrapLines"},
                      Row{"markdownOpensInPreview", "yes", Feature::MarkdownPreview, editorSection, nullptr},
                      Row{"compactFolders", "no", Feature::CompactFolders, editorSection, nullptr},
                      Row{"showIgnoredFiles", "no", Feature::IgnoredFiles, std::nullopt, "toggleShowIgnoredFiles"},
                      Row{"showInlineBlame", "yes", Feature::InlineBlame, std::nullopt, "toggleInlineBlame"},
                      Row{"diffIgnoresWhitespace", "yes", Feature::None, std::nullopt, "toggleDiffWhitespace"},
                      Row{"formatOnSave", "no", Feature::None, editorSection, nullptr},
                      Row{"showAvatars", "no", Feature::None, editorSection, nullptr},
                      Row{"terminalOptionAsMeta", "yes", Feature::None, terminalSection, nullptr},
                      Row{"terminalAudibleBell", "no", Feature::None, terminalSection, nullptr},
                      Row{"terminalNotifications", "no", Feature::None, terminalSection, nullptr},
                      Row{"assistantFullWidthTranscript", "yes", Feature::None, SettingsSection::assistant, nullptr}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.key); });

} // namespace
} // namespace tamb::shell
