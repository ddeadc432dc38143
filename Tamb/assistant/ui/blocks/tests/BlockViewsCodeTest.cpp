// Code in the block views: fence languages, snippet colouring, the code
// colouring off the main thread, reads, the sideways scroll gate and the
// keys a view wraps under.

#include "assistant/ui/blocks/tests/BlockViewsTestSupport.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

TEST(FenceLanguage, Extensions)
{
    EXPECT_EQ(fenceLanguageExtension(std::nullopt), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string()), std::nullopt);
    const std::pair<const char *, const char *> rows[] = {
        {"python", "py"},  {"Python", "py"}, {"PY", "py"},       {"javascript", "js"}, {"js", "js"},       {"node", "js"},
        {"typescript", "ts"}, {"TS", "ts"},  {"ruby", "rb"},     {"rb", "rb"},         {"rust", "rs"},     {"rs", "rs"},
        {"golang", "go"},  {"c++", "cpp"},   {"cpp", "cpp"},     {"cxx", "cpp"},       {"Objective-C", "m"}, {"objc", "m"},
        {"shell", "sh"},   {"bash", "sh"},   {"zsh", "sh"},      {"sh", "sh"},         {"yml", "yaml"},    {"YAML", "yaml"},
        {"markdown", "md"}, {"md", "md"},    {"html", "html"},   {"HTM", "html"},
        // Unknown tags are their own extension, lower-cased.
        {"swift", "swift"}, {"Zig", "zig"},  {"kotlin", "kotlin"}, {"Dockerfile", "dockerfile"}, {"python3", "python3"},
    };
    for (const auto &[tag, extension] : rows) EXPECT_EQ(fenceLanguageExtension(std::string(tag)), extension) << tag;
    // A tag that could name a path, or is longer than a language's name,
    // picks nothing: the fence is plain.
    for (const std::string &tag : {std::string("../../etc/passwd"), std::string("a\\b"), std::string("py\0thon", 7), std::string(33, 'x')}) {
        EXPECT_EQ(fenceLanguageExtension(tag), std::nullopt) << tag;
        EXPECT_EQ(fenceColours(QStringLiteral("x = 1"), tag, false), nullptr) << tag;
    }
    EXPECT_EQ(fenceLanguageExtension(std::string(32, 'X')), std::string(32, 'x'));
}

QRgb inkAt(const AttrString &text, qsizetype at)
{
    return text.attributesAt(at).foreground.resolve(false).rgba();
}

// Spans colour their stretches in order; one that is empty or reaches past
// the end is skipped and the rest still apply.
TEST(SnippetHighlight, SpansApplyInOrderAndBadOnesAreSkipped)
{
    const QString code = QStringLiteral("abcdef");
    const QColor plain(10, 20, 30);
    const QRgb red = qRgb(200, 0, 0), green = qRgb(0, 200, 0), blue = qRgb(0, 0, 200);
    const std::vector<SnippetColourSpan> spans{
        {0, 3, red}, {2, 2, green}, {4, 3, blue} /* past the end */, {-1, 2, blue}, {5, 0, blue}, {5, 1, blue},
    };
    const AttrString out = spanColouredCode(code, plain, spans, 12);
    ASSERT_EQ(out.text(), code);
    const std::vector<QRgb> expected{red, red, green, green, plain.rgba(), blue};
    for (qsizetype i = 0; i < code.size(); ++i) EXPECT_EQ(inkAt(out, i), expected[size_t(i)]) << i;
}

// The syntax colouring stops at 40,000 units: one more and the snippet is
// entirely in the plain colour.
TEST(SnippetHighlight, LongSnippetsStayPlain)
{
    const SyntaxTheme &theme = SyntaxTheme::current(false);
    const QRgb plain = QColor::fromRgb(QRgb(theme.plain & 0xFFFFFF)).rgba();
    const auto colours = [&](qsizetype units) {
        QString code = QStringLiteral("let x = 1; // c\n");
        code = code.repeated(units / code.size() + 1).left(units);
        const AttrString out = highlightedCodeString(code, std::filesystem::path("code.js"), theme, 12);
        std::set<QRgb> seen;
        for (qsizetype i = 0; i < out.text().size(); ++i) seen.insert(inkAt(out, i));
        return seen;
    };
    EXPECT_GT(colours(highlightedCodeCeiling).size(), 1u) << "40,000 units are coloured";
    EXPECT_EQ(colours(highlightedCodeCeiling + 1), std::set<QRgb>{plain}) << "40,001 stay plain";
}

// A patch fence shows each line in its kind's colour and, in a pair of
// changed lines, the changed word in a colour of its own; past the
// ceiling it is plain.
TEST(SnippetHighlight, DiffFencesShowTheirChangedWords)
{
    const QString code = QStringLiteral("@@ -1 +1 @@\n-let alpha = 1;\n+let gamma = 1;\n same\n");
    const AttrString out = snippetDiffText(code, false, 12);
    ASSERT_EQ(out.text(), code);
    const qsizetype removed = code.indexOf(QStringLiteral("-let")), added = code.indexOf(QStringLiteral("+let"));
    const qsizetype alpha = code.indexOf(QStringLiteral("alpha")), gamma = code.indexOf(QStringLiteral("gamma"));
    EXPECT_NE(inkAt(out, removed + 1), inkAt(out, added + 1)) << "removed and added lines differ";
    EXPECT_NE(inkAt(out, alpha), inkAt(out, removed + 1)) << "the removed word is emphasised";
    EXPECT_NE(inkAt(out, gamma), inkAt(out, added + 1)) << "the added word is emphasised";
    EXPECT_NE(inkAt(out, 0), inkAt(out, added + 1)) << "the hunk header has its own colour";
    EXPECT_EQ(out.attributesAt(added).lineWash, DiffInk::addedWash());
    EXPECT_EQ(out.attributesAt(removed).lineWash, DiffInk::removedWash());
    EXPECT_FALSE(out.attributesAt(code.indexOf(QStringLiteral(" same"))).lineWash.isSet());

    QString huge = QStringLiteral("+added line\n").repeated(highlightedCodeCeiling / 12 + 1);
    const AttrString plain = snippetDiffText(huge, false, 12);
    EXPECT_EQ(inkAt(plain, 0), inkAt(plain, huge.size() - 2));
    EXPECT_EQ(inkAt(plain, 0), snippetPlainText(huge, false, 12).attributesAt(0).foreground.resolve(false).rgba());
}

// A fence's tag chooses its colouring: "diff" and "patch" the patch
// colours, any other the syntax colours of the tag's extension, none plain.
TEST(SnippetHighlight, TheTagChoosesTheColouring)
{
    const QString code = QStringLiteral("-old\n+new\n");
    const auto coloured = [&](std::optional<std::string> tag) -> std::optional<QString> {
        const auto colours = fenceColours(code, tag, false);
        if (!colours) return std::nullopt;
        const AttrString text = colours->job();
        QString inks;
        for (qsizetype i = 0; i < text.text().size(); ++i) inks += QString::number(inkAt(text, i), 16) + u' ';
        return inks;
    };
    const auto diffInks = [&] {
        const AttrString text = snippetDiffText(code, false, 12);
        QString inks;
        for (qsizetype i = 0; i < text.text().size(); ++i) inks += QString::number(inkAt(text, i), 16) + u' ';
        return inks;
    }();
    EXPECT_EQ(coloured(std::string("patch")), diffInks);
    EXPECT_EQ(coloured(std::string("Diff")), diffInks);
    EXPECT_NE(coloured(std::string("python")), diffInks);
    EXPECT_EQ(coloured(std::nullopt), std::nullopt);
    EXPECT_EQ(coloured(std::string()), std::nullopt);
}

TEST(CodeColouring, RunKeysAreDigestsOfWhatDecidesTheColours)
{
    const std::string key = CodeColouring::runKey("fence", false, "python", "x = 1");
    EXPECT_EQ(key, CodeColouring::runKey("fence", false, "python", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", true, "python", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", false, "ruby", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", false, "python", "x = 2"));
    EXPECT_NE(key, CodeColouring::runKey("read", false, "python", "x = 1"));
    // The digest is 128 bits: 32 hex digits after the count.
    EXPECT_GE(key.size() - key.rfind(':') - 1, 32u) << key;
}

// A coloured line wrapped where it ran out of room keeps every character:
// the lines as set end where the next one starts, less only a line break.
TEST(CodeColouring, AWrappedLineKeepsEveryCharacter)
{
    const QFont font = monospacedSystemFont(13);
    const QFontMetricsF metrics(font);
    const auto paint = [&](const QString &text, const std::vector<int> &starts) {
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        const AttrString coloured = snippetPlainText(text, false, 13);
        paintColouredCodeLines(painter, coloured, font, CodeLineGrid{.starts = starts, .lineHeight = std::ceil(metrics.lineSpacing()), .ascent = metrics.ascent()}, QPointF(4, 4),
                               QRectF(0, 0, 200, 60), 0, 200, false);
        return image;
    };
    // "abcdef" cut after "abc" draws as "abc" over "def" would.
    EXPECT_EQ(paint(QStringLiteral("abcdef"), {0, 3}), paint(QStringLiteral("abc\ndef"), {0, 4}));
}

// A long diff's "… N more lines" is a note under the code, not a line of
// it: set apart 2 points under the last line, in the system font a point
// under the code's size whatever size the code is drawn at, and as tall as
// that font's line.
TEST(CodeColouring, ADiffsNoteIsSetApartInTheSystemFontUnderTheCodeSize)
{
    std::vector<EditDiff::Line> lines(kEditDiffMostLines + 3, EditDiff::Line{EditDiff::LineKind::Context, "a"});
    const AttrString diff = editDiffText(lines, 12);
    const double codeSize = 15;
    const QFont code = monospacedSystemFont(codeSize);
    const CodeLineGrid grid = codeLineGrid(diff.text(), code, true);
    ASSERT_EQ(size_t(grid.count()), kEditDiffMostLines + 1);
    const int note = int(kEditDiffMostLines);
    const QFont noteFont = systemFont(codeSize - 1);
    const QFontMetricsF noteMetrics(noteFont);
    EXPECT_FALSE(grid.isNote(note - 1));
    EXPECT_TRUE(grid.isNote(note));
    EXPECT_DOUBLE_EQ(grid.top(note), note * QFontMetricsF(code).lineSpacing() + 2);
    EXPECT_DOUBLE_EQ(grid.extent(), grid.top(note) + noteMetrics.lineSpacing());
    EXPECT_EQ(grid.lineAt(grid.top(note) + 1), note);
    EXPECT_EQ(grid.lineAt(grid.top(note) - 1), note - 1) << "the gap above the note is the code's";
    // Without the marker the same text is code to its last line.
    EXPECT_FALSE(codeLineGrid(diff.text(), code, false).isNote(note));
    // The note, the last line, lands at the top of a small image, its baseline its own font's.
    const QPointF origin(4, 4 - grid.top(note));
    QImage drawn(300, int(std::ceil(noteMetrics.lineSpacing())) + 8, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        paintColouredCodeLines(painter, diff, code, grid, origin, QRectF(0, 3, 300, drawn.height() - 3), 0, 300, false);
    }
    QImage expected(drawn.size(), drawn.format());
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setFont(noteFont);
        painter.setPen(assistantTertiaryLabelColor().resolve(false));
        painter.drawText(QPointF(4, 4 + noteMetrics.ascent()), QStringLiteral("\u2026 3 more lines"));
    }
    EXPECT_EQ(drawn, expected);
}

// Wrapped code holding a minified line and a run of one character breaks
// its lines where word wrapping of the same text breaks them.
TEST(CodeColouring, WrappedCodeWithLongUnbreakableLinesBreaksAsWordWrapping)
{
    const QString text = QString(3000, u']') + QStringLiteral("\nlet a = ") + QString(700, u'x') + QStringLiteral(" + b;\n")
        + QStringLiteral("{\"k\":[") + QString(500, u'1') + QStringLiteral("],\"v\": \"word word\"}");
    const QFont code = monospacedSystemFont(13);
    for (const double width : {40.0, 300.0, 720.0}) {
        SCOPED_TRACE(width);
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(shown, code);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        std::vector<int> starts;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(line.textStart());
        }
        layout.endLayout();
        EXPECT_EQ(wrappedCodeLineGrid(text, code, width, false).starts, starts);
    }
}

// Wrapped, a long diff's lines break by words at the plate's width and its
// note by its own font's widths: a note that fits the room in its font
// stays one line where the code font would break it.
TEST(CodeColouring, AWrappedDiffsNoteBreaksByItsOwnFont)
{
    std::vector<EditDiff::Line> lines(kEditDiffMostLines + 12345, EditDiff::Line{EditDiff::LineKind::Context, "alpha beta gamma"});
    const AttrString diff = editDiffText(lines, 12);
    const QFont code = monospacedSystemFont(13);
    const QString note = diff.text().mid(diff.text().lastIndexOf(QLatin1Char('\n')) + 1);
    ASSERT_TRUE(note.endsWith(QStringLiteral("more lines")));
    const double inNote = QFontMetricsF(editDiffNoteFont(13)).horizontalAdvance(note);
    const double inCode = QFontMetricsF(code).horizontalAdvance(note);
    ASSERT_LT(inNote + 8, inCode);
    const double room = (inNote + inCode) / 2;
    const CodeLineGrid grid = wrappedCodeLineGrid(diff.text(), code, room, true);
    ASSERT_TRUE(grid.isNote(grid.count() - 1));
    EXPECT_EQ(grid.count() - grid.noteLine, 1) << "the note keeps to one line";
    // The code's lines broke at a word: "alpha beta " then "gamma".
    ASSERT_GT(grid.count(), int(kEditDiffMostLines) + 1);
    EXPECT_EQ(diff.text().mid(grid.starts[1], 5), QStringLiteral("gamma"));
    // A row gap stands only where a line of the text ends.
    const CodeLineGrid gapped = wrappedCodeLineGrid(diff.text(), code, room, true, 0, 1);
    const double spacing = QFontMetricsF(code).lineSpacing();
    EXPECT_DOUBLE_EQ(gapped.top(1), spacing) << "the rest of a wrapped line";
    EXPECT_DOUBLE_EQ(gapped.top(2), 2 * spacing + 1) << "the next line of the text";
    EXPECT_EQ(gapped.lineAt(2 * spacing + 0.5), 1) << "a row's gap belongs to the row above";
    EXPECT_EQ(gapped.lineAt(2 * spacing + 1.5), 2);
}

// A glyph the code font lacks draws in the fallback the grid chose for it,
// scaled as the code font is, and the characters after it keep their cells.
TEST(CodeColouring, AGlyphTheCodeFontLacksDrawsInItsGridFallback)
{
    const QString text = QStringLiteral("x\U0001F970y");
    const AttrString plain = snippetPlainText(text, false, 12);
    std::optional<TextAttributes> fallback;
    plain.forEachRun({0, plain.length()}, [&](AttrString::Range, const TextAttributes &attributes) {
        if (attributes.font && attributes.font->family() != monospacedSystemFont(12).family()) fallback = attributes;
    });
    ASSERT_TRUE(fallback) << "the grid sets the emoji in a fallback font";
    const QFont code = monospacedSystemFont(15);
    const double scale = 15.0 / 12.0;
    const QFontMetricsF metrics(code);
    const double lineHeight = std::ceil(metrics.lineSpacing());
    QImage drawn(200, int(lineHeight) + 8, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        paintColouredCodeLines(painter, plain, code, CodeLineGrid{.starts = {0}, .lineHeight = lineHeight, .ascent = metrics.ascent()}, QPointF(4, 4), QRectF(drawn.rect()), 0, 200, false);
    }
    QImage expected(drawn.size(), drawn.format());
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setPen(codePlainInk(false));
        const double baseline = 4 + metrics.ascent();
        painter.setFont(code);
        painter.drawText(QPointF(4, baseline), QStringLiteral("x"));
        const QFont shown = withTextSize(*fallback->font, textSize(*fallback->font) * scale);
        const QString emoji = text.mid(1, 2);
        double x = 4 + metrics.horizontalAdvance(QStringLiteral("x"));
        painter.setFont(shown);
        painter.drawText(QPointF(x, baseline), emoji);
        x += QFontMetricsF(shown).horizontalAdvance(emoji) + fallback->kern.value_or(0) * scale * 2;
        painter.setFont(code);
        painter.drawText(QPointF(x, baseline), QStringLiteral("y"));
    }
    EXPECT_EQ(drawn, expected);
}

// A text that starts with a glyph the code font lacks is still code: the
// runs in the code font's family say how large the text set its code, and
// every later line draws in the code font, not as a note or at another size.
TEST(CodeColouring, ATextThatStartsWithAFallbackGlyphIsStillCode)
{
    const QString text = QStringLiteral("\U0001F970x\ny");
    const AttrString plain = snippetPlainText(text, false, 12);
    ASSERT_TRUE(plain.attributesAt(0).font);
    ASSERT_NE(plain.attributesAt(0).font->family(), monospacedSystemFont(12).family()) << "the grid sets the emoji in a fallback font";
    const TextAttributes fallback = plain.attributesAt(0);
    const QFont code = monospacedSystemFont(15);
    const double scale = 15.0 / 12.0;
    const QFontMetricsF metrics(code);
    const double lineHeight = std::ceil(metrics.lineSpacing());
    const CodeLineGrid grid{.starts = {0, 4}, .lineHeight = lineHeight, .ascent = metrics.ascent()};
    QImage drawn(200, int(2 * lineHeight) + 8, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        paintColouredCodeLines(painter, plain, code, grid, QPointF(4, 4), QRectF(drawn.rect()), 0, 200, false);
    }
    QImage expected(drawn.size(), drawn.format());
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setPen(codePlainInk(false));
        const double baseline = 4 + metrics.ascent();
        const QFont shown = withTextSize(*fallback.font, textSize(*fallback.font) * scale);
        painter.setFont(shown);
        painter.drawText(QPointF(4, baseline), text.mid(0, 2));
        const double x = 4 + QFontMetricsF(shown).horizontalAdvance(text.mid(0, 2)) + fallback.kern.value_or(0) * scale * 2;
        painter.setFont(code);
        painter.drawText(QPointF(x, baseline), QStringLiteral("x"));
        painter.drawText(QPointF(4, baseline + lineHeight), QStringLiteral("y"));
    }
    EXPECT_EQ(drawn, expected);
}

TEST(CodeColouring, TheMainThreadNeverColours)
{
    QThread *main = QThread::currentThread();
    QThread *ranOn = main;
    int told = 0;
    const std::string key = CodeColouring::runKey("test", false, "", std::to_string(reinterpret_cast<uintptr_t>(&told)));
    const auto job = [&] {
        ranOn = QThread::currentThread();
        return AttrString(QStringLiteral("coloured"));
    };
    const size_t before = CodeColouring::shared().runs();
    EXPECT_FALSE(CodeColouring::shared().coloured(key, job, [&] { ++told; })) << "plain until the colours land";
    EXPECT_FALSE(CodeColouring::shared().coloured(key, job, [&] { ++told; })) << "asked twice, coloured once";
    CodeColouring::shared().waitForIdle();
    EXPECT_NE(ranOn, main);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(CodeColouring::shared().runs(), before + 1);
    ASSERT_TRUE(CodeColouring::shared().coloured(key, job, nullptr));
    EXPECT_EQ(CodeColouring::shared().coloured(key, job, nullptr)->text(), QStringLiteral("coloured"));
}

TEST(ReadBlock, ACRLFReadShowsARowPerLine)
{
    const ReadLines crlf = readLines("     1\tfirst\r\n     2\tsecond\r\n     3\tthird");
    EXPECT_EQ(crlf.text, QStringLiteral("first\nsecond\nthird"));
    EXPECT_EQ(crlf.numbers, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(readLines("     1\tplain\n").text, QStringLiteral("plain"));
}

TEST(CodeScrollGate, RoutesEachGestureOneWay)
{
    using Gate = CodeScrollGate<int>;
    using Route = CodeScrollRoute;
    struct Step {
        int event;
        double dx, dy;
        WheelPhase phase;
        bool wider;
        Route route;
        std::vector<int> deliver;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const auto P = [](WheelPhase p) { return p; };
    const std::vector<Case> cases{
        {"a wheel click sideways over wide code", {{1, 10, 2, P(WheelPhase::None), true, Route::Local, {1}}}},
        {"a wheel click mostly down", {{1, 2, 10, P(WheelPhase::None), true, Route::Forward, {1}}}},
        {"a wheel click over code that fits", {{1, 10, 0, P(WheelPhase::None), false, Route::Forward, {1}}}},
        {"a sideways gesture: held until 3 points, then local for the rest",
         {{1, 1, 0, P(WheelPhase::Began), true, Route::Forward, {}},
          {2, 1.5, 0.5, P(WheelPhase::Changed), true, Route::Forward, {}},
          {3, 1, 0, P(WheelPhase::Changed), true, Route::Local, {1, 2, 3}},
          {4, 0, 9, P(WheelPhase::Changed), true, Route::Local, {4}},
          {5, 0, 0, P(WheelPhase::Ended), true, Route::Local, {5}},
          {6, 0, 4, P(WheelPhase::Began), true, Route::Forward, {6}}}},
        {"a downward gesture stays forward even when it turns sideways",
         {{1, 0, 4, P(WheelPhase::Began), true, Route::Forward, {1}}, {2, 30, 0, P(WheelPhase::Changed), true, Route::Forward, {2}}}},
        {"a gesture that ends undecided goes forward",
         {{1, 1, 0, P(WheelPhase::Began), true, Route::Forward, {}}, {2, 0, 0, P(WheelPhase::Ended), true, Route::Forward, {1, 2}}}},
        {"code that fits locks the gesture forward",
         {{1, 5, 0, P(WheelPhase::Began), false, Route::Forward, {1}}, {2, 5, 0, P(WheelPhase::Changed), true, Route::Forward, {2}}}},
        {"momentum keeps the gesture's route",
         {{1, 4, 0, P(WheelPhase::Began), true, Route::Local, {1}}, {2, 0, 3, P(WheelPhase::Momentum), true, Route::Local, {2}},
          {3, 0, 0, P(WheelPhase::Cancelled), true, Route::Local, {3}}}},
    };
    for (const Case &test : cases) {
        Gate gate;
        for (const Step &step : test.steps) {
            const Gate::Routed routed = gate.route(step.event, step.dx, step.dy, step.phase, step.wider);
            EXPECT_EQ(routed.deliver, step.deliver) << test.name << ", event " << step.event;
            if (!step.deliver.empty()) {
                EXPECT_EQ(routed.route, step.route) << test.name << ", event " << step.event;
            }
        }
    }
    // At most 16 events wait; the oldest go first.
    Gate gate;
    gate.route(0, 0.01, 0, WheelPhase::Began, true);
    for (int i = 1; i < 40; ++i) gate.route(i, 0.01, 0, WheelPhase::Changed, true);
    EXPECT_EQ(gate.heldCount(), 16u);
    const Gate::Routed last = gate.route(40, 5, 0, WheelPhase::Changed, true);
    ASSERT_EQ(last.deliver.size(), 17u);
    EXPECT_EQ(last.deliver.front(), 24);
    EXPECT_EQ(last.deliver.back(), 40);
    EXPECT_EQ(last.route, CodeScrollRoute::Local);
}

// A block view makes its wrap key from the scope its row gives it: a call's
// output as a code block of the scope, an open member's body under its card
// within the group's scope. "Wrap Lines" stores the choice under that key.
TEST(BlockWrapKeys, EachViewWrapsUnderTheKeyOfItsScope)
{
    const DisplayItem tool{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("one\ntwo\nthree"), false, false, nullptr}};
    struct Case {
        std::string scope;
        std::optional<GroupBoxPosition> box;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"mU", std::nullopt, "mU|code3"},
        {"mdpreview|doc", std::nullopt, "mdpreview|doc|code3"},
        {"mU|g2", GroupBoxPosition::First, "mU|g2|card7|block|body"},
    };
    for (const Case &row : cases) {
        BlockViewContext context;
        context.rowIdentity = "row";
        context.scope = row.scope;
        context.stateID = "card7";
        context.blockIndex = 3;
        context.groupBox = row.box;
        context.expanded = true;
        EXPECT_EQ(context.wrapKey(), row.expected) << row.scope;
        std::vector<std::pair<std::string, bool>> stored;
        context.setWrapped = [&stored](const std::string &key, bool wrapped) { stored.emplace_back(key, wrapped); };
        BlockMotionStore motion;
        auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{tool}}, plainMessage(), context, motion);
        ASSERT_TRUE(view) << row.scope;
        bool toggled = false;
        for (const BlockMenuItem &item : view->menuItems())
            if (item.title == QStringLiteral("Wrap Lines") && item.action) {
                item.action();
                toggled = true;
            }
        EXPECT_TRUE(toggled) << "a call's output offers Wrap Lines: " << row.scope;
        ASSERT_EQ(stored.size(), toggled ? 1u : 0u) << row.scope;
        if (!stored.empty()) {
            EXPECT_EQ(stored.front().first, row.expected);
            EXPECT_TRUE(stored.front().second);
        }
    }
    // A fence in a failure's details wraps under a key of its own block:
    // never with the reply's code block of the same number.
    TurnFailure failure;
    failure.text = "It said:\n\n```\nENOSPC\n```";
    BlockViewContext context;
    context.rowIdentity = "row";
    context.scope = "mU";
    context.blockIndex = 4;
    std::vector<std::string> keys;
    context.setWrapped = [&keys](const std::string &key, bool) { keys.push_back(key); };
    BlockMotionStore motion;
    const auto failed = makeAssistantBlockView(MessageBlock{MessageBlock::Failure{failure}}, plainMessage(), context, motion);
    const auto fence = failed->segmentRect("code1", 400);
    ASSERT_TRUE(fence);
    failed->aimMenu(fence->center());
    for (const BlockMenuItem &item : failed->menuItems())
        if (item.title == QStringLiteral("Wrap Lines")) item.action();
    EXPECT_EQ(keys, (std::vector<std::string>{"mU|block4|code1"}));
    EXPECT_NE(keys.front(), codeWrapKeyInScope("mU", 1));
}

} // namespace
} // namespace tamb
