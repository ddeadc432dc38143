// What a real window shows of keys is in the form a Linux desktop gives
// them: walked through every menu of the menu bar as it opens, the tooltips,
// placeholders and labels of the window with its find bar, a chat, the
// chat's side panel, Settings and About, no Mac key sign (⌘ ⌥ ⇧ ⌃ ⎋ ⏎)
// appears, nor the Mac-only Services, Hide and Show All items; the chat's
// work glyph is no command-key sign either.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"
#include "shell/AboutPanel.h"
#include "shell/MenuBarView.h"

#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The Mac's key signs: Command, Option, Shift, Control, Escape, Return.
const QString macSigns = QStringLiteral("\u2318\u2325\u21e7\u2303\u238b\u23ce");

bool hasMacSign(const QString &text)
{
    for (QChar sign : macSigns)
        if (text.contains(sign)) return true;
    return false;
}

struct ShownKeysWindow : EditorWindowFixture {
    ShownKeysWindow() : EditorWindowFixture("shown-keys") { wireModel = true; }
    ~ShownKeysWindow() override
    {
        if (QWidget *about = AboutPanel::window()) about->close();
        if (window) window->model()->stopMCPServer();
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    }
    static void type(const std::string &text)
    {
        for (char c : text) QTest::keyClick(QGuiApplication::focusWindow(), c);
    }
};

TEST_F(ShownKeysWindow, NoMacKeySignInTheMenusTooltipsOrLabels)
{
    openEditorWindow("notes.txt", "notes\n");
    ApplicationKeysAndMonitors keys{delegate};
    std::vector<std::string> found;
    const auto check = [&](const QString &where, const QString &text) {
        if (hasMacSign(text)) found.push_back(where.toStdString() + ": " + text.toStdString());
    };

    // Every menu and submenu, read as it shows when it opens (brought up
    // to date by its opening's own signal).
    QMenuBar *bar = window->menuBarView()->menuBar();
    const std::function<void(QMenu *, const QString &)> walk = [&](QMenu *menu, const QString &path) {
        for (QAction *action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QString where = path + QStringLiteral(" › ") + action->text();
            for (const char *macOnly : {"Services", "Hide Tamb", "Hide Others", "Show All"})
                if (action->text() == QString::fromUtf8(macOnly)) found.push_back("a Mac-only item: " + where.toStdString());
            check(where, action->text());
            check(where + QStringLiteral(" (tooltip)"), action->toolTip());
            for (const QKeySequence &chord : action->shortcuts()) check(where + QStringLiteral(" (key)"), chord.toString(QKeySequence::NativeText));
            if (QMenu *submenu = action->menu()) {
                Q_EMIT submenu->aboutToShow();
                walk(submenu, where);
            }
        }
    };
    for (QAction *top : bar->actions()) {
        QMenu *menu = top->menu();
        ASSERT_TRUE(menu);
        Q_EMIT menu->aboutToShow();
        walk(menu, top->text());
    }

    // The window's views with the find bar, a chat and its side panel
    // open; then Settings and About over it.
    press(Qt::Key_F, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->objectName() == QStringLiteral("composerTextView");
    })) << "a new chat's composer has the keyboard, not " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
        << " " << window->model()->activePane()->tabs().size();
    type("/btw what is this?");
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return SideChatPanel::of(window) && SideChatPanel::of(window)->isVisible(); })) << "the side chat opened";
    press(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return SettingsWindowController::shared().isOpen(); }));
    window->menuBarView()->actionFor("showAbout")->trigger();
    ASSERT_TRUE(runUntil([&] { return AboutPanel::window() && AboutPanel::window()->isVisible(); }));
    size_t read = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (!widget->window()->isVisible()) continue;
        ++read;
        const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        check(where + QStringLiteral(" (tooltip)"), widget->toolTip());
        check(where + QStringLiteral(" (status tip)"), widget->statusTip());
        check(where + QStringLiteral(" (description)"), widget->accessibleDescription());
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) check(where, button->text());
        if (auto *label = qobject_cast<QLabel *>(widget)) check(where, label->text());
        if (auto *field = qobject_cast<QLineEdit *>(widget)) check(where + QStringLiteral(" (placeholder)"), field->placeholderText());
        for (QAction *action : widget->actions()) check(where + QStringLiteral(" (action)"), action->toolTip());
    }
    EXPECT_GT(read, 200u) << "the window, its chat, Settings and About were read";
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const std::string &each : found) all += each + "\n";
        return all;
    }();
}

// The glyph of a chat's work, spinning in its status line and resting on
// the transcript's scroll-to-bottom mark, is no drawing of the command-key
// sign: it differs from one in most of its ink.
TEST(ShownKeys, TheChatsWorkGlyphIsNoCommandKeySign)
{
    for (const bool dark : {false, true}) {
        const QImage glyph = commandGlyphImage(16, dark, 1).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(glyph.isNull());
        QImage sign(glyph.size(), QImage::Format_ARGB32);
        sign.fill(Qt::transparent);
        {
            QPainter painter(&sign);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(systemFont(16, QFont::DemiBold));
            painter.setPen(commandGlyphTint(dark));
            painter.drawText(QRectF(0, 0, sign.width(), sign.height()), Qt::AlignCenter, QStringLiteral("\u2318"));
        }
        int inked = 0, shared = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const bool mine = qAlpha(glyph.pixel(x, y)) > 128, theirs = qAlpha(sign.pixel(x, y)) > 128;
                inked += mine || theirs;
                shared += mine && theirs;
            }
        ASSERT_GT(inked, 20) << dark;
        EXPECT_LT(shared * 2, inked) << "the glyph is drawn as the command-key sign (" << shared << " of " << inked
                                     << " inked pixels alike)";
    }
}

} // namespace
} // namespace tamb::shell
