// Outside texts in tool tips and titles: Qt shows them as typed.

#include "foundation/view/PlainText.h"

#include <QtGui/QKeySequence>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt reads the tip's own markup: " << tip.toStdString();
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), text);
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty()) << "no text, no tip";

    EXPECT_EQ(literalTitle(QStringLiteral("fix&test")), QStringLiteral("fix&&test"));
    EXPECT_TRUE(QKeySequence::mnemonic(literalTitle(QStringLiteral("&main"))).isEmpty()) << "no mnemonic is made";
    EXPECT_EQ(literalTitle(QStringLiteral("main")), QStringLiteral("main"));
}

} // namespace
} // namespace tamb
