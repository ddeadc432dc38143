// Code in the transcript offscreen: plates, wrapping and sideways scroll,
// colours, fallback glyphs and the washes of edits.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"
#include "foundation/testing/PixelsNear.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Every code plate keeps its room as its block asks: a fence 8 points
// beside its lines and 6 above and below them, lines touching; a tool's
// output the same plate, its lines a point apart; a read's rows a point
// apart, but not the wrapped lines of one row. The row is as tall as
// that, and its live cell too.
TEST_F(TranscriptViewTest, CodePlatesKeepTheirPaddingAndLineSpacing)
{
    chat->setMessages({chatMessage(Role::Assistant,
                                   {ContentBlock::text("Here:\n\n```python\nalpha = 1\nbeta = 2\ngamma = 3\n```"),
                                    ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                    ContentBlock::toolResult("1", "one\ntwo\nthree", false), ContentBlock::text("Then:"),
                                    ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/tmp/b.py"})")),
                                    ContentBlock::toolResult("2", "     1\tx = 1\n     2\ty = 2\n     3\tz = 3", false)})});
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const double spacing = QFontMetricsF(monospacedSystemFont(canvas->codeSize())).lineSpacing();
    struct Case {
        const char *name;
        QString first;
        double lineGap;
        double rowGap;
    };
    const std::vector<Case> cases{{"a fence", QStringLiteral("alpha = 1"), 0, 0}, {"a tool's output", QStringLiteral("three"), 1, 0},
                                  {"a read", QStringLiteral("x = 1"), 0, 1}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CanvasRow *found = nullptr;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.contains(test.first)) found = &row;
        ASSERT_TRUE(found) << ::testing::PrintToString(rowsOf(*canvas));
        const auto &code = std::get<CanvasRow::Code>(found->kind);
        EXPECT_EQ(code.sidePadding, 8);
        EXPECT_EQ(code.endPadding, 6);
        EXPECT_EQ(code.lineGap, test.lineGap);
        EXPECT_EQ(code.rowGap, test.rowGap);
        const double lines = double(code.text.count(QLatin1Char('\n')) + 1);
        EXPECT_GE(lines, 3);
        // No gap after the last line.
        EXPECT_DOUBLE_EQ(found->height - code.gap, std::ceil(lines * spacing + (lines - 1) * (test.lineGap + test.rowGap)) + 12);
        EXPECT_DOUBLE_EQ(canvas->measuredHeight(found->key, found->kind, canvas->columnWidth()), found->height);
        // The second line starts a line and its gap under the first.
        const auto rects = canvas->codeTextRangeRects(found->key, code, int(code.text.indexOf(QLatin1Char('\n'))) + 1,
                                                      int(code.text.indexOf(QLatin1Char('\n'))) + 2);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_DOUBLE_EQ(rects.front().top(), spacing + test.lineGap + test.rowGap);
        // Wrapped, a row too long for the plate goes on over lines of its
        // own: a tool's output keeps its gap between them, a read's rows
        // keep theirs only where a row ends.
        CanvasRow::Code wrapped = code;
        wrapped.scrolls = false;
        QString words;
        for (int i = 0; i < 80; ++i) words += QStringLiteral("word%1 ").arg(i);
        wrapped.text = words.trimmed() + QStringLiteral("\nlast");
        const std::string probe = found->key + ".wrapped";
        const auto wordRects = canvas->codeTextRangeRects(probe, wrapped, 0, int(words.trimmed().size()));
        ASSERT_GE(wordRects.size(), 3u) << "the row wraps";
        EXPECT_DOUBLE_EQ(wordRects[1].top(), spacing + test.lineGap) << "the row's own next line";
        const int lastAt = int(wrapped.text.indexOf(QStringLiteral("last")));
        const auto lastRects = canvas->codeTextRangeRects(probe, wrapped, lastAt, lastAt + 1);
        ASSERT_EQ(lastRects.size(), 1u);
        EXPECT_DOUBLE_EQ(lastRects.front().top(), double(wordRects.size()) * (spacing + test.lineGap) + test.rowGap) << "the next row";
    }
}

TEST_F(TranscriptViewTest, UnwrappedCodeScrollsSidewaysUnderASidewaysSwipeOnly)
{
    std::string prose;
    for (int i = 0; i < 60; ++i) prose += "Line " + std::to_string(i) + " of the reply.\n\n";
    const std::string longLine = "x = [" + std::string(400, '1') + "]";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(prose + "Here:\n\n```python\n" + longLine + "\nshort\n```")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto codeRow = [&]() -> size_t {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind("code x = [", 0) == 0 || rows[i].rfind("wrapped x = [", 0) == 0) return i;
        ADD_FAILURE() << ::testing::PrintToString(rows);
        return 0;
    };
    ASSERT_EQ(rowsOf(*canvas)[codeRow()].rfind("code x = [", 0), 0u);
    const std::string key = canvas->feed()[codeRow()].key;
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        // Over the code row, wherever the transcript has scrolled it.
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position);
        const QPointF onCode(200, position->first + position->second / 2);
        QWheelEvent event(onCode, canvas->mapToGlobal(onCode), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(canvas, &event);
    };
    // A mouse wheel's sideways click scrolls the code; a downward one the transcript.
    wheel(QPoint(-30, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30);
    const int before = view->verticalScrollBar()->value();
    wheel(QPoint(-4, 40), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30) << "a mostly vertical click leaves the code";
    EXPECT_LT(view->verticalScrollBar()->value(), before) << "and scrolls the transcript";
    // A trackpad gesture: undecided for its first 2 points, then sideways for good.
    wheel(QPoint(-1, 0), Qt::ScrollBegin);
    wheel(QPoint(-1, 0), Qt::ScrollUpdate);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30) << "held back";
    wheel(QPoint(-2, 0), Qt::ScrollUpdate);
    EXPECT_EQ(canvas->codeScrollOffset(key), 34) << "the held events delivered";
    const int during = view->verticalScrollBar()->value();
    wheel(QPoint(-2, 20), Qt::ScrollUpdate);
    EXPECT_EQ(view->verticalScrollBar()->value(), during) << "a locked sideways gesture never scrolls the transcript";
    wheel(QPoint(0, 0), Qt::ScrollEnd);
    // Never past either end of the line.
    wheel(QPoint(100000, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 0);
    wheel(QPoint(-100000, 0), Qt::NoScrollPhase);
    const double end = canvas->codeScrollOffset(key);
    EXPECT_GT(end, 1000);
    wheel(QPoint(-50, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), end);
    // The transcript keeps where the code was left across a new column
    // width (its lines never wrap, so the offset still names the same place).
    view->resize(700, 600);
    view->reloadNow();
    EXPECT_EQ(canvas->codeScrollOffset(key), end);
    ASSERT_TRUE(view->codeScrollOffsets().count(key));
    // Wrapped code does not scroll sideways.
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), 1), true);
    view->reloadNow();
    EXPECT_EQ(rowsOf(*canvas)[codeRow()].rfind("wrapped ", 0), 0u);
}

// Wrapped code is drawn as the code it is: in its syntax colours, line by
// line as the layout broke it, as tall as those lines, in both appearances.
TEST_F(TranscriptViewTest, WrappedCodeKeepsItsColours)
{
    const std::string longLine = "value = compute('" + std::string(240, 'a') + "')";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\ndef f():\n    return " + longLine + "\n```")})});
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), 1), true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        std::string key;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && !code->scrolls) key = row.key;
        ASSERT_FALSE(key.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        ASSERT_TRUE(testing::runUntil([&] {
            CodeColouring::shared().waitForIdle();
            QApplication::processEvents();
            const auto *code = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(key)].kind);
            return code && code->colours && code->colours->current();
        }));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(key)];
        const auto &code = std::get<CanvasRow::Code>(row.kind);
        // The long line wraps: more lines than the code's two, each a line's spacing tall.
        const double spacing = QFontMetricsF(monospacedSystemFont(canvas->codeSize())).lineSpacing();
        const double lines = (row.height - code.gap - 2 * code.endPadding) / spacing;
        EXPECT_GT(lines, 2.5);
        EXPECT_NEAR(lines, std::round(lines), 1.0 / spacing) << "whole lines";
        const auto position = canvas->rowPosition(key);
        const QImage image = canvas->grab(QRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second)))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.hsvSaturation() > 90 && pixel.value() > 60) ++coloured;
            }
        EXPECT_GT(coloured, 30) << "the keywords and the string in their colours";
    }
}

// Code not coloured (a fence without a language) keeps a glyph the code
// font lacks to the grid, as coloured code does: the characters after it
// stand where they will when colours land.
TEST_F(TranscriptViewTest, PlainCodeKeepsAFallbackGlyphToTheGrid)
{
    const QString line = QStringLiteral("x\U0001F970\U0001F970\U0001F970yz");
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\n" + line.toStdString() + "\n```")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const CanvasRow *found = nullptr;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) found = &row;
    ASSERT_TRUE(found);
    const auto &code = std::get<CanvasRow::Code>(found->kind);
    ASSERT_FALSE(code.colours) << "a fence without a language is never coloured";
    const auto position = canvas->rowPosition(found->key);
    const QRect rect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second));
    const QImage drawn = canvas->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32);
    // The same row with its text drawn as the grid keeps it, over the bare plate.
    QImage expected = drawn.copy();
    const QRect text(int(code.indent + 4), int(code.gap + 3), int(rect.width() - code.indent - 8), int(position->second - code.gap - 6));
    const QColor plate = drawn.pixelColor(text.left(), text.center().y());
    {
        QPainter painter(&expected);
        painter.fillRect(text, plate);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = monospacedSystemFont(canvas->codeSize());
        const QFontMetricsF metrics(font);
        paintColouredCodeLines(painter, snippetPlainText(code.text, false, canvas->codeSize()), font,
                               CodeLineGrid{.starts = {0}, .lineHeight = metrics.lineSpacing(), .ascent = metrics.ascent()}, QPointF(code.indent + 8, code.gap + 6),
                               QRectF(expected.rect()), 0, 0, false);
    }
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90) ++differing;
        }
    EXPECT_LE(differing, 6);
}

// A fence still streaming scrolls sideways, or wraps, as the reader chose
// for that block: the choice it keeps once the fence closes.
TEST_F(TranscriptViewTest, AStreamingFenceKeepsItsBlocksWrapChoice)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Intro:\n\n```\nlet value = 1\n")}, true)});
    auto view = show();
    const auto codeRow = [&]() -> std::optional<size_t> {
        const Rows rows = rowsOf(*view->canvas());
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find("let value = 1") != std::string::npos) return i;
        return std::nullopt;
    };
    ASSERT_TRUE(codeRow()) << ::testing::PrintToString(rowsOf(*view->canvas()));
    EXPECT_EQ(rowsOf(*view->canvas())[*codeRow()].rfind("code ", 0), 0u) << "scrolls sideways at first";
    const auto parsed = parseBlockRowKey(view->canvas()->feed()[*codeRow()].key);
    ASSERT_TRUE(parsed);
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), parsed->index), true);
    view->reloadNow();
    ASSERT_TRUE(codeRow());
    EXPECT_EQ(rowsOf(*view->canvas())[*codeRow()].rfind("wrapped ", 0), 0u) << ::testing::PrintToString(rowsOf(*view->canvas()));
}

// An edit's diff wider than its card is made live like code: the bands
// behind its added and removed lines span the box under the scrolled text,
// where the canvas drew them.
// The row of an edit's diff that holds `marker`, its card opened when it
// shows closed, once its colours have landed; empty when there is none.
std::string openedDiffRow(TranscriptView &view, const QString &marker)
{
    TranscriptCanvasView *canvas = view.canvas();
    const auto diffRow = [&]() -> std::string {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.contains(marker)) return row.key;
        return {};
    };
    if (diffRow().empty())
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Header>(row.kind)) {
                if (!canvas->onHeaderClick(row.key)) return {};
                break;
            }
    view.reloadNow();
    const std::string diff = diffRow();
    if (diff.empty()) return {};
    // The colours land off the main thread.
    const bool landed = testing::runUntil([&] {
        CodeColouring::shared().waitForIdle();
        QApplication::processEvents();
        const auto *code = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(diff)].kind);
        return code && code->colours && code->colours->current();
    });
    return landed ? diff : std::string();
}

TEST_F(TranscriptViewTest, ALiveDiffKeepsItsLineWashesAcrossTheBox)
{
    const std::string wide(260, 'q');
    chatAnEdit("a = 1 # " + wide, "a = 2 # " + wide);
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const std::string diff = openedDiffRow(*view, QStringLiteral("a = 2"));
    ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_GT(canvas->codeScrollRange(diff), 100);
    const auto position = canvas->rowPosition(diff);
    const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second));
    const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    const QPointF onDiff(canvas->textLeft() + 100, position->first + position->second / 2);
    movePointer(*canvas, onDiff);
    ASSERT_TRUE(view->islandCells().count(diff));
    auto *cell = codeCellOf(*view, diff);
    ASSERT_TRUE(cell);
    ASSERT_EQ(canvas->codeLineWashes(diff, cell->code()).size(), 2u) << "the added and the removed line";
    QApplication::processEvents();
    const auto compare = [&](const QImage &live) {
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - rowRect.topLeft()).adjusted(-1, -1, 1, 1);
        return tamb::testing::pixelsApart(drawn, live, bar);
    };
    EXPECT_LE(compare(canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32)), 20);
    // Scrolled, the text moves and the bands stay across the box: the
    // right end of each washed line is still washed.
    cell->scrollTo(80);
    QApplication::processEvents();
    const QImage scrolled = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect box = cell->box()->geometry();
    // The top of the first line's band, above its glyphs, and the plate's bottom padding, under every line.
    const QPoint band(box.center().x(), box.top() + int(cell->scrollView()->geometry().top()) + 1);
    const QPoint plate(box.left() + 3, box.bottom() - 4); // beside the overlay scroller
    EXPECT_NE(drawn.pixel(band), drawn.pixel(plate)) << "the drawn row washes its line";
    EXPECT_EQ(scrolled.pixel(band), drawn.pixel(band)) << "the band stays across the box as the text scrolls";
    EXPECT_EQ(scrolled.pixel(plate), drawn.pixel(plate));
}

// Unwrapped, an edit's lines are each as wide as themselves: a washed
// line's band runs along its own text and 6 points past each end, and
// scrolls with it, drawn and live alike; wrapped, every band crosses the
// plate. In both appearances.
TEST_F(TranscriptViewTest, AnUnwrappedEditsWashesRunAlongEachLinesText)
{
    const std::string wide(260, 'q');
    chatAnEdit("keep = 0\nb = 1\n# " + wide, "keep = 0\nb = 2\n# " + wide);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        const std::string diff = openedDiffRow(*view, QStringLiteral("b = 2"));
        ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(diff)];
        const CanvasRow::Code code = std::get<CanvasRow::Code>(row.kind);
        ASSERT_TRUE(code.scrolls);
        ASSERT_GT(canvas->codeScrollRange(diff), 100);
        // The short added line, its band and where its text ends.
        const QStringList lines = code.text.split(QLatin1Char('\n'));
        const int shortLine = int(lines.indexOf(QStringLiteral("+ b = 2")));
        ASSERT_GE(shortLine, 0) << code.text.toStdString();
        const QFontMetricsF metrics(monospacedSystemFont(canvas->codeSize()));
        const double advance = metrics.horizontalAdvance(lines[shortLine]);
        const auto bands = canvas->codeLineWashes(diff, code);
        ASSERT_EQ(bands.size(), 2u) << "the removed line and the added";
        const double lineTop = metrics.lineSpacing() * shortLine;
        const auto band = std::find_if(bands.begin(), bands.end(), [&](const auto &b) { return std::abs(b.first.top() - lineTop) < 0.5; });
        ASSERT_NE(band, bands.end());
        EXPECT_NEAR(band->first.left(), -6, 0.01);
        EXPECT_NEAR(band->first.width(), advance + 12, 0.5) << "as wide as its text and its padding";
        // Drawn: washed before the text and just after it, the plate past that.
        const auto position = canvas->rowPosition(diff);
        const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(std::ceil(position->second)));
        const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        const int y = int(code.gap + code.endPadding + lineTop + 1);
        const QRgb plate = drawn.pixel(2, int(code.gap + 2));
        EXPECT_NE(drawn.pixel(3, y), plate) << "washed in the line's padding";
        EXPECT_NE(drawn.pixel(int(6 + advance + 3), y), plate) << "washed just past its text";
        EXPECT_EQ(drawn.pixel(int(6 + advance + 12 + 4), y), plate) << "the plate past the line";
        EXPECT_EQ(drawn.pixel(rowRect.width() - 20, y), plate);
        // Live, the same, and scrolled the band moves with its text.
        const QPointF onDiff(canvas->textLeft() + 100, position->first + position->second / 2);
        movePointer(*canvas, onDiff);
        ASSERT_TRUE(view->islandCells().count(diff));
        auto *cell = codeCellOf(*view, diff);
        ASSERT_TRUE(cell);
        QApplication::processEvents();
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(live.pixel(3, y), drawn.pixel(3, y));
        EXPECT_EQ(live.pixel(int(6 + advance + 12 + 4), y), plate) << "the live cell's band ends with the line too";
        const int shift = int(std::floor(advance / 2));
        cell->scrollTo(shift);
        QApplication::processEvents();
        const QImage scrolled = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(scrolled.pixel(int(6 + advance + 3 - shift), y), plate) << "the band moved with the text";
        EXPECT_EQ(scrolled.pixel(int(6 + advance + 12 + 4 - shift), y), plate);
        QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), canvas->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &away);
        // Wrapped, the bands cross the plate.
        CanvasRow::Code wrapped = code;
        wrapped.scrolls = false;
        for (const auto &[rect, colour] : canvas->codeLineWashes(diff + ".wrapped", wrapped)) {
            EXPECT_NEAR(rect.left(), -6, 0.01);
            EXPECT_NEAR(rect.width(), canvas->measure() - code.indent, 0.01);
        }
    }
}

// A glyph the code font lacks draws in its grid fallback, at that font's
// width: the caret after it, the selection over the next character and
// the widest line's measure are where the glyphs draw, not where the code
// font's own fallback would put them.
TEST_F(TranscriptViewTest, CodeMeasuresAFallbackGlyphAtTheWidthItDraws)
{
    QString emoji;
    for (int i = 0; i < 30; ++i) emoji += QStringLiteral("\U0001F970");
    const QString line = QStringLiteral("x") + emoji + QStringLiteral("y");
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\n" + line.toStdString() + "\nz\n```\n\nDone.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const std::string key = lastCodeRow(*canvas);
    ASSERT_FALSE(key.empty());
    const CanvasRow::Code code = std::get<CanvasRow::Code>(canvas->feed()[*canvas->rowIndexOf(key)].kind);
    // Where the painter puts "y": after "x" and the emoji in their fallback, kerned to the grid.
    const QFont font = monospacedSystemFont(canvas->codeSize());
    const AttrString drawn = snippetPlainText(code.text, false, canvas->codeSize());
    const CodeLineGrid grid = codeLineGrid(code.text, font, false);
    const int yAt = int(line.size()) - 1;
    const double yLeft = codeLineX(&drawn, code.text, font, grid, 0, yAt);
    const double ownFallback = QFontMetricsF(font).horizontalAdvance(line.left(yAt));
    ASSERT_GT(std::abs(yLeft - ownFallback), 4) << "the two fallbacks differ in width here";
    // The grid's width is the one the line draws at.
    {
        QImage image(int(yLeft + 60), 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintColouredCodeLines(painter, drawn, font, grid, QPointF(0, 0), QRectF(image.rect()), 0, 0, false);
        painter.end();
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < int(QFontMetricsF(font).lineSpacing()); ++y)
                if (qGray(image.pixel(x, y)) < 160) right = x;
        EXPECT_NEAR(right, yLeft + QFontMetricsF(font).horizontalAdvance(QLatin1Char('y')), 3) << "the line's ink ends after y";
    }
    const auto rects = canvas->codeTextRangeRects(key, code, yAt, yAt + 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects.front().left(), yLeft, 0.01) << "the selection over y";
    EXPECT_EQ(canvas->codeTextOffsetAt(key, code, QPointF(yLeft + 1, 2)), yAt) << "the caret before y";
    EXPECT_EQ(canvas->codeCharacterAt(key, code, QPointF(yLeft + 2, 2)), yAt) << "the character y";
    EXPECT_NEAR(canvas->codeTextSize(key, code).widest, yLeft + QFontMetricsF(font).horizontalAdvance(QLatin1Char('y')), 0.01)
        << "the widest line";
}

// An edit's lines pad themselves 6 points on each side, 6 from the plate's
// top and bottom, and a long diff's note of the rest stands 2 points under
// them in its own font: the row is as tall as that ink, the note's
// descenders stay inside the plate's padding, and the live cell draws the
// row as the canvas does, in both appearances.
TEST_F(TranscriptViewTest, ALongEditsRowsPadThemselvesAndItsNoteFitsThePlate)
{
    std::string before, after;
    for (int i = 0; i < 260; ++i) {
        before += "old_line_" + std::to_string(i) + " = gjpqy\n";
        after += "new_line_" + std::to_string(i) + " = gjpqy\n";
    }
    chatAnEdit(before, after);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        const std::string diff = openedDiffRow(*view, QStringLiteral("more lines"));
        ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(diff)];
        const auto &code = std::get<CanvasRow::Code>(row.kind);
        EXPECT_EQ(code.sidePadding, 6);
        EXPECT_EQ(code.endPadding, 6);
        EXPECT_TRUE(code.note);
        // The height is the ink's: 6 + 400 code lines + 2 + the note's line + 6.
        const QFont codeFont = monospacedSystemFont(canvas->codeSize());
        const QFontMetricsF codeMetrics(codeFont);
        const QFontMetricsF noteMetrics(systemFont(canvas->codeSize() - 1));
        const double lines = std::ceil(400 * codeMetrics.lineSpacing() + 2 + noteMetrics.lineSpacing());
        EXPECT_DOUBLE_EQ(row.height - code.gap, lines + 12);
        EXPECT_DOUBLE_EQ(canvas->measuredHeight(diff, row.kind, canvas->columnWidth()), row.height);
        // Looked at near its foot, where the note is.
        const auto position = canvas->rowPosition(diff);
        view->verticalScrollBar()->setValue(int(position->first + position->second) - 300);
        QApplication::processEvents();
        const QRectF box(canvas->textLeft() + code.indent, position->first + code.gap, canvas->measure() - code.indent, position->second - code.gap);
        const QRect grabbed(int(box.left()), int(std::floor(box.top())), int(box.width()), int(std::ceil(box.height())) + 1);
        const QImage image = canvas->grab(grabbed).toImage().convertToFormat(QImage::Format_ARGB32);
        const double top = box.top() - grabbed.top();
        const double bottom = box.bottom() - grabbed.top();
        const QRgb plate = image.pixel(2, int(std::round(top + 3)));
        // The first line's wash starts 6 points down (looked at in the
        // line's padding before its text: unwrapped, a wash runs along its line).
        const int x = 3;
        EXPECT_EQ(image.pixel(x, int(std::round(top + 5)) - 1), plate) << "above the first line is the plate";
        EXPECT_NE(image.pixel(x, int(std::round(top + 6)) + 1), plate) << "the first line's wash starts 6 down";
        // Its ink starts 6 points in, where the line pads itself.
        const auto isInk = [&](QRgb pixel, QRgb ground) {
            return std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground)) + std::abs(qBlue(pixel) - qBlue(ground)) > 90;
        };
        const int lineMiddle = int(std::round(top + 6 + codeMetrics.lineSpacing() / 2));
        const QRgb wash = image.pixel(image.width() - 4, lineMiddle);
        int inkLeft = -1;
        for (int px = 0; px < image.width() && inkLeft < 0; ++px)
            for (int y = int(top + 7); y < int(top + 5 + codeMetrics.lineSpacing()); ++y)
                if (isInk(image.pixel(px, y), wash)) {
                    inkLeft = px;
                    break;
                }
        ASSERT_GE(inkLeft, 0) << "the first line draws";
        const QChar prefix = code.text.at(0);
        EXPECT_NEAR(inkLeft, box.left() - grabbed.left() + 6 + codeMetrics.leftBearing(prefix), 1.5);
        // The note: ink under the last code line's band, every pixel of it
        // (descenders too) above the plate's bottom padding.
        const double noteTop = top + 6 + 400 * codeMetrics.lineSpacing() + 2;
        int lowest = -1;
        for (int y = int(noteTop); y < image.height(); ++y)
            for (int px = 2; px < image.width() - 2; ++px)
                if (isInk(image.pixel(px, y), plate)) lowest = y;
        ASSERT_GE(lowest, int(noteTop)) << "the note draws under the lines";
        EXPECT_LT(lowest, bottom - 6) << "the note's descenders stay inside the plate's padding";
        EXPECT_GE(lowest, noteTop + noteMetrics.ascent() - 1) << "the note stands on its own baseline";
        // Live, the row draws the same, and its cell is as tall as the row.
        const QPointF onDiff(canvas->textLeft() + 100, box.bottom() - 40);
        movePointer(*canvas, onDiff);
        ASSERT_TRUE(view->islandCells().count(diff));
        auto *cell = codeCellOf(*view, diff);
        ASSERT_TRUE(cell);
        QApplication::processEvents();
        EXPECT_EQ(cell->sizeHint().height(), int(std::ceil(row.height)));
        const QImage live = canvas->grab(grabbed).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(live.size(), image.size());
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - grabbed.topLeft()).adjusted(-1, -1, 1, 1);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int px = 0; px < image.width(); ++px) {
                if (bar.contains(px, y)) continue;
                if (isInk(image.pixel(px, y), live.pixel(px, y))) ++differing;
            }
        EXPECT_LE(differing, 20);
    }
}

// Sideways offsets are kept for at most 200 code rows: one more empties the
// table and keeps only the newest.
TEST_F(TranscriptViewTest, TheKeptCodeOffsetsStartOverPastTwoHundred)
{
    std::string text;
    const std::string longLine = "y = [" + std::string(300, '2') + "]";
    for (int i = 0; i < 202; ++i) text += "```\n" + longLine + std::to_string(i) + "\n```\n\n";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(text)})});
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));
    TranscriptCanvasView *canvas = view->canvas();
    std::vector<std::string> keys;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) keys.push_back(row.key);
    ASSERT_EQ(keys.size(), 202u);
    for (size_t i = 0; i < 201; ++i) {
        canvas->setCodeScrollOffset(keys[i], 10);
        view->saveCodeOffset(keys[i]);
    }
    EXPECT_EQ(view->codeScrollOffsets().size(), 201u);
    canvas->setCodeScrollOffset(keys[201], 10);
    view->saveCodeOffset(keys[201]);
    EXPECT_EQ(view->codeScrollOffsets().size(), 1u);
    EXPECT_TRUE(view->codeScrollOffsets().count(keys[201]));
    // Scrolled back to within half a point of the start: forgotten.
    canvas->setCodeScrollOffset(keys[201], 0.4);
    view->saveCodeOffset(keys[201]);
    EXPECT_TRUE(view->codeScrollOffsets().empty());
}

} // namespace
} // namespace tamb
