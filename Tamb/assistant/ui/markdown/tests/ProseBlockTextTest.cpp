/*
 * Builds styled text from one block of prose or from numbered code and reads the attributes back
 * character by character. Prose goes through the trailing-line and heading rules first, so a block
 * may come out shorter than it went in, or empty. Numbered code keeps its text and gains labels
 * and indents as attributes.
 */
#include "assistant/ui/markdown/ProseBlockText.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

TEST(ProseBlockText, HeadingsBecomeBoldLines)
{
    const AttrString text = proseBlockText("## Plan", {}, std::nullopt, std::nullopt, 15, 4.8);
    EXPECT_EQ(text.text(), "Plan");
    EXPECT_EQ(text.attributesAt(0).font->weight(), QFont::Bold);
    EXPECT_GT(text.attributesAt(0).paragraphStyle->lineHeightMultiple, 1);
}

TEST(ProseBlockText, ALoneListItemIsAList)
{
    const AttrString item = proseBlockText("- word", {}, std::nullopt, std::nullopt, 15, 4.8);
    // The marker is followed by a space and a word joiner (U+2060), so the word itself starts at
    // index 3.
    EXPECT_EQ(item.text(), QString::fromUtf8("\u2022 \u2060word"));
    EXPECT_TRUE(item.attributesAt(0).listMarker);
    // A second line means the block is no longer a lone item, so the dash stays as typed and no
    // marker is set.
    const AttrString twoLines = proseBlockText("- word\nmore", {}, std::nullopt, std::nullopt, 15, 4.8);
    EXPECT_EQ(twoLines.text(), "- word\nmore");
    EXPECT_FALSE(twoLines.attributesAt(0).listMarker);
}

TEST(ProseBlockText, AnOpenTrailingLineIsHeldBack)
{
    EXPECT_TRUE(proseBlockText("- ", {}, std::nullopt, std::nullopt, 15, 4.8).isEmpty());
    // The break after the table row does not settle it: the row and both breaks go.
    EXPECT_EQ(proseBlockText("plain\n| a |\n", {}, std::nullopt, std::nullopt, 15, 4.8).text(), "plain");
}

TEST(NumberedCode, LabelsAndHangingIndent)
{
    std::string code;
    std::vector<std::string> labels;
    for (int line = 1; line <= 120; ++line) {
        if (line > 1) code += '\n';
        code += "x = " + std::to_string(line);
        labels.push_back(std::to_string(line));
    }
    TextAttributes attributes;
    attributes.font = monospacedSystemFont(13);
    const AttrString text = numberedCodeText(AttrString(QString::fromStdString(code), attributes), labels, 13);
    const double widest = QFontMetricsF(monospacedSystemFont(13)).horizontalAdvance(QStringLiteral("120"));
    // The label column is as wide as the widest label rounded up, but at least 22, plus a gap of
    // 8.
    const double indent = std::max(std::ceil(widest), 22.0) + 8;
    EXPECT_EQ(text.attributesAt(0).paragraphStyle->headIndent, indent);
    EXPECT_EQ(text.attributesAt(0).paragraphStyle->paragraphSpacing, 1);
    EXPECT_EQ(text.attributesAt(0).lineNumber, "1");
    // A label sits on the first character of its line alone, so it shows once per line.
    EXPECT_FALSE(text.attributesAt(1).lineNumber);
    EXPECT_EQ(text.attributesAt(text.length() - 1).paragraphStyle->paragraphSpacing, 0);
    EXPECT_EQ(text.attributesAt(text.text().lastIndexOf('\n') + 1).lineNumber, "120");

    const AttrString trailing = numberedCodeText(AttrString(QStringLiteral("a\n"), attributes), {"1", "2"}, 13);
    // The numbered first character, the rest of the line; the empty line
    // after the break gets nothing.
    EXPECT_EQ(trailing.runCount(), 2u);
    // Index 1 is the break itself. Its line is not the last one, so it keeps the spacing of 1.
    EXPECT_EQ(trailing.attributesAt(1).paragraphStyle->paragraphSpacing, 1);
}

} // namespace
