// Outside texts in labels, alerts, tool tips and titles: Qt shows them as
// typed.

#include "foundation/view/PlainText.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ShownText.h"

#include <QtGui/QKeySequence>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using testing::drawsAsTyped;
using testing::shownText;

// Checks the helpers that keep outside text literal where Qt would read markup or mnemonics into
// it. The first test takes plainToolTip and literalTitle on their own; the second sends one table
// of awkward texts through a label, a message box, a tool tip and a menu action, and compares what
// is shown with the expected text. Labels and tips are read back from live widgets, while the menu
// title goes through drawnMenuTitle, a small model of how a menu draws it.
TEST(PlainText, AToolTipReadsAsTypedAndATitleKeepsItsAmpersands)
{
    const QString typed[] = {
        QStringLiteral("<img src=x> as typed"),
        QStringLiteral("<b>feature</b>"),
        QStringLiteral("fix & test"),
        QStringLiteral("two  spaces\nand a second line"),
        QStringLiteral("plain"),
    };
    for (const QString &text : typed) {
        const QString tip = plainToolTip(text);
        // A tip made by escaping has to be recognised as rich text itself, or Qt would show its
        // entities and tags literally.
        if (Qt::mightBeRichText(text)) EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt reads the tip's own markup: " << tip.toStdString();
        EXPECT_EQ(testing::shownToolTip(tip), text);
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty()) << "no text, no tip";

    EXPECT_EQ(literalTitle(QStringLiteral("fix&test")), QStringLiteral("fix&&test"));
    EXPECT_TRUE(QKeySequence::mnemonic(literalTitle(QStringLiteral("&main"))).isEmpty()) << "no mnemonic is made";
    EXPECT_EQ(literalTitle(QStringLiteral("main")), QStringLiteral("main"));
}

// What a menu draws of an action's title: the part before a tab (the rest
// is the shortcut column), "&&" as "&" and another "&" not at all (it marks
// the mnemonic), on one line.
QString drawnMenuTitle(const QString &title)
{
    QString shown;
    const QString item = title.section(QLatin1Char('\t'), 0, 0);
    for (qsizetype i = 0; i < item.size(); ++i) {
        // Steps onto the character after the ampersand and appends that one: "a&&b" gives "a&b"
        // and "&main" gives "main". A lone ampersand at the end has nothing after it and is
        // dropped.
        if (item[i] == QLatin1Char('&') && i + 1 < item.size()) ++i;
        else if (item[i] == QLatin1Char('&')) continue;
        shown += item[i] == QLatin1Char('\n') ? QLatin1Char(' ') : item[i];
    }
    return shown;
}

QLabel *shownToolTipLabel()
{
    // The tool tip's class is private to Qt, so it is found by name among the top-level widgets
    // and then cast to the QLabel it derives from. A tip that is already hidden does not count.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) return qobject_cast<QLabel *>(widget);
    return nullptr;
}

// Markup, a link, an entity, a line break, an ampersand and a
// right-to-left override, through a label, an alert, a tool tip and a menu
// item: each shows the text as typed (the override as a visible escape; a
// menu item is one line).
TEST(PlainText, OutsideTextReadsAsTypedInEveryKindOfView)
{
    struct Case {
        QString typed;
        QString shown;
        // Differs from the other views for the newline and the tab, which become spaces. A tab
        // left in the title would start the shortcut column, and drawnMenuTitle would lose "now".
        QString shownInAMenu;
    };
    const Case cases[] = {
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {QStringLiteral("<a href=\"https://example.com/\">site</a>"), QStringLiteral("<a href=\"https://example.com/\">site</a>"),
         QStringLiteral("<a href=\"https://example.com/\">site</a>")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;"), QStringLiteral("&amp;")},
        {QStringLiteral("fatal: two\nlines"), QStringLiteral("fatal: two\nlines"), QStringLiteral("fatal: two lines")},
        {QStringLiteral("fix & test\tnow"), QStringLiteral("fix & test\tnow"), QStringLiteral("fix & test now")},
        {QStringLiteral("rlo\u202Etxt.exe"), QStringLiteral("rlo\\u{202E}txt.exe"), QStringLiteral("rlo\\u{202E}txt.exe")},
        {QStringLiteral("\u2066<i>isolated</i>\u2069"), QStringLiteral("\\u{2066}<i>isolated</i>\\u{2069}"),
         QStringLiteral("\\u{2066}<i>isolated</i>\\u{2069}")},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.typed.toStdString());

        QLabel label;
        // The widget counts as visible and gets laid out, yet no window appears on the screen.
        label.setAttribute(Qt::WA_DontShowOnScreen);
        setPlainText(&label, each.typed);
        label.resize(label.sizeHint());
        label.show();
        EXPECT_EQ(shownText(label), each.shown);
        EXPECT_TRUE(drawsAsTyped(label, each.shown));
        EXPECT_FALSE(label.openExternalLinks());

        QMessageBox box;
        box.setAttribute(Qt::WA_DontShowOnScreen);
        // The outside text also goes in behind a fixed prefix, so markup in the middle of a
        // sentence is covered as well as markup at its start.
        setPlainAlertText(&box, QStringLiteral("Couldn't open ") + each.typed, each.typed);
        box.show();
        ASSERT_TRUE(testing::runUntil([&] { return box.isVisible(); }));
        // These are the object names QMessageBox gives its own labels. findChild returns null if a
        // name does not match, hence the assertion before they are dereferenced.
        auto *text = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(text && informative);
        EXPECT_EQ(shownText(*text), QStringLiteral("Couldn't open ") + each.shown);
        EXPECT_EQ(shownText(*informative), each.shown);
        EXPECT_TRUE(drawsAsTyped(*text, QStringLiteral("Couldn't open ") + each.shown));
        EXPECT_TRUE(drawsAsTyped(*informative, each.shown));
        EXPECT_FALSE(informative->openExternalLinks());

        QWidget anchor;
        anchor.setAttribute(Qt::WA_DontShowOnScreen);
        anchor.show();
        QToolTip::showText(QPoint(40, 40), plainToolTip(each.typed), &anchor);
        ASSERT_TRUE(testing::runUntil([] { return shownToolTipLabel() != nullptr; }));
        EXPECT_EQ(shownText(*shownToolTipLabel()), each.shown);
        QToolTip::hideText();
        // Qt takes a tip down after a short delay. Without this wait the next round could find the
        // old tip still visible and compare its text with the wrong case.
        ASSERT_TRUE(testing::runUntil([] { return shownToolTipLabel() == nullptr; }));

        QMenu menu;
        QAction *item = menu.addAction(literalTitle(each.typed));
        // The title is read back from the action, so it is the string the menu would be given to
        // draw; the menu itself need not open.
        EXPECT_EQ(drawnMenuTitle(item->text()), each.shownInAMenu);
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << "no letter of the text becomes a shortcut";
    }
}

} // namespace
} // namespace tamb
