// The card kit on screen: escapes of what is approved, single-line widths,
// the glyph's gap, the inline-action and capped-scroll containers with real
// widgets, and the chrome's pixels in key and inactive windows.

#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardText.h"
#include "assistant/ui/cards/CardViews.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PasteChecks.h"
#include "richtext/RichTextFonts.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/ui/cards/tests/CardTestSupport.h"
#include "look/glyphs/SymbolImages.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <utility>

// Drives the card widgets through a real QApplication and checks their geometry, clicks and
// pixels. Pixel tests grab a widget into an image and divide the image's width by the widget's to
// get the scale from points to device pixels. Tests of the key state first wait until their window
// is active, then show a second window and wait until the first has lost activation. QTest sends a
// mouse event straight to the widget it is given, so tests about what lies on top look the target
// up with childAt first.
TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

TEST(CardViewsTest, WhatIsApprovedShowsItsHiddenCharacters)
{
    const std::pair<const char *, const char *> rows[] = {
        {"ls -la", "ls -la"},
        {"a\nb\tc", "a\nb\tc"},
        {"cat invoice\xE2\x80\xAE" "fdp.sh", "cat invoice\\u{202E}fdp.sh"},
        {"x\rrm -rf /", "x\\u{D}rm -rf /"},
        {"\x1b[2J", "\\u{1B}[2J"},
        {"zero\xE2\x80\x8Bwidth", "zero\\u{200B}width"},
        {"\xE2\x81\xA6iso\xE2\x81\xA9", "\\u{2066}iso\\u{2069}"},
        {"bom\xEF\xBB\xBF", "bom\\u{FEFF}"},
        {"tag\xF3\xA0\x80\x81", "tag\\u{E0001}"},
        {"bad\xff", "bad\\x{FF}"},
        {"caf\xC3\xA9 \xE2\x96\xB8", "caf\xC3\xA9 \xE2\x96\xB8"},
    };
    for (const auto &[in, out] : rows) EXPECT_EQ(visibleEscapes(in), out) << in;
}

TEST(CardViewsTest, SingleLineWidthIsInfiniteForAnyLineBreak)
{
    QFont font;
    font.setPointSizeF(14);
    // One break anywhere is enough, even at the very end, where no second line of text follows. An
    // infinite width is what makes inlineActionFit put the action on its own row whatever the
    // proposal.
    for (const QString &text : {QStringLiteral("two\nwords"), QStringLiteral("a\r\nb"), QStringLiteral("a\u2028b"),
                                QStringLiteral("a\u0085b"), QStringLiteral("ends\n"), QStringLiteral("a\u2029b"), QStringLiteral("a\vb")})
        EXPECT_TRUE(std::isinf(singleLineWidth(text, font))) << text.toStdString();
    EXPECT_DOUBLE_EQ(singleLineWidth(QString(), font), 1) << "the empty text";
    const double word = singleLineWidth(QStringLiteral("Allow"), font);
    // The advance is rounded up to a whole point and 1 is added, so an advance of 35.2 gives 37.
    // The empty text has advance 0 and so gives 1.
    EXPECT_DOUBLE_EQ(word, std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Allow"))) + 1);
    EXPECT_FALSE(std::isinf(singleLineWidth(QStringLiteral("a\tb"), font))) << "a tab is no line break";
}

// The columns of `image` in row band [top, bottom) that hold any ink other
// than `background`.
std::vector<bool> inkColumns(const QImage &image, int top, int bottom, const QColor &background)
{
    // One flag per pixel column, counted in device pixels. The row band is not clamped, so the
    // caller must keep it inside the image.
    std::vector<bool> ink(size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom; ++y) {
            // The three channel differences are summed, which lets faint antialiasing pass as
            // background: on white, a grey of 235 differs by 60 and is no ink, while 234 differs
            // by 63 and is.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 60)
                ink[size_t(x)] = true;
        }
    return ink;
}

TEST(CardViewsTest, TheGlyphKeepsAFivePointGapAtEveryBodySize)
{
    for (double body : {12.0, 20.0}) {
        // Titles are set 2 points above the body text, so these sizes are 14 and 22.
        const double size = body + 2;
        EXPECT_GE(glyphGapWidth(size), 5.0) << body;
        const testing::TitleOnWhite drawn(Qt::black, size, QStringLiteral("Hello"), 400);
        CardTitleView *title = drawn.title;
        const QImage &image = drawn.image;
        // The title was laid out 400 points wide, but the grab may hold more pixels than that on a
        // dense screen. Every position in points below is multiplied by this.
        const double scale = image.width() / 400.0;
        const std::vector<bool> ink = inkColumns(image, 0, image.height(), Qt::white);
        // The glyph's ink ends inside its box; the text's starts at the indent.
        int glyphEnd = -1, textStart = -1;
        // The glyph's box is the text size plus 1.5 wide. At size 14 and scale 1 the columns 0 to
        // 15 belong to the glyph, and the search for text starts at column 16.
        for (int x = 0; x < int(ink.size()); ++x)
            if (ink[size_t(x)] && x < (size + 1.5) * scale) glyphEnd = x;
        for (int x = int((size + 1.5) * scale) + 1; x < int(ink.size()); ++x)
            if (ink[size_t(x)]) {
                textStart = x;
                break;
            }
        // Both ends start at -1, so a glyph or text that was not drawn stops the test here instead
        // of giving a meaningless gap.
        ASSERT_GE(glyphEnd, 0) << body;
        ASSERT_GT(textStart, glyphEnd) << body;
        // Both ends are inked columns, hence the extra -1: a glyph ending at 14 and text starting
        // at 20 leave columns 15 to 19, a gap of 5. One point of tolerance is allowed for where
        // the ink falls within its box.
        EXPECT_GE((textStart - glyphEnd - 1) / scale, 5.0 - 1.0) << "a gap of 5 points at body size " << body;
        EXPECT_NEAR(title->firstLineIndent(), size + 1.5 + glyphGapWidth(size), 0.01);
    }
}

// The prompt cards' glyph: the accent moved 12 % toward the text colour in
// the perceptual space, at 0.92; on screen it reads as the accent.
TEST(CardViewsTest, ThePromptGlyphIsTheAccentALittleTowardTheText)
{
    // Sum of the channel differences, from 0 for equal colours to 765 between black and white.
    // Alpha plays no part in it.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (bool dark : {false, true}) {
        const QColor accent = EditorPalette::accentColor(dark), label = EditorPalette::resolvedLabelColor(dark);
        const QColor tint = cardGlyphTint(dark);
        EXPECT_NEAR(tint.alphaF(), 0.92, 0.01);
        QColor opaque = tint;
        opaque.setAlphaF(1);
        EXPECT_LT(distance(opaque, accent), distance(opaque, label)) << "nearer the accent than the text, dark " << dark;
        EXPECT_GT(distance(opaque, accent), 0) << "but moved toward the text";
        // The ends of the mix must give back the two colours themselves, so a detour through
        // another colour space may not shift them. rgb() leaves the alpha out of the comparison.
        EXPECT_EQ(EditorPalette::mixPerceptually(accent, label, 0).rgb(), accent.rgb());
        EXPECT_EQ(EditorPalette::mixPerceptually(accent, label, 1).rgb(), label.rgb());
    }
    // Drawn in a title, the glyph's ink is the accent's hue.
    const testing::TitleOnWhite drawn(cardGlyphTint(false), 14, QStringLiteral("Allow Bash?"), 300);
    const QImage &image = drawn.image;
    const double scale = image.width() / 300.0;
    const QColor accent = EditorPalette::accentColor(false);
    int accentInk = 0;
    // The title is 14 points, so 15.5 is the right edge of the glyph's box and the words beyond it
    // are not counted.
    for (int x = 0; x < int(15.5 * scale); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The saturation test comes first because white and grey have no hue. The value limit
            // then drops dark pixels: an accent of value 240 needs at least 181 here.
            if (c.saturation() > 100 && c.value() > accent.value() * 3 / 4 && std::abs(c.hue() - accent.hue()) < 20) ++accentInk;
        }
    EXPECT_GT(accentInk, 10) << "the glyph is drawn in the accent";
}

TEST(CardViewsTest, InlineActionAndCappedScrollWithRealWidgets)
{
    QWidget container;
    container.setAttribute(Qt::WA_DontShowOnScreen);
    // The first widget added is the body and the second is the action. With a body line of 200,
    // spacing 12 and an action of 80, the two need 292 points to share a line. The fixed sizes
    // below keep the expected numbers independent of the font.
    auto *layout = new CardInlineActionLayout(200, 12, 8, &container);
    auto *body = new QLabel(QStringLiteral("body"));
    body->setFixedHeight(16);
    auto *action = new QWidget;
    action->setFixedSize(80, 20);
    layout->addWidget(body);
    layout->addWidget(action);
    container.resize(300, layout->heightForWidth(300));
    container.show();
    QApplication::processEvents();
    EXPECT_TRUE(layout->sharesLine());
    // QRect::right() is the last column inside the rectangle, so an edge at 300 reads 299. The
    // bottom edge below is compared with height - 1 for the same reason.
    EXPECT_EQ(action->geometry().right(), 299) << "the action ends at the trailing edge";
    EXPECT_EQ(body->geometry().left(), 0);
    // Both centred on the line's middle, inside the container.
    EXPECT_EQ(action->geometry().top(), 0) << "the action fills the line's height";
    // The line is as high as the action, 20, and the body 16, which leaves (20 - 16) / 2 = 2 above
    // it.
    EXPECT_EQ(body->geometry().top(), 2) << "the body centred on the line";
    EXPECT_EQ(body->width(), 300 - 12 - 80);
    EXPECT_EQ(layout->heightForWidth(300), 20);
    EXPECT_EQ(layout->heightForWidth(280), 20 + 8 + 16);
    // 280 is less than the 292 needed, so the action moves to its own row and the height becomes
    // 20 + 8 + 16 = 44. The events must be handled before the geometry is read, as the layout
    // places its items during the resize.
    container.resize(280, layout->heightForWidth(280));
    QApplication::processEvents();
    EXPECT_FALSE(layout->sharesLine());
    EXPECT_EQ(action->geometry().bottom(), container.height() - 1) << "below, at the bottom-trailing corner";
    EXPECT_EQ(action->size(), QSize(80, 20)) << "the action keeps its ideal size";

    // A third item: nothing takes room.
    layout->addWidget(new QWidget);
    EXPECT_EQ(layout->heightForWidth(300), 0);

    for (const auto &[contentHeight, expected] : {std::pair{80, 80}, std::pair{500, 200}}) {
        auto *content = new QWidget;
        content->setFixedHeight(contentHeight);
        CappedScroll scroll(content, 200);
        scroll.setAttribute(Qt::WA_DontShowOnScreen);
        EXPECT_EQ(scroll.heightForWidth(300), expected) << contentHeight;
        scroll.resize(300, scroll.heightForWidth(300));
        scroll.show();
        QApplication::processEvents();
        // The scroll bar's maximum is the distance that can be scrolled, so it is 0 when the
        // content fits. Both sides are yes-or-no values: content of 80 must not scroll and content
        // of 500 must.
        EXPECT_EQ(scroll.verticalScrollBar()->maximum() > 0, contentHeight > 200) << contentHeight;
        // The cap can change after the card is shown, and the next height asked for must already
        // follow it.
        scroll.setMaxHeight(-10);
        EXPECT_EQ(scroll.heightForWidth(300), 0) << "a negative cap";
    }
}

// The colour most of the frame's chrome shows, in its middle.
QColor middleOf(const QImage &image, const QRectF &rect, double scale)
{
    // The rectangle is in points and the image in pixels, so the centre is scaled before it is
    // used as an index.
    return image.pixelColor(int(rect.center().x() * scale), int(rect.center().y() * scale));
}

TEST(CardViewsTest, OutlineAndShadowShowOnlyInAKeyWindowAndTheSurfaceIsTinted)
{
    for (bool dark : {false, true}) {
        QWidget top;
        top.resize(320, 120);
        QPalette colours = top.palette();
        colours.setColor(QPalette::Window, EditorPalette::background(dark));
        top.setPalette(colours);
        top.setAutoFillBackground(true);
        auto *frame = new CardFrame(false, dark, &top);
        auto *content = new QWidget;
        // The content is a bare widget with nothing drawn in it, so the middle of the chrome shows
        // the surface colour itself.
        content->setFixedHeight(40);
        frame->setContent(content);
        frame->setGeometry(0, 0, 320, frame->heightForWidth(320));
        top.show();
        top.activateWindow();
        // The outline and shadow depend on the window being active, so the first picture must wait
        // for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
        QImage key = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double scale = key.width() / 320.0;
        const QRectF chrome = frame->chromeRect();

        // The surface: the canvas under the scheme's tint.
        const QColor expected = cardSurfaceColor(dark);
        const QColor surface = middleOf(key, chrome, scale);
        EXPECT_NEAR(surface.red(), expected.red(), 2) << dark;
        EXPECT_NEAR(surface.green(), expected.green(), 2) << dark;
        EXPECT_NEAR(surface.blue(), expected.blue(), 2) << dark;
        const QColor canvas = EditorPalette::background(dark);
        if (!dark) {
            EXPECT_GE(surface.lightness(), canvas.lightness()) << "lighter than the canvas";
        }
        // The tint over the canvas at its opacity: 50 % white, or 5 % of the
        // text colour, which leaves a dark card nearly the canvas.
        const QColor tint = dark ? EditorPalette::resolvedLabelColor(true) : QColor(Qt::white);
        const double share = dark ? 0.05 : 0.5;
        // Plain alpha blending of one channel, rounded. In the dark scheme a text channel of 230
        // over a canvas of 30 gives 11.5 + 28.5 = 40; in the light one, white over 240 gives 127.5
        // + 120, which rounds to 248.
        const auto over = [&](int t, int c) { return int(std::lround(share * t + (1 - share) * c)); };
        EXPECT_NEAR(expected.red(), over(tint.red(), canvas.red()), 1) << dark;
        EXPECT_NEAR(expected.green(), over(tint.green(), canvas.green()), 1) << dark;
        EXPECT_NEAR(expected.blue(), over(tint.blue(), canvas.blue()), 1) << dark;
        if (dark) {
            EXPECT_LT(surface.lightness() - canvas.lightness(), 20) << "a dark card is a shade lighter than the canvas, not a light box";
            EXPECT_GT(surface.lightness(), canvas.lightness());
        }

        // Another window becomes key.
        QWidget other;
        ASSERT_TRUE(testing::anotherWindowTakesTheKey(other, top));
        const QImage inactive = top.grab().toImage().convertToFormat(QImage::Format_RGB32);

        // The outline runs along the chrome's top edge; the shadow lies under
        // its bottom edge.
        const int edgeX = int(chrome.center().x() * scale);
        const int topEdge = int(std::floor(chrome.top() * scale));
        // Rounded up and moved one pixel further, to land clearly outside the chrome: a bottom
        // edge at 50 points and scale 2 is read at row 101.
        const int below = int(std::ceil(chrome.bottom() * scale)) + 1;
        EXPECT_NE(key.pixelColor(edgeX, topEdge), inactive.pixelColor(edgeX, topEdge)) << "the outline goes with the key state";
        // Without an outline the edge row has the same colour as the surface 3 points further in.
        EXPECT_EQ(inactive.pixelColor(edgeX, topEdge), inactive.pixelColor(edgeX, topEdge + int(3 * scale)))
            << "no outline in an inactive window";
        EXPECT_LT(key.pixelColor(edgeX, below).lightness(), inactive.pixelColor(edgeX, below).lightness()) << "a shadow only when key";
        EXPECT_EQ(inactive.pixelColor(edgeX, below), canvas) << "flat on the band when inactive";
    }
}

TEST(CardViewsTest, TheClickShieldTakesPressesOnlyInAnInactiveWindow)
{
    QWidget top;
    top.resize(200, 80);
    auto *frame = new CardFrame(false, false, &top);
    auto *button = new QPushButton(QStringLiteral("Allow"));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    frame->setContent(button);
    frame->setGeometry(0, 0, 200, 80);
    top.show();
    top.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    // Taken after the window is shown, when the button has its final place, and in the window's
    // coordinates because the lookup starts from there.
    const QPoint at = button->mapTo(&top, button->rect().center());
    // A press goes to the widget the window finds at the point.
    const auto clickAt = [&] {
        // Looked up anew for each click, since the answer changes with the key state: the button
        // or the shield. Sending the click to the button directly would bypass the shield. A
        // failed ASSERT in here leaves the lambda and not the test.
        QWidget *hit = top.childAt(at);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&top, at));
    };
    clickAt();
    EXPECT_EQ(clicks, 1) << "in the key window the click reaches the card";

    QWidget other;
    ASSERT_TRUE(testing::anotherWindowTakesTheKey(other, top));
    EXPECT_EQ(top.childAt(at), frame->shield()) << "the shield lies over the card";
    clickAt();
    EXPECT_EQ(clicks, 1) << "the first click into an inactive window presses nothing";
    EXPECT_EQ(frame->shield()->takenPresses(), 1);
    // Activation comes from the window system some time after the press, so the test waits for it.
    // A click sent earlier could still meet the shield.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return top.isActiveWindow(); })) << "it activated the window";
    clickAt();
    EXPECT_EQ(clicks, 2) << "then clicks reach the card";
}

TEST(CardViewsTest, StepPillAndIconButton)
{
    int stepped = 0;
    // The current step counts from 0 and is shown from 1, so step 1 of 3 reads "2/3". The callback
    // gets a distance, not a step number.
    CardStepPill pill(1, 3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, [&](int offset) { stepped += offset; });
    EXPECT_EQ(pill.text().toStdString(), "2/3");
    EXPECT_EQ(pill.toolTip().toStdString(), "Show the next one");
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(stepped, 1);
    // Without a callback the pill is a mere label: no tooltip, no menu, and a click that must do
    // nothing rather than call the empty function.
    CardStepPill label(0, 2, {}, nullptr);
    EXPECT_TRUE(label.toolTip().isEmpty());
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(label.openMenu(QPoint(0, 0)), nullptr) << "a label has no menu";

    // A secondary click pops the menu of steps up without holding the event
    // loop; choosing a step jumps by its distance from the current one.
    pill.show();
    QContextMenuEvent secondary(QContextMenuEvent::Mouse, QPoint(2, 2), pill.mapToGlobal(QPoint(2, 2)));
    // sendEvent returns after the handler has run, so a menu that ran its own event loop would
    // hold the test here.
    QApplication::sendEvent(&pill, &secondary);
    QMenu *menu = pill.findChild<QMenu *>();
    ASSERT_TRUE(menu) << "the menu is open after the event returned";
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    stepped = 0;
    // The first entry is step 0 and the current one is step 1, so the callback gets 0 - 1 = -1.
    menu->actions()[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(stepped, -1);
    menu->close();
    QApplication::processEvents();
    // QPointer turns null if the menu is deleted, so the check below cannot touch a menu that is
    // gone.
    QPointer<QMenu> second = pill.openMenu(QPoint(0, 0));
    ASSERT_TRUE(second);
    second->actions()[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(stepped, -1) << "the current step moves by 0";

    int folds = 0;
    CardChromeButtons alone(QStringLiteral("chevron.down"), QStringLiteral("Fold"), [&] { ++folds; }, QStringLiteral("Dismiss"), nullptr,
                            false, 9, false);
    EXPECT_EQ(alone.dismissButton(), nullptr) << "no dismiss action, no dismiss button";
    QTest::mouseClick(alone.foldButton(), Qt::LeftButton);
    EXPECT_EQ(folds, 1);
    EXPECT_EQ(alone.foldButton()->size(), QSize(20, 20));
    CardChromeButtons out(QStringLiteral("chevron.up"), QString(), [] {}, QStringLiteral("Dismiss"), [] {}, false, 7, false);
    ASSERT_TRUE(out.dismissButton());
    // The shift is the margin less 9, and a negative one moves outward: 7 - 9 = -2.
    EXPECT_EQ(out.trailingShift(), -2) << "a margin of 7 moves the pair 2 points out";
    EXPECT_EQ(alone.trailingShift(), 0) << "a margin of 9 sits flush";

    // The rounded square is the hit shape: its cut corner takes no click.
    int taps = 0;
    CardIconButton corner(QStringLiteral("xmark"), QStringLiteral("Dismiss"), [&] { ++taps; });
    corner.show();
    QTest::mouseClick(&corner, Qt::LeftButton, {}, QPoint(1, 0)); // (a null point would mean the centre)
    EXPECT_EQ(taps, 0) << "the corner outside the rounded square";
    // This point lies well inside the rounded square, which shows that the button does react and
    // that the zero above came from the shape.
    QTest::mouseClick(&corner, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

// How many pixels of an image differ clearly from its first pixel.
int inkedPixels(const QImage &image)
{
    // This format does not multiply the colours by alpha, so grey and alpha can be compared
    // separately.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    // The first pixel serves as the background, so the picture's corner must be free of ink.
    const QRgb background = rgb.pixel(0, 0);
    int inked = 0;
    // Either difference counts. A black symbol on a transparent ground has the same grey as the
    // ground and shows only in its alpha, while a grab of an opaque widget shows only in its grey.
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (std::abs(qAlpha(rgb.pixel(x, y)) - qAlpha(background)) > 60 || std::abs(qGray(rgb.pixel(x, y)) - qGray(background)) > 60)
                ++inked;
    return inked;
}

TEST(CardViewsTest, EverySymbolTheCardsNameIsDrawn)
{
    // Every mark the cards, the transcript's rows and the chat's menus draw
    // comes from the one symbol set, fitted to its box.
    const auto picture = [](const char *name) {
        return symbolImage(name, QSizeF(16, 16), QRectF(0, 0, 16, 16), 1.6, Qt::black, 1.0).toImage();
    };
    std::set<QByteArray> seen;
    for (const char *name : {"hand.raised", "pencil", "list.clipboard", "wand.and.stars", "bolt.fill", "clock.arrow.circlepath",
                             "checkmark.circle.fill", "chevron.up", "chevron.down", "chevron.right", "xmark", "square.and.pencil",
                             "plus.rectangle.on.rectangle", "arrow.up.right.square", "hand.raised.circle", "questionmark.circle",
                             "list.bullet.circle", "lightbulb.circle", "person.crop.circle", "arrow.down.circle",
                             "exclamationmark.triangle.fill", "circle", "circle.inset.filled", "largecircle.fill.circle", "square",
                             "checkmark.square.fill", "checkmark"}) {
        const QImage icon = picture(name);
        // An unknown name gives a null image, as the last line of the test confirms, so a misspelt
        // symbol stops here with its name.
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_GT(inkedPixels(icon), 12) << name;
        // One common format makes the raw bytes comparable between symbols. At 4 bytes a pixel the
        // rows have no padding, so the bytes hold pixels and nothing else.
        const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
        // insert reports false when the same bytes are already in the set, which catches two names
        // that lead to the same drawing.
        EXPECT_TRUE(seen.insert(QByteArray(reinterpret_cast<const char *>(argb.constBits()), argb.sizeInBytes())).second)
            << name << " is a picture of its own";
    }
    EXPECT_TRUE(picture("no.such.symbol").isNull());
}

TEST(CardViewsTest, TheMinimizedBarExpandsOnAnyClickAndTheCardClaimsItsEmptyParts)
{
    QWidget top;
    top.resize(360, 60);
    int expands = 0;
    int dismissals = 0;
    auto *label = new QLabel(QStringLiteral("Which colour?"));
    auto *bar = new MinimizedCardBar(label, nullptr, [&] { ++expands; }, false, &top);
    bar->setGeometry(0, 0, 360, bar->sizeHint().height());
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    ASSERT_TRUE(bar->buttons());
    EXPECT_EQ(bar->buttons()->dismissButton(), nullptr) << "no dismiss action, no dismiss button";
    EXPECT_EQ(bar->buttons()->foldButton()->symbol().toStdString(), "chevron.up");
    EXPECT_EQ(bar->buttons()->foldButton()->toolTip().toStdString(), "Expand");
    EXPECT_EQ(bar->buttons()->trailingShift(), -2);
    // The empty space between the label and the buttons.
    const QPoint gap(label->geometry().right() + 6, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, gap);
    EXPECT_EQ(expands, 1) << "a click on the bar's empty space expands";
    QTest::mouseClick(bar->buttons()->foldButton(), Qt::LeftButton);
    EXPECT_EQ(expands, 2) << "as the button does";

    // The dismiss callback comes before the expand callback. The count of 2 from the first bar
    // carries on, so an expand caused by the dismiss button would show as 3.
    MinimizedCardBar both(new QLabel(QStringLiteral("x")), [&] { ++dismissals; }, [&] { ++expands; }, true);
    ASSERT_TRUE(both.buttons()->dismissButton());
    EXPECT_EQ(both.buttons()->dismissButton()->toolTip().toStdString(), "Dismiss");
    QTest::mouseClick(both.buttons()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(expands, 2) << "the dismiss button does not expand";

    // A press on a card's empty part goes no further than the card.
    struct Behind : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent *event) override
        {
            // Qt passes a press that a child ignores on to its parent, so this counts the presses
            // the card lets through.
            ++presses;
            event->accept();
        }
    } behind;
    behind.resize(200, 100);
    auto *frame = new CardFrame(false, false, &behind);
    auto *content = new QWidget;
    content->setFixedHeight(40);
    frame->setContent(content);
    frame->setGeometry(0, 0, 200, 100);
    behind.show();
    behind.activateWindow();
    // The window must be active first: in an inactive one the shield would take the press, and the
    // count of 0 would say nothing about the card itself.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&behind));
    QWidget *hit = behind.childAt(QPoint(100, 30));
    ASSERT_TRUE(hit);
    // Sent to the widget found at the point, in that widget's coordinates, so that it travels up
    // through the parents as a real press does.
    QTest::mousePress(hit, Qt::LeftButton, {}, hit->mapFrom(&behind, QPoint(100, 30)));
    QTest::mouseRelease(hit, Qt::LeftButton, {}, hit->mapFrom(&behind, QPoint(100, 30)));
    EXPECT_EQ(behind.presses, 0) << "the card claims the click";
}

TEST(CardViewsTest, TheRestoredNoteSetsItsSymbolOnePointSmallerThanItsText)
{
    RestoredCardNote note(15, false);
    EXPECT_EQ(note.text()->text().toStdString(), "Continued from an earlier session \u2014 your answer is sent on as a new message.");
    EXPECT_DOUBLE_EQ(textSize(note.text()->font()), 15) << "in text points, as the transcript sets its prose";
    EXPECT_DOUBLE_EQ(note.symbolSize(), 14);
    // At 220 points the sentence is too long for one line, which the height check at the end
    // relies on.
    note.resize(220, note.heightForWidth(220));
    note.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    QWidget *symbol = note.findChild<QWidget *>(QStringLiteral("restoredNoteSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_LT(symbol->geometry().right(), note.text()->geometry().left()) << "the symbol leads the text";
    // right() is the last column inside the symbol, hence the -1: a symbol ending at column 14 and
    // text starting at 20 are 5 points apart.
    EXPECT_EQ(note.text()->geometry().left() - symbol->geometry().right() - 1, 5) << "5 points apart";
    EXPECT_GT(inkedPixels(symbol->grab().toImage()), 8) << "the symbol is drawn";
    // Half a line of slack separates one line from two: with a spacing of 20 the text must be over
    // 30 high.
    EXPECT_GT(note.text()->height(), int(QFontMetricsF(note.text()->font()).lineSpacing() * 1.5)) << "the text wraps within the width";
}

TEST(CardViewsTest, TheUpdateRowKeepsItsHeightThroughItsThreePhases)
{
    int updates = 0;
    // An empty status marks the ready phase, the one with a usable button. The two others name the
    // symbol expected beside their text.
    struct Phase {
        bool updating;
        std::optional<QString> done;
        const char *status;
        const char *symbol;
    } phases[] = {
        {false, std::nullopt, "", nullptr},
        {true, std::nullopt, "Updating\u2026", "updateSpinner"},
        {false, QStringLiteral("Claude Code updated"), "Claude Code updated", "updateDoneSymbol"},
    };
    // No height has been recorded yet. The first phase sets it and the later ones must match, so
    // the row does not jump when the button gives way to the status.
    int height = -1;
    for (const Phase &phase : phases) {
        CardUpdateRow row(QStringLiteral("Update Claude Code"), QStringLiteral("Runs `claude update`."), phase.updating, phase.done,
                          [&] { ++updates; }, 14);
        row.resize(400, row.sizeHint().height());
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        const bool ready = !phase.status[0];
        EXPECT_EQ(row.button()->isVisible(), ready) << phase.status;
        EXPECT_EQ(row.button()->isEnabled(), ready) << phase.status;
        EXPECT_EQ(row.button()->toolTip().toStdString(), "Runs `claude update`.");
        EXPECT_EQ(row.status()->text().toStdString(), phase.status);
        if (phase.symbol) {
            ASSERT_TRUE(row.statusSymbol()) << phase.status;
            EXPECT_EQ(row.statusSymbol()->objectName().toStdString(), phase.symbol);
            EXPECT_TRUE(row.statusSymbol()->isVisible());
        }
        if (height < 0) height = row.sizeHint().height();
        EXPECT_EQ(row.sizeHint().height(), height) << "the hidden button keeps its room: " << phase.status;
        // Clicked in every phase, also while the button is hidden and disabled. The total of 1
        // after the loop shows that those clicks were ignored.
        QTest::mouseClick(row.button(), Qt::LeftButton);
        if (phase.done) {
            // The check is green.
            const QImage check = row.statusSymbol()->grab().toImage();
            // Read slightly left of and below the middle, where the pixel must be green: in a grab
            // of 16 by 16 that is (6, 10).
            const QColor middle = check.pixelColor(check.width() / 2 - 2, check.height() / 2 + 2);
            EXPECT_GT(middle.green(), middle.red()) << "green: " << middle.name().toStdString();
            row.fadeInStatus();
            // The effect sits on the symbol's parent, so everything in the done label fades
            // together and not the symbol alone.
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row.statusSymbol()->parentWidget()->graphicsEffect());
            ASSERT_TRUE(effect) << "the done label fades in";
            // Read before any events are handled, while the fade is still near its start.
            EXPECT_LT(effect->opacity(), 0.5);
            // The effect is removed when the fade ends, so its absence is the sign that the label
            // is fully shown.
            ASSERT_TRUE(tamb::testing::runUntil([&] { return !row.statusSymbol()->parentWidget()->graphicsEffect(); }))
                << "and ends fully shown";
        }
    }
    EXPECT_EQ(updates, 1) << "only the ready button updates";
}

// A paste from a clipboard that holds nothing at all (nothing copied yet,
// or the program that copied has quit) leaves the answer as typed;
// something copied is pasted as plain text.
TEST(CardViewsTest, TheTextFieldTakesAPasteFromAClipboardThatHoldsNothingOrText)
{
    QWidget window;
    // The window is the field's parent and deletes it, so the field needs no clean-up of its own.
    auto *field = new CardTextField(1, &window);
    tamb::testing::showFieldAlone(window, *field, 40);
    tamb::testing::checkPasteOfNothingThenText(field, QStringLiteral("yes"), QStringLiteral(", do"));
}

} // namespace
} // namespace tamb
