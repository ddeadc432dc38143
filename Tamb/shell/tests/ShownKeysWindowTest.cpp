// What a real window shows of keys is in the form a Linux desktop gives
// them: walked through every menu of the menu bar as it opens, the tooltips,
// placeholders and labels of the window with its find bar, a chat, the
// chat's side panel, Settings and About, no Mac key sign (⌘ ⌥ ⇧ ⌃ ⎋ ⏎)
// appears, nor the Mac-only Services, Hide and Show All items; neither the
// menus' icons nor the chat's work glyph is a drawing of the command-key
// sign.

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

#include <cmath>
#include <numeric>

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

// How alike `picture` is to a drawing of the command-key sign: each is cut
// to its own ink and brought down to a coarse grid (an icon's symbol is
// drawn smaller than its box, and thin strokes never meet pixel for pixel),
// and the two grids' alpha are correlated: 1 for the same shape (the tree's
// own drawing of the sign as a menu icon comes to 0.62, the other icons to
// under 0.2).
QImage coarseInk(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64) ink |= QRect(x, y, 1, 1);
    if (ink.width() < 3 || ink.height() < 3) return {};
    return image.copy(ink).scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double commandSignLikeness(const QImage &picture, const QColor &tint)
{
    // The sign as keyboards print it: four loops joined by the sides of a
    // square.
    QImage sign(QSize(48, 48), QImage::Format_ARGB32);
    sign.fill(Qt::transparent);
    {
        QPainter painter(&sign);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint, 4));
        painter.setBrush(Qt::NoBrush);
        const auto at = [](double x, double y) { return QPointF(48 * x, 48 * y); };
        for (const double x : {0.38, 0.62}) painter.drawLine(at(x, 0.26), at(x, 0.74));
        for (const double y : {0.38, 0.62}) painter.drawLine(at(0.26, y), at(0.74, y));
        for (const double x : {0.26, 0.74})
            for (const double y : {0.26, 0.74}) painter.drawEllipse(at(x, y), 48 * 0.12, 48 * 0.12);
    }
    const QImage mine = coarseInk(picture), theirs = coarseInk(sign);
    if (mine.isNull() || theirs.isNull()) return 0;
    std::vector<double> a, b;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            a.push_back(qAlpha(mine.pixel(x, y)));
            b.push_back(qAlpha(theirs.pixel(x, y)));
        }
    const auto mean = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    const double ma = mean(a), mb = mean(b);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct ShownKeysWindow : EditorWindowFixture {
    ShownKeysWindow() : EditorWindowFixture("shown-keys") { wireModel = true; }
    ~ShownKeysWindow() override
    {
        if (QWidget *about = AboutPanel::window()) about->close();
        if (window) window->model()->tools().stopMCPServer();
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
            if (!action->icon().isNull()) {
                const QImage icon = action->icon().pixmap(QSize(16, 16)).toImage();
                if (commandSignLikeness(icon, menu->palette().color(QPalette::Text)) > 0.45)
                    found.push_back("an icon drawn as the command-key sign: " + where.toStdString());
            }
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
        const QImage glyph = commandGlyphImage(16, dark, 1).toImage();
        ASSERT_FALSE(glyph.isNull());
        const double likeness = commandSignLikeness(glyph, commandGlyphTint(dark));
        EXPECT_LT(likeness, 0.45) << "the glyph is drawn as the command-key sign (dark " << dark << ")";
    }
}

} // namespace
} // namespace tamb::shell
