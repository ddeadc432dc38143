#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/CanvasText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "assistant/ui/markdown/MarkdownImages.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/markdown/tests/MarkdownImageTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <set>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

std::vector<EditDiff::Line> diffLines(int count)
{
    std::vector<EditDiff::Line> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back({i % 3 == 0 ? EditDiff::LineKind::Add : i % 3 == 1 ? EditDiff::LineKind::Remove : EditDiff::LineKind::Context,
                         "line " + std::to_string(i)});
    return lines;
}

TEST(EditDiffText, PrefixesColoursAndWashes)
{
    const AttrString text = editDiffText(diffLines(3), 12);
    // A removed line is marked with the minus sign U+2212, not a hyphen, and a context line with
    // two spaces, so the code starts in the same column on every line.
    EXPECT_EQ(text.text(), QStringLiteral("+ line 0\n\u2212 line 1\n  line 2"));
    const TextAttributes &added = text.attributesAt(0);
    EXPECT_EQ(added.foreground, DiffInk::added());
    EXPECT_EQ(added.lineWash, DiffInk::addedWash());
    EXPECT_EQ(textSize(*added.font), 12);
    EXPECT_TRUE(added.font->fixedPitch());
    EXPECT_EQ(text.attributesAt(10).foreground, DiffInk::removed());
    EXPECT_EQ(text.attributesAt(10).lineWash, DiffInk::removedWash());
    const TextAttributes &context = text.attributesAt(text.length() - 1);
    EXPECT_EQ(context.foreground, assistantSecondaryLabelColor());
    EXPECT_FALSE(context.lineWash.isSet());
    // The washes are the git palette's line colours at 16 %.
    const RGBColor line = GitChangeColor::added(true);
    EXPECT_EQ(DiffInk::addedWash().resolve(true), QColor::fromRgbF(float(line.red), float(line.green), float(line.blue), 0.16f));
    EXPECT_TRUE(editDiffText({}, 12).isEmpty());
}

TEST(EditDiffText, ShowsFourHundredLinesAndCountsTheRest)
{
    const AttrString text = editDiffText(diffLines(401), 12);
    // The 400 shown lines have 399 breaks between them, and one more comes before the note.
    EXPECT_EQ(text.text().count(QLatin1Char('\n')), 400);
    EXPECT_TRUE(text.text().endsWith(QStringLiteral("\n\u2026 1 more lines")));
    const TextAttributes &note = text.attributesAt(text.length() - 1);
    EXPECT_EQ(textSize(*note.font), 11);
    EXPECT_EQ(note.foreground, assistantTertiaryLabelColor());
    EXPECT_EQ(note.paragraphStyle->paragraphSpacingBefore, 2);
    // The last shown line keeps its own style.
    EXPECT_FALSE(text.attributesAt(text.text().lastIndexOf(QLatin1Char('\n')) - 1).paragraphStyle);
    // Exactly 400 lines are still shown whole, with no note after them.
    EXPECT_TRUE(editDiffText(diffLines(400), 12).text().endsWith(QStringLiteral("line 399")));
}

TEST(EditDiffText, CharactersTheCodeFontLacksKeepToItsGrid)
{
    // The literal is split because a "b" directly after \x80 would be read as another hex digit of
    // the escape.
    const AttrString text = editDiffText({{EditDiff::LineKind::Add, "a\xF0\x9F\x98\x80" "b"}}, 12);
    const QFont code = monospacedSystemFont(12);
    // In "+ a" the letter is at 2, so the emoji starts at 3. It takes two UTF-16 units, which is
    // why its range below is {3, 2} and the "b" is at 5.
    const TextAttributes &emoji = text.attributesAt(3);
    ASSERT_TRUE(emoji.font);
    EXPECT_NE(emoji.font->family(), code.family());
    // Laid out, the emoji takes whole cells (one or two, as the grid
    // decides for the font that draws it), and the letter after it stays
    // on the grid.
    RichTextLayout layout(text, 400);
    const double cell = QFontMetricsF(code).horizontalAdvance(QLatin1Char('0'));
    const auto rects = layout.rangeRects({3, 2});
    ASSERT_EQ(rects.size(), 1u);
    const double cells = rects[0].width() / cell;
    // Zero is a whole number too, so the lower bound is needed to show that the emoji takes any
    // room at all.
    EXPECT_GE(cells, 0.95);
    EXPECT_NEAR(cells, std::round(cells), 0.05);
    EXPECT_NEAR(layout.rangeRects({5, 1}).at(0).left() / cell, std::round(layout.rangeRects({5, 1}).at(0).left() / cell), 0.05);
}

TEST(TodoListText, OneLinePerItemWithItsGlyphTabAndStyle)
{
    const std::vector<TodoItem> todos{{"write **tests**", TodoItem::Status::Completed},
                                      {"build it", TodoItem::Status::InProgress},
                                      {"ship", TodoItem::Status::Pending}};
    const AttrString text = todoListText(todos, 13, {});
    // Each item is an attachment character, a tab and its text with the markdown marks gone. An
    // item's text thus starts two positions after its glyph, which the lookups below rely on.
    EXPECT_EQ(text.text(), QStringLiteral("\uFFFC\twrite tests\n\uFFFC\tbuild it\n\uFFFC\tship"));
    const double lineHeight = cachedDefaultLineHeight(systemFont(15));
    const ParagraphStyle &first = *text.attributesAt(0).paragraphStyle;
    // The head indent equals the tab stop, so wrapped lines start where the first line's text
    // does.
    EXPECT_EQ(first.headIndent, 21);
    EXPECT_EQ(first.tabStops, std::vector<double>{21});
    EXPECT_EQ(first.paragraphSpacing, 5);
    EXPECT_EQ(first.minimumLineHeight, lineHeight);
    EXPECT_EQ(first.maximumLineHeight, lineHeight);
    // The spacing separates items, so the last one has none and the plan ends flush with its text.
    // A plan of a single item is its own last item.
    EXPECT_EQ(text.attributesAt(text.length() - 1).paragraphStyle->paragraphSpacing, 0);
    EXPECT_EQ(text.attributesAt(0).attachment->description, "checkmark.circle.fill");
    const TextAttributes &done = text.attributesAt(2);
    EXPECT_EQ(done.strikethrough, 1);
    EXPECT_EQ(done.strikethroughColor, todoStrikeColor());
    EXPECT_EQ(done.foreground, todoCompletedTextColor());
    const qsizetype building = text.text().indexOf("build");
    EXPECT_EQ(text.attributesAt(building).font->weight(), QFont::Medium);
    EXPECT_EQ(text.attributesAt(building).foreground, assistantLabelColor());
    EXPECT_EQ(text.attributesAt(building - 2).attachment->description, "circle.inset.filled");
    EXPECT_EQ(text.attributesAt(text.text().indexOf("ship") - 2).attachment->description, "circle");

    const AttrString single = todoListText({{"only", TodoItem::Status::Pending}}, 13, {});
    EXPECT_FALSE(single.text().contains(QLatin1Char('\n')));
    EXPECT_EQ(single.attributesAt(0).paragraphStyle->paragraphSpacing, 0);

    // Laid out: the text of every item starts at the tab stop, wrapped
    // lines under it.
    RichTextLayout layout(todoListText({{"a long item that wraps onto a second line here", TodoItem::Status::Pending}}, 13, {}), 160);
    ASSERT_GE(layout.lineFragments().size(), 2u);
    EXPECT_NEAR(layout.rangeRects({2, 1}).at(0).left(), 21, 0.5);
    EXPECT_NEAR(layout.lineFragments()[1].usedRect.left(), 21, 1e-9);
    EXPECT_NEAR(layout.lineFragments()[0].usedRect.height(), lineHeight, 1e-9);
}

// A plan of thousands of items holds a few sets of attributes, marks and
// styles, shared by the items of a kind, each item set as a plan of it alone
// sets it (but for the last item's spacing).
TEST(TodoListText, APlanOfManyItemsSharesTheAttributesOfItemsOfAKind)
{
    std::vector<TodoItem> todos;
    for (int k = 0; k < 3000; ++k)
        todos.push_back({"Check `module` " + std::to_string(k),
                         k % 3 == 0 ? TodoItem::Status::Completed : k % 3 == 1 ? TodoItem::Status::InProgress : TodoItem::Status::Pending});
    // Nothing is drawn in this test, so the painter can be empty.
    const TodoSymbolPainter none = [](QPainter &, const QRectF &, const std::string &, const QColor &) {};
    const AttrString plan = todoListText(todos, 13, none);
    // Sets of addresses count distinct objects, not equal values: two equal styles held apart
    // would count twice.
    std::set<const TextAttributes *> sets;
    std::set<const void *> marks, styles;
    plan.forEachRun([&](AttrString::Range, const TextAttributes &a) {
        sets.insert(&a);
        if (a.attachment) marks.insert(a.attachment.get());
        styles.insert(a.paragraphStyle.get());
    });
    // More than four runs an item, over 12,000 in all, shows that the small counts below come from
    // sharing attributes and not from merging runs.
    EXPECT_GT(plan.runCount(), 3000u * 4);
    EXPECT_LE(sets.size(), 32u);
    // One mark for each status. The two styles are the one with spacing between items and the last
    // item's without.
    EXPECT_EQ(marks.size(), 3u);
    EXPECT_EQ(styles.size(), 2u);
    // Each item's runs are those of a plan of it alone, spacing aside.
    const auto withoutStyle = [](const AttrString &text) {
        std::vector<std::pair<QString, std::string>> runs;
        text.forEachRun([&](AttrString::Range run, const TextAttributes &a) {
            // The comparison works on a copy without its paragraph style and attachment. The
            // attachment's description is added back as text, so marks count as equal when they
            // show the same symbol, even if they are different objects.
            TextAttributes b = a;
            b.paragraphStyle.reset();
            b.attachment.reset();
            runs.emplace_back(text.text().mid(run.location, run.length),
                              AttrString(QStringLiteral("x"), b).dump() + (a.attachment ? a.attachment->description : std::string()));
        });
        return runs;
    };
    qsizetype at = 0;
    // The first item of each status, one from the middle, and the last, which alone has no spacing
    // after it.
    for (size_t k : {size_t(0), size_t(1), size_t(2), size_t(1500), size_t(2999)}) {
        const AttrString alone = todoListText({todos[k]}, 13, none);
        // The source without its backticks is the text as shown, and its item begins two positions
        // earlier, at the glyph. Searching on from the previous item finds "Check module 2" at
        // item 2, before item 20. A failed search gives -3, which the assertion below catches.
        const qsizetype start = plan.text().indexOf(QString::fromStdString(todos[k].text.str()).remove('`'), at) - 2;
        ASSERT_GE(start, 0) << k;
        EXPECT_EQ(withoutStyle(plan.mid({start, alone.length()})), withoutStyle(alone)) << k;
        EXPECT_EQ(plan.attributesAt(start).paragraphStyle->paragraphSpacing, k + 1 < todos.size() ? 5 : 0) << k;
        EXPECT_EQ(plan.attributesAt(start).paragraphStyle->headIndent, 21) << k;
        at = start + 1;
    }
}

// Each status glyph is drawn by the painter the plan is given, never by
// the text itself: its symbol, in its colour (the completed check the git
// green at 70 %), the symbol's square centred in a frame 14 points wide.
TEST(TodoListText, TheGlyphsAreDrawnByTheGivenPainterCentredInTheirFrame)
{
    for (const bool dark : {false, true}) {
        struct Drawn {
            std::string symbol;
            QRectF square;
            QColor ink;
        };
        std::vector<Drawn> drawn;
        const TodoSymbolPainter record = [&](QPainter &, const QRectF &square, const std::string &symbol, const QColor &ink) {
            drawn.push_back({symbol, square, ink});
        };
        RichTextLayout layout(todoListText({{"done", TodoItem::Status::Completed}, {"doing", TodoItem::Status::InProgress},
                                            {"to do", TodoItem::Status::Pending}},
                                           13, record),
                              300, dark);
        ASSERT_EQ(layout.attachments().size(), 3u);
        QImage image(300, int(layout.height()) + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Laying the text out does not call the painter; drawing it does, once for each glyph.
        layout.draw(painter, {});
        painter.end();
        ASSERT_EQ(drawn.size(), 3u) << dark;
        EXPECT_EQ(drawn[0].symbol, "checkmark.circle.fill");
        EXPECT_EQ(drawn[1].symbol, "circle.inset.filled");
        EXPECT_EQ(drawn[2].symbol, "circle");
        const RGBColor green = GitChangeColor::green(dark);
        EXPECT_EQ(drawn[0].ink, QColor::fromRgbF(float(green.red), float(green.green), float(green.blue), 0.7f)) << dark;
        EXPECT_EQ(drawn[1].ink, todoStatusColor(TodoItem::Status::InProgress, dark)) << dark;
        EXPECT_EQ(drawn[2].ink, todoStatusColor(TodoItem::Status::Pending, dark)) << dark;
        for (size_t i = 0; i < drawn.size(); ++i) {
            // The squares were recorded in drawing order and are matched to the layout's
            // attachments by index, so the two orders must agree.
            const QRectF frame = layout.attachments()[i].rect;
            EXPECT_DOUBLE_EQ(frame.width(), 14) << i;
            // The body size of 13 plus 1 gives 14, which fills the frame exactly, so the centre is
            // at 7.
            EXPECT_DOUBLE_EQ(drawn[i].square.width(), 14) << i << ": the symbol at the body size + 1, rounded";
            EXPECT_DOUBLE_EQ(drawn[i].square.center().x() - frame.left(), 7) << i;
        }
    }
    // At another size the symbol keeps its own side, centred at 7.
    std::vector<QRectF> squares;
    RichTextLayout small(todoListText({{"a", TodoItem::Status::Pending}}, 10,
                                      [&](QPainter &, const QRectF &square, const std::string &, const QColor &) { squares.push_back(square); }),
                         300);
    QImage image(300, int(small.height()) + 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    small.draw(painter, {});
    painter.end();
    ASSERT_EQ(squares.size(), 1u);
    // The body size of 10 plus 1 gives 11. With its centre at 7, the symbol starts 1.5 points into
    // the frame.
    EXPECT_DOUBLE_EQ(squares[0].width(), 11);
    EXPECT_DOUBLE_EQ(squares[0].center().x() - small.attachments()[0].rect.left(), 7);
}

TEST(UserBubbleText, TheFoldLinkAndTheBubbleColour)
{
    // The id is written in lower case here while the link below is in upper case: the link spells
    // the UUID its own way, whatever was parsed.
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const AttrString link = bubbleFoldLink("Show 1 more line", id, 14);
    EXPECT_EQ(link.text(), "\nShow 1 more line");
    // The line break and the label are one run, so the attributes read at position 1 hold for the
    // break as well.
    EXPECT_EQ(link.runCount(), 1u);
    const TextAttributes &a = link.attributesAt(1);
    EXPECT_EQ(a.link, "x-assistant-bubble:E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(textSize(*a.font), 13);
    EXPECT_EQ(a.foreground, RichColor(transcriptSecondaryColor()));
    EXPECT_EQ(a.paragraphStyle->paragraphSpacingBefore, 6);

    const RichColor first = userBubbleTextColor();
    EXPECT_EQ(first.description(), "assistantUserBubbleText\u00B7" + EditorPalette::themeKey());
    // Two of these colours compare unequal even under one theme, so a test that wants to recognise
    // the bubble colour compares descriptions instead.
    EXPECT_NE(userBubbleTextColor(), first) << "a new colour object each time";
    for (const bool dark : {false, true}) {
        const QColor expected = EditorPalette::tintTowardsPlain(EditorPalette::resolvedLabelColor(dark), dark, 0.4);
        const QColor resolved = first.resolve(dark);
        EXPECT_NEAR(resolved.alphaF(), 0.9, 0.01);
        // rgb() leaves the alpha out, so the 0.9 is checked separately above and only the tint is
        // compared here.
        EXPECT_EQ(resolved.rgb(), expected.rgb());
    }
}

// The bubble of a user's message: the transcript measures the fold; the
// bubble shows the head or the whole text and offers the rest.
TEST(UserBubbleText, FoldsShowTheirHeadAndOfferTheRest)
{
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const std::string link = "x-assistant-bubble:E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    std::string longLine;
    while (longLine.size() < 2001) longLine += "word ";
    // The loop stops at 2,005 characters, 401 times "word ". Cutting to 2,001 leaves one more than
    // the limit of 2,000 and ends the text in "word w".
    longLine.resize(2001);
    std::string lines21;
    // Blank lines make each line a paragraph of its own, 21 in all, one past the limit of 20.
    for (int i = 1; i <= 21; ++i) lines21 += "line " + std::to_string(i) + (i < 21 ? "\n\n" : "");
    const std::string head21 = lines21.substr(0, lines21.find("line 21") - 2);

    struct Case {
        const char *name;
        std::string text;
        UserBubbleFold fold;
        QString shownStart;
        QString shownEnd; // what the text ends with before the link
        QString label;    // empty: no link
    };
    // The folds are given ready-made, as the text follows its fold without measuring: the last
    // case hides 20 lines simply because it says so. Cutting the long line at 1,994 ends the head
    // on a whole "word", as 398 words with their spaces take 1,990. One hidden line gives "line"
    // in the label, more give "lines".
    const std::vector<Case> cases = {
        {"short", "Fix the parser", {}, "Fix the parser", "Fix the parser", ""},
        {"2001 characters folded", longLine, {true, false, longLine.substr(0, 1994), 1, 72}, "word word", "word", "Show 1 more line"},
        {"2001 characters expanded", longLine, {true, true, {}, 0, 0}, "word word", QString::fromStdString(longLine.substr(1995)),
         "Show less"},
        {"21 lines folded", lines21, {true, false, head21, 1, 72}, "line 1", "line 20", "Show 1 more line"},
        {"several hidden", lines21, {true, false, "line 1", 20, 72}, "line 1", "line 1", "Show 20 more lines"},
    };
    // The same text folded to two heads at one prose column count (as two
    // widths may give) renders each head.
    MarkdownRenderCache::shared().clear();
    // The cache is not cleared between cases. The last two share text, id, token and column count,
    // so a cache that ignored the head would answer the second with the first one's text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = userBubbleText(c.text, id, c.fold, "token", std::nullopt, 13, 13 * 0.32, {}, false);
        const QString shown = text->text();
        EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.left(40).toStdString();
        if (c.label.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(c.shownEnd)) << shown.right(40).toStdString();
            EXPECT_FALSE(text->attributesAt(text->length() - 1).link);
            continue;
        }
        // The link line brings its own line break, so the break is part of the tail that is cut
        // off before the bubble's own end is checked.
        const QString tail = QStringLiteral("\n") + c.label;
        ASSERT_TRUE(shown.endsWith(tail)) << shown.right(40).toStdString();
        EXPECT_TRUE(shown.chopped(tail.size()).endsWith(c.shownEnd)) << shown.right(60).toStdString();
        EXPECT_EQ(text->attributesAt(text->length() - 1).link, link);
        EXPECT_EQ(text->attributesAt(text->length() - 1).foreground, RichColor(transcriptSecondaryColor()));
        // The bubble's own text is in the bubble colour.
        EXPECT_EQ(text->attributesAt(0).foreground.description(), "assistantUserBubbleText\u00B7" + EditorPalette::themeKey());
    }
}

TEST(UserBubbleText, HardLineBreaksStayInTheirParagraph)
{
    MarkdownRenderCache::shared().clear();
    const auto text = userBubbleText("first line\nsecond line\n\nnext paragraph", Uuid::random(), {}, "", std::nullopt, 13, 4, {}, false);
    // The single line break of the source becomes U+2028, a line separator, which starts a new
    // line without ending the paragraph.
    EXPECT_EQ(text->text().count(QChar(0x2028)), 1);
    EXPECT_EQ(text->text().count(QLatin1Char('\n')), 1) << "one paragraph break, between the two paragraphs";
    RichTextLayout layout(*text, 600);
    // At 600 points nothing wraps, so the three lines come from the breaks alone: two lines in the
    // first paragraph and one in the next.
    ASSERT_EQ(layout.lineFragments().size(), 3u);
    EXPECT_EQ(layout.lineFragments()[0].paragraph, layout.lineFragments()[1].paragraph);
}

TEST(UserBubbleText, RenderedOncePerFoldSizeTokenAndAppearance)
{
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    cache.clear();
    const Uuid id = Uuid::random();
    const std::string text = "Look at **this**";
    const UserBubbleFold folded{true, false, "Look", 1, 72};
    UserBubbleFold expanded = folded;
    expanded.expanded = true;
    const auto first = userBubbleText(text, id, folded, "token", std::nullopt, 13, 4, {}, false);
    // The shared pointers are compared, so a hit means the very same object and not an equal
    // rendering.
    EXPECT_EQ(userBubbleText(text, id, folded, "token", std::nullopt, 13, 4, {}, false), first) << "a hit returns the same text";
    // Each call from here on differs from the first in one argument alone: the fold, then the
    // token, the size and the appearance.
    EXPECT_NE(userBubbleText(text, id, expanded, "token", std::nullopt, 13, 4, {}, false), first);
    EXPECT_NE(userBubbleText(text, id, folded, "other", std::nullopt, 13, 4, {}, false), first);
    EXPECT_NE(userBubbleText(text, id, folded, "token", std::nullopt, 14, 4, {}, false), first);
    EXPECT_NE(userBubbleText(text, id, folded, "token", std::nullopt, 13, 4, {}, true), first);
    // The first rendering and its four variations make five. The hit added no entry.
    EXPECT_EQ(cache.renderEntries(), 5u);
}

// The transcript's token names the workspace and the chat ("#2"): it only
// tells renderings apart. Relative images resolve against the folder.
TEST(UserBubbleText, ImagesResolveAgainstTheFolderNotTheToken)
{
    MarkdownRenderCache::shared().clear();
    MarkdownImageCache::clear();
    const std::string folder = tamb::testing::makeTemporaryFolder("bubble");
    tamb::testing::writeBytes(folder + "/shot.png", tamb::testing::encodedImage(QSize(40, 30), Qt::green));
    // The token begins with the folder's path but names no folder that exists, so resolving the
    // image against it would not find the file.
    const auto text = userBubbleText("see ![shot](shot.png)", Uuid::random(), {}, folder + "#2", folder, 13, 4, {}, false);
    ASSERT_EQ(text->text(), QStringLiteral("see \uFFFC"));
    // The image's attachment character follows "see ", at position 4.
    ASSERT_TRUE(text->attributesAt(4).assistantImage);
    EXPECT_EQ(text->attributesAt(4).assistantImage->size(), QSize(40, 30));
    // Without a folder the same reference shows its label.
    const auto unresolved = userBubbleText("see ![shot](shot.png)", Uuid::random(), {}, folder + "#3", std::nullopt, 13, 4, {}, false);
    EXPECT_EQ(unresolved->text(), QStringLiteral("see shot"));
}

TEST(CanvasText, OneStyleTexts)
{
    const AttrString caption = secondaryAttributedText("note", 12);
    EXPECT_EQ(caption.attributesAt(0).foreground, RichColor(transcriptSecondaryColor()));
    EXPECT_EQ(textSize(*caption.attributesAt(0).font), 12);
    // This one takes a whole font where the caption above takes a size, so a caller can ask for a
    // fixed-pitch face.
    EXPECT_EQ(tertiaryAttributedText("faint", monospacedSystemFont(11)).attributesAt(0).foreground, assistantTertiaryLabelColor());
    EXPECT_EQ(plainAttributedText("x", QColor(Qt::red), 9).runCount(), 1u);
}

TEST(CanvasText, InkBounds)
{
    EXPECT_EQ(glyphInkBounds("", systemFont(14)), QRectF());
    const QFont font = systemFont(20);
    const QRectF x = glyphInkBounds("x", font);
    const QFontMetricsF metrics(font);
    // Here y grows upwards from the baseline at 0, so the rectangle's bottom() is the upper edge
    // of the ink and top() the lower. An "x" reaches from about 0 to the x-height, and the tail of
    // a "g" makes top() negative.
    EXPECT_NEAR(x.bottom(), metrics.xHeight(), 1.5);
    EXPECT_NEAR(x.top(), 0, 1.5);
    const QRectF g = glyphInkBounds("g", font);
    EXPECT_LT(g.top(), -1); // below the baseline
    // An emoji the font lacks: the fallback font's box, about as tall as
    // the text.
    const QRectF emoji = glyphInkBounds(QString::fromUtf8("\xF0\x9F\x98\x80"), font);
    EXPECT_GT(emoji.height(), metrics.xHeight());
    EXPECT_GT(emoji.width(), 10);
}

} // namespace
