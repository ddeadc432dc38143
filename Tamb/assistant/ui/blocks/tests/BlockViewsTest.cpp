// The transcript's block views: the menus, the failure row, the code
// colouring off the main thread, reads and background task rows.

#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/blocks/CodeScrollGate.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"

#include "assistant/model/ChatMessage.h"
#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "look/palette/SyntaxTheme.h"
#include "foundation/JSONValue.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "richtext/RichTextFonts.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/testing/TestEnvironment.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QThread>

#include <gtest/gtest.h>

#include "assistant/ui/transcript/CodeWrapState.h"

#include <fstream>
#include <set>

#include <sys/stat.h>

namespace tamb {
namespace {

std::vector<std::string> titles(const std::vector<BlockMenuItem> &items)
{
    std::vector<std::string> out;
    for (const BlockMenuItem &item : items) out.push_back(item.title.toStdString());
    return out;
}

TEST(FenceLanguage, Extensions)
{
    EXPECT_EQ(fenceLanguageExtension(std::nullopt), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string()), std::nullopt);
    const struct {
        const char *tag;
        const char *extension;
    } rows[] = {
        {"python", "py"},  {"Python", "py"}, {"PY", "py"},       {"javascript", "js"}, {"js", "js"},       {"node", "js"},
        {"typescript", "ts"}, {"TS", "ts"},  {"ruby", "rb"},     {"rb", "rb"},         {"rust", "rs"},     {"rs", "rs"},
        {"golang", "go"},  {"c++", "cpp"},   {"cpp", "cpp"},     {"cxx", "cpp"},       {"Objective-C", "m"}, {"objc", "m"},
        {"shell", "sh"},   {"bash", "sh"},   {"zsh", "sh"},      {"sh", "sh"},         {"yml", "yaml"},    {"YAML", "yaml"},
        {"markdown", "md"}, {"md", "md"},    {"html", "html"},   {"HTM", "html"},
        // Unknown tags are their own extension, lower-cased.
        {"swift", "swift"}, {"Zig", "zig"},  {"kotlin", "kotlin"}, {"Dockerfile", "dockerfile"}, {"python3", "python3"},
    };
    for (const auto &row : rows) EXPECT_EQ(fenceLanguageExtension(std::string(row.tag)), row.extension) << row.tag;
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

TEST(BlockMenus, ToolCallMenus)
{
    AssistantOpenActions live;
    live.toolCall.isLive = [](const std::string &id) { return id == "live"; };
    const AssistantOpenActions &inert = *AssistantOpenActions::defaults();
    const auto call = [](std::string id, const char *input, std::optional<std::string> output) {
        return std::optional<ToolCall>(ToolCall{std::move(id), JSONValue::parse(input), std::move(output)});
    };
    struct Case {
        const char *name;
        std::optional<ToolCall> call;
        std::string tool;
        const AssistantOpenActions *actions;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"live Bash", call("live", R"({"command":"make"})", std::nullopt), "Bash", &live, {"Run in Background", "Stop", "Copy Command"}},
        {"live, but the chat is gone", call("live", R"({"command":"make"})", std::nullopt), "Bash", &inert, {"Copy Command"}},
        {"done with output", call("done", R"({"command":"ls"})", std::string("a\nb")), "Bash", &live,
         {"Open Output in Editor", "Copy Output", "Copy Command"}},
        {"Bash without command", call("done", R"({"command":"","timeout":5})", std::nullopt), "Bash", &live, {"Copy Input"}},
        {"another tool's command is input", call("done", R"({"command":"x"})", std::nullopt), "Grep", &live, {"Copy Input"}},
        {"empty input", call("done", R"({})", std::nullopt), "Read", &live, {}},
        {"no call record", std::nullopt, "Bash", &live, {"Copy"}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(titles(toolCallMenuItems(test.call ? &*test.call : nullptr, test.tool, QStringLiteral("fallback"), *test.actions)), test.expected) << test.name;
    EXPECT_TRUE(toolCallMenuItems(nullptr, "Bash", QString(), live).empty()) << "nothing to copy, no entries";
    EXPECT_EQ(toolCommand(JSONValue::parse(R"({"command":"pwsh -c x"})"), "PowerShell"), "pwsh -c x");
    EXPECT_EQ(toolCommand(JSONValue::parse(R"(["command"])"), "Bash"), std::nullopt);
}

// Every symbol a block menu entry names is drawn at the menu's size; an
// entry without one has no picture.
TEST(BlockMenus, EntrySymbolsDraw)
{
    for (const char *symbol : {"doc.on.doc", "text.bubble", "terminal", "curlybraces", "text.alignleft", "doc.text", "stop.circle",
                               "tray.and.arrow.down", "arrow.up.forward.square", "arrow.turn.down.left"}) {
        const QIcon icon = blockMenuIcon(symbol, Qt::black, 2);
        ASSERT_FALSE(icon.isNull()) << symbol;
        const QImage image = icon.pixmap(QSize(blockMenuIconSize, blockMenuIconSize), 2).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 64;
        EXPECT_GT(inked, 10) << symbol << " has ink";
        EXPECT_LT(inked, image.width() * image.height() / 2) << symbol << " is line art, not a blot";
    }
    EXPECT_TRUE(blockMenuIcon("", Qt::black, 1).isNull());
    EXPECT_TRUE(blockMenuIcon("no.such.symbol", Qt::black, 1).isNull());
}

TEST(BlockMenus, MergeAndStripATextMenu)
{
    const std::vector<BlockMenuItem> items{BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [] {}),
                                           BlockMenuItem::plain(QStringLiteral("Open in Editor"), "", [] {})};
    const auto shown = [](const QMenu &menu) {
        std::vector<std::string> out;
        for (QAction *action : menu.actions()) out.push_back(action->isSeparator() ? "--" : action->text().toStdString());
        return out;
    };
    const auto textMenu = [] {
        auto menu = std::make_unique<QMenu>();
        for (const char *name : {"edit-undo", "--", "edit-cut", "edit-copy", "edit-paste", "--", "select-all"}) {
            if (std::string(name) == "--") {
                menu->addSeparator();
                continue;
            }
            menu->addAction(QString::fromLatin1(name))->setObjectName(QString::fromLatin1(name));
        }
        return menu;
    };
    auto menu = textMenu();
    stripStandardTextMenuItems(*menu);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "--", "select-all"}));
    mergeBlockMenuItems(*menu, items, false);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "Copy Block", "Open in Editor", "--", "select-all"}));
    mergeBlockMenuItems(*menu, {BlockMenuItem::plain(QStringLiteral("Ask"), "", [] {})}, true);
    EXPECT_EQ(shown(*menu).front(), "Ask");
    EXPECT_EQ(shown(*menu)[1], "--") << "a separator between the entries and the menu";
    EXPECT_EQ(shown(*menu)[2], "edit-undo");

    // No Copy item: at the top, one separator after them.
    QMenu plain;
    plain.addAction(QStringLiteral("Select All"));
    mergeBlockMenuItems(plain, items, false);
    EXPECT_EQ(shown(plain), (std::vector<std::string>{"Copy", "Open in Editor", "--", "Select All"}));
    QMenu empty;
    mergeBlockMenuItems(empty, items, false);
    EXPECT_EQ(shown(empty), (std::vector<std::string>{"Copy", "Open in Editor"})) << "nothing follows, no separator";

    // Stripping never leaves separators at the ends or doubled.
    QMenu separators;
    separators.addSeparator();
    separators.addAction(QStringLiteral("A"));
    separators.addSeparator();
    separators.addSeparator();
    separators.addAction(QStringLiteral("B"));
    separators.addSeparator();
    separators.addSeparator();
    stripStandardTextMenuItems(separators);
    EXPECT_EQ(shown(separators), (std::vector<std::string>{"A", "--", "B"}));
}

TEST(FailureRow, Cases)
{
    AssistantOpenActions open;
    open.canResumeAfterLimit = [](const std::string &id) { return id == "m1"; };
    struct Case {
        const char *name;
        TurnFailure failure;
        std::string message;
        FailureLine::Case kind;
        std::string heading;
        std::optional<std::string> resets;
        bool resume;
        bool details;
    };
    const auto failure = [](std::string text, bool limit, std::optional<long long> resets, std::optional<bool> interrupted) {
        TurnFailure f;
        f.text = std::move(text);
        f.isUsageLimit = limit;
        f.availableResets = resets;
        f.interrupted = interrupted;
        return f;
    };
    const std::vector<Case> cases{
        {"error", failure("boom", false, std::nullopt, std::nullopt), "m1", FailureLine::Case::Error, "Error", std::nullopt, false, true},
        {"interrupted wins over a limit", failure("Interrupted by you", true, 1, true), "m1", FailureLine::Case::Interrupted, "Interrupted by you",
         "1 reset available", false, false},
        {"limit with resume", failure("Limit reached", true, 3, false), "m1", FailureLine::Case::UsageLimit, "Out of quota", "3 resets available",
         true, true},
        {"limit, no resume for another message", failure("Limit reached", true, 0, std::nullopt), "m2", FailureLine::Case::UsageLimit,
         "Out of quota", std::nullopt, false, true},
    };
    for (const Case &test : cases) {
        const FailureLine line = failureLine(test.failure, test.message, open, Date{1000});
        EXPECT_EQ(line.kind, test.kind) << test.name;
        EXPECT_EQ(line.heading.toStdString(), test.heading) << test.name;
        EXPECT_EQ(line.availableResets ? std::optional<std::string>(line.availableResets->toStdString()) : std::nullopt, test.resets) << test.name;
        EXPECT_EQ(line.resume, test.resume) << test.name;
        EXPECT_EQ(line.details, test.details) << test.name;
        EXPECT_FALSE(line.resets) << test.name << ": no reset time, no resets text";
    }
    // The resets text: only for a reset ahead that the text does not name,
    // in every case of the row.
    const Date now{1000000};
    struct ResetCase {
        const char *name;
        std::string text;
        bool limit;
        std::optional<bool> interrupted;
        std::optional<Date> resetsAt;
        bool shown;
    };
    const std::vector<ResetCase> resets{
        {"limit, reset ahead", "Usage limit reached", true, std::nullopt, now.addingSeconds(3600), true},
        {"error, reset ahead", "boom", false, std::nullopt, now.addingSeconds(60), true},
        {"interrupted, reset ahead", "Interrupted", true, true, now.addingSeconds(60), true},
        {"reset passed", "Usage limit reached", true, std::nullopt, now.addingSeconds(-1), false},
        {"reset now", "Usage limit reached", true, std::nullopt, now, false},
        {"the text names the time", "Limit reached \u00B7 resets 3pm (Europe/Paris)", true, std::nullopt, now.addingSeconds(3600), false},
        {"the text names a clock time", "Your limit will reset at 4:30", true, std::nullopt, now.addingSeconds(3600), false},
    };
    for (const ResetCase &test : resets) {
        TurnFailure f = failure(test.text, test.limit, std::nullopt, test.interrupted);
        f.resetsAt = test.resetsAt;
        const FailureLine line = failureLine(f, "m1", open, now);
        ASSERT_EQ(line.resets.has_value(), test.shown) << test.name;
        if (line.resets) {
            EXPECT_EQ(line.resets->toStdString(), "Resets " + formatUsageReset(*test.resetsAt, now)) << test.name;
        }
    }
    // The inks: red, orange, and the resting step grey.
    for (bool dark : {false, true}) {
        const QColor red = failureInk(FailureLine::Case::Error, dark), orange = failureInk(FailureLine::Case::UsageLimit, dark);
        EXPECT_GT(red.red(), 240);
        EXPECT_LT(red.green(), 80);
        EXPECT_GT(orange.red(), 240);
        EXPECT_GT(orange.green(), 140);
        EXPECT_EQ(failureInk(FailureLine::Case::Interrupted, dark), stepInk(0.45).resolve(dark));
    }
}

TEST(StepInk, NamesAndOpacities)
{
    EXPECT_EQ(stepInkName(1.0), "stepInk1.0");
    EXPECT_EQ(stepInkName(0.6), "stepInk0.6");
    EXPECT_EQ(stepInkName(0.75), "stepInk0.75");
    EXPECT_EQ(stepInkName(0.45), "stepInk0.45");
    EXPECT_EQ(stepInk(0.6), stepInk(0.6)) << "one object per name";
    for (bool dark : {false, true}) EXPECT_NEAR(stepInk(0.5).resolve(dark).alphaF() * 2, stepInk(1.0).resolve(dark).alphaF(), 0.01);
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

TEST(BackgroundTaskRow, ShowOutputOnlyForARegularFile)
{
    const std::string folder = testing::makeTemporaryFolder("task-output");
    const std::string file = folder + "/out.log", fifo = folder + "/out.fifo";
    std::ofstream(file) << "done\n";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto notice = [](std::optional<AssistantBackgroundTask::Kind> kind, std::optional<std::string> output) {
        BackgroundTaskNotice n;
        n.kind = kind;
        n.outputFile = std::move(output);
        return n;
    };
    using Kind = AssistantBackgroundTask::Kind;
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Shell, file)), file);
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Shell, fifo)), std::nullopt) << "a pipe";
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Shell, folder)), std::nullopt) << "a folder";
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Shell, folder + "/missing")), std::nullopt);
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Shell, "out.log")), std::nullopt) << "relative";
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(Kind::Agent, file)), std::nullopt) << "agents' tasks never";
    EXPECT_EQ(BackgroundTaskRow::outputURL(notice(std::nullopt, file)), std::nullopt);
}

TEST(BackgroundTaskRow, EachNoticeReadsAsItsTitleSymbolAndFacts)
{
    using Kind = AssistantBackgroundTask::Kind;
    using Status = BackgroundTaskNotice::Status;
    struct Case {
        const char *name;
        Status status;
        std::optional<Kind> kind;
        std::optional<std::string> summary, detail;
        std::optional<long long> tokens, toolUses, durationMs;
        std::string title, symbol;
        std::optional<std::string> subtitle, stats;
    };
    const std::vector<Case> cases{
        {"a task without a kind", Status::Completed, std::nullopt, {}, {}, {}, {}, {}, "Background task finished", "checkmark.circle", {}, {}},
        {"a stopped agent", Status::Stopped, Kind::Agent, {}, {}, {}, {}, {}, "Background agent stopped", "stop.circle", {}, {}},
        {"a failed shell", Status::Failed, Kind::Shell, {}, std::string("make"), {}, {}, {}, "Background shell failed", "exclamationmark.triangle",
         std::string("make"), std::string("make")},
        {"a workflow", Status::Completed, Kind::Workflow, {}, {}, {}, {}, {}, "Background workflow finished", "square.stack.3d.up", {}, {}},
        {"another kind", Status::Completed, Kind::Other, {}, {}, {}, {}, {}, "Background task finished", "circle.dashed", {}, {}},
        {"a schedule", Status::Completed, Kind::Scheduled, {}, {}, {}, {}, {}, "Background task finished", "alarm", {}, {}},
        {"a command's summary gives the command", Status::Completed, Kind::Shell, std::string("Background command ls -la"), std::string("shell"), {}, {},
         {}, "Background shell finished", "terminal", std::string("ls -la"), std::string("ls -la")},
        {"the bare prefix falls back to the detail", Status::Completed, Kind::Shell, std::string("Background command "), std::string("shell"), {}, {}, {},
         "Background shell finished", "terminal", std::string("shell"), std::string("shell")},
        {"a delivered report is never shown", Status::Completed, Kind::Agent, std::string("This agent's report was delivered to you above"),
         std::string("Review the diff"), std::int64_t(12400), std::int64_t(3), {}, "Background agent finished", "sparkles", std::string("Review the diff"),
         std::string("Review the diff \u00B7 12k tokens \u00B7 3 tools")},
        {"any other summary as it is", Status::Completed, Kind::Agent, std::string("Found 2 bugs"), std::string("Review"), {}, std::int64_t(1), {},
         "Background agent finished", "sparkles", std::string("Found 2 bugs"), std::string("Found 2 bugs \u00B7 1 tool")},
        {"only a duration", Status::Completed, std::nullopt, {}, {}, {}, {}, std::int64_t(125000), "Background task finished", "checkmark.circle", {},
         std::string("2m 5s")},
        {"a duration's remainder is dropped", Status::Completed, std::nullopt, {}, {}, {}, {}, std::int64_t(59999), "Background task finished",
         "checkmark.circle", {}, std::string("59s")},
    };
    for (const Case &test : cases) {
        BackgroundTaskNotice notice;
        notice.status = test.status;
        notice.kind = test.kind;
        notice.summary = test.summary;
        notice.detail = test.detail;
        notice.tokens = test.tokens;
        notice.toolUses = test.toolUses;
        notice.durationMs = test.durationMs;
        EXPECT_EQ(BackgroundTaskRow::title(notice), test.title) << test.name;
        EXPECT_EQ(BackgroundTaskRow::symbolName(notice), test.symbol) << test.name;
        EXPECT_EQ(BackgroundTaskRow::subtitle(notice), test.subtitle) << test.name;
        EXPECT_EQ(BackgroundTaskRow::statsLine(notice), test.stats) << test.name;
    }
}

TEST(CardHeaders, EachItemNamesItsCardAsItsHeaderSays)
{
    const auto agent = [](std::optional<std::string> description, std::optional<std::string> kind) {
        return DisplayItem{DisplayItem::Agent{std::move(description), std::move(kind), std::nullopt, false}};
    };
    struct Case {
        const char *name;
        DisplayItem item;
        std::string line, symbol;
        std::optional<std::string> pill;
        bool error;
    };
    EditDiff diff;
    diff.added = 3;
    diff.removed = 0;
    const std::vector<Case> cases{
        {"a sub-agent's kind as a pill", agent(std::string("Review"), std::string("code-reviewer")), "Review", "sparkles", std::string("code reviewer"),
         false},
        {"the general kinds show none", agent(std::string("Review"), std::string("  General-Purpose ")), "Review", "sparkles", std::nullopt, false},
        {"nor does claude", agent(std::string("Review"), std::string("Claude")), "Review", "sparkles", std::nullopt, false},
        {"an empty description stays empty", agent(std::string(), std::nullopt), "", "sparkles", std::nullopt, false},
        {"only a missing one reads Subagent", agent(std::nullopt, std::string(" ")), "Subagent", "sparkles", std::nullopt, false},
        {"a failed call", DisplayItem{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("boom"), true, false, nullptr}}, "Run make", "",
         std::nullopt, true},
        {"an empty subtitle still adds its space", DisplayItem{DisplayItem::Tool{"Bash", "Run", std::string(), std::nullopt, false, false, nullptr}},
         "Run ", "", std::nullopt, false},
        {"an edit counts its lines, zeros too", DisplayItem{DisplayItem::Edit{"Edited", "a.py", std::nullopt, diff}}, "Edited a.py  +3 \u22120", "",
         std::nullopt, false},
        {"findings lead with the lens", DisplayItem{DisplayItem::Findings{{Finding{}}}}, "Reported 1 finding", "exclamationmark.magnifyingglass",
         std::nullopt, false},
        {"none is plural", DisplayItem{DisplayItem::Findings{{}}}, "Reported 0 findings", "exclamationmark.magnifyingglass", std::nullopt, false},
    };
    for (const Case &test : cases) {
        const CardHeaderText header = cardHeaderText(test.item);
        EXPECT_EQ(header.line(), test.line) << test.name;
        EXPECT_EQ(header.symbol, test.symbol) << test.name;
        EXPECT_EQ(header.pill, test.pill) << test.name;
        EXPECT_EQ(header.error, test.error) << test.name;
    }
}

TEST(SeamLabels, EachSeamReadsAsItsDivider)
{
    const auto compact = [](std::optional<std::string> trigger, long long pre, long long post, std::optional<std::string> error) {
        CompactSummary summary;
        summary.trigger = std::move(trigger);
        summary.preTokens = pre;
        summary.postTokens = post;
        summary.error = std::move(error);
        return TranscriptSeam{summary};
    };
    const auto change = [](std::string from, std::string to, std::optional<std::string> reason) {
        ModelChangeNotice notice;
        notice.from = std::move(from);
        notice.to = std::move(to);
        notice.reason = std::move(reason);
        return TranscriptSeam{notice};
    };
    const std::vector<std::pair<TranscriptSeam, std::string>> cases{
        {compact(std::string("auto"), 152345, 12000, {}), "Auto-compacted conversation \u00B7 152.3k \u2192 12.0k"},
        {compact(std::string("manual"), 999, 400, {}), "Compacted conversation \u00B7 999 \u2192 400"},
        {compact({}, 0, 5000, {}), "Compacted conversation"},
        {compact({}, 10, 5, std::string("Compaction failed.")), "Compaction failed"},
        {compact({}, 10, 5, std::string("Stopped..")), "Stopped."},
        {compact({}, 10, 5, std::string("No room")), "No room"},
        {change("opus", "sonnet", {}), "Switched model from opus to sonnet"},
        {change("opus", "sonnet", std::string()), "Switched model from opus to sonnet"},
        {change("opus", "sonnet", std::string("rate limited")), "Switched model from opus to sonnet \u2014 rate limited"},
        {TranscriptSeam{TranscriptSeam::SessionReset{}}, "Earlier session unavailable \u2014 continued in a new one"},
        {TranscriptSeam{TranscriptSeam::TruncatedReply{}}, "Reply cut short \u2014 the rest never reached this chat"},
    };
    for (const auto &[seam, label] : cases) EXPECT_EQ(seamDividerLabel(seam), label) << seam.name();
}

std::shared_ptr<AssistantBlockView> viewOf(const MessageBlock &block, const ChatMessage &message, double bodySize = 12)
{
    BlockViewContext context;
    context.bodySize = bodySize;
    context.rowIdentity = "row";
    BlockMotionStore motion;
    return makeAssistantBlockView(block, message, context, motion);
}

ChatMessage &plainMessage()
{
    static ChatMessage message(ChatMessage::Init{});
    return message;
}

TEST(FailureRow, ButtonsTakeClicksWhereTheyAreDrawnAndExplainThemselves)
{
    int resumed = 0;
    std::vector<std::optional<std::string>> usage;
    auto open = std::make_shared<AssistantOpenActions>();
    open->canResumeAfterLimit = [](const std::string &) { return true; };
    open->resumeAfterLimit = [&] { ++resumed; };
    open->openUsage = [&](const std::optional<std::string> &account) { usage.push_back(account); };
    TurnFailure failure;
    failure.text = "Usage limit reached";
    failure.isUsageLimit = true;
    failure.availableResets = 2;
    failure.accountID = "acct";
    BlockViewContext context;
    context.open = open;
    context.messageID = "m1";
    BlockMotionStore motion;
    auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Failure{failure}}, plainMessage(), context, motion);
    ASSERT_TRUE(view);
    // Drawn away from the origin, as the canvas places a row.
    const QRectF box(137, 420, 500, view->height(500));
    QImage image(800, 700, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->paint(painter, box, box);
    painter.end();
    // Find the buttons along the first line, in the box's coordinates.
    std::vector<std::pair<double, QString>> tips;
    for (double x = 0; x < box.width(); x += 1)
        if (const auto tip = view->toolTip(QPointF(x, 6)); tip && (tips.empty() || tips.back().second != *tip)) tips.emplace_back(x, *tip);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].second, QStringLiteral("Show current usage and available resets"));
    EXPECT_EQ(tips[1].second, QStringLiteral("Ask the assistant to pick this work back up"));
    EXPECT_TRUE(view->onButton(QPointF(tips[1].first + 2, 6)));
    EXPECT_FALSE(view->onButton(QPointF(2, 6))) << "the symbol is no button";
    EXPECT_TRUE(view->click(QPointF(tips[1].first + 2, 6)));
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(view->click(QPointF(tips[0].first + 2, 6)));
    EXPECT_EQ(usage, (std::vector<std::optional<std::string>>{std::string("acct")}));
    EXPECT_FALSE(view->click(QPointF(2, 6)));
}

TEST(AnsweredQuestions, EachQuestionShowsItsHeadingTextAndChips)
{
    const auto question = [](std::string header, std::string text, std::vector<std::string> chosen) {
        return AnsweredQuestion{Uuid::random(), std::move(header), std::move(text), std::move(chosen)};
    };
    struct Case {
        const char *name;
        std::vector<AnsweredQuestion> questions;
        std::string text;
    };
    const std::vector<Case> cases{
        {"heading, text, two answers", {question("Colour", "Which colours?", {"Red", "Blue"})}, "Colour\nWhich colours?\nRed, Blue"},
        {"no heading", {question("", "Proceed?", {"Yes"})}, "Proceed?\nYes"},
        {"no question: chips only", {question("Plan", "", {"A"})}, "Plan\nA"},
        {"skipped", {question("Plan", "Which plan?", {})}, "Plan\nWhich plan?\nSkipped"},
        {"two questions in order", {question("", "First?", {"1"}), question("", "Second?", {})}, "First?\n1\nSecond?\nSkipped"},
    };
    for (const Case &test : cases) {
        const MessageBlock block{MessageBlock::Item{DisplayItem{DisplayItem::Questions{test.questions}}}};
        const auto view = viewOf(block, plainMessage());
        ASSERT_TRUE(view) << test.name << ": a question call is its own view, not a tool row";
        EXPECT_EQ(view->plainText().toStdString(), test.text) << test.name;
        EXPECT_EQ(view->describe().rfind("questions", 0), 0u) << test.name;
    }
    // The question's text wraps and the block grows with it; the chips
    // follow the body size, the heading does not.
    const std::vector<AnsweredQuestion> one{question("Colour", "Which colours should the new theme use for its accents?", {"Red"})};
    const MessageBlock block{MessageBlock::Item{DisplayItem{DisplayItem::Questions{one}}}};
    const auto view = viewOf(block, plainMessage());
    const double wide = view->height(600), narrow = view->height(120);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(viewOf(block, plainMessage(), 20)->height(600), wide);

    // Chips stand on their line's top: a short chip beside one whose text
    // wraps keeps its one line at the top, not centred on the tall one.
    const std::vector<AnsweredQuestion> chips{
        question("", "", {"a long answer whose words cannot share one line with the chip beside it", "B"})};
    const MessageBlock chipBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{chips}}}};
    const auto chipView = viewOf(chipBlock, plainMessage());
    const double width = 200;
    chipView->height(width);
    const auto longChip = chipView->segmentRect("q0.chip0", width), shortChip = chipView->segmentRect("q0.chip1", width);
    ASSERT_TRUE(longChip && shortChip);
    ASSERT_GT(longChip->height(), 2 * shortChip->height()) << "the long chip wraps";
    EXPECT_DOUBLE_EQ(shortChip->top(), longChip->top());
}

// How many pixels of an image pass a test.
int countPixels(const QImage &image, const std::function<bool(QColor)> &test)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found += test(image.pixelColor(x, y));
    return found;
}

// A hosted tool header reads as the canvas's: a subtitle given, even an
// empty one, follows the title after its space; a missing one adds nothing.
TEST(CardHeaders, AHostedHeadersEmptySubtitleStillAddsItsSpace)
{
    const auto header = [](std::optional<std::string> subtitle) {
        BlockViewContext context;
        context.rowIdentity = "row";
        BlockMotionStore motion;
        const DisplayItem item{DisplayItem::Tool{"Bash", "Run", std::move(subtitle), std::nullopt, false, true, nullptr}};
        return makeAssistantBlockView(MessageBlock{MessageBlock::Item{item}}, plainMessage(), context, motion);
    };
    const auto empty = header(std::string());
    const auto missing = header(std::nullopt);
    ASSERT_TRUE(empty && missing);
    EXPECT_EQ(empty->plainText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Run "));
    EXPECT_EQ(missing->plainText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Run"));
    EXPECT_EQ(header(std::string("make"))->plainText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Run make"));
    // The title's box takes the space too.
    const auto emptyBox = empty->disclosureTitleBox(500), missingBox = missing->disclosureTitleBox(500);
    ASSERT_TRUE(emptyBox && missingBox);
    EXPECT_GT(emptyBox->width(), missingBox->width());
}

// A failed call's header: bright while it runs (the shimmer's ink, never
// red), red once it has settled; a sub-agent's kind on its quiet capsule.
TEST(CardHeaders, PixelsAFailedCallSettlesRedAndAKindSitsOnItsCapsule)
{
    const auto paint = [](const DisplayItem &item, bool dark) {
        BlockViewContext context;
        context.dark = dark;
        context.rowIdentity = "row";
        BlockMotionStore motion;
        auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{item}}, plainMessage(), context, motion);
        const double height = view->height(500);
        QImage image(500, int(height), QImage::Format_ARGB32);
        image.fill(dark ? QColor(30, 30, 32) : Qt::white);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 500, height), QRectF(0, 0, 500, height));
        return image;
    };
    const auto reddish = [](QColor c) { return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    for (bool dark : {false, true}) {
        const DisplayItem failed{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("boom"), true, false, nullptr}};
        const DisplayItem running{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("boom"), true, true, nullptr}};
        const DisplayItem fine{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("ok"), false, false, nullptr}};
        EXPECT_GT(countPixels(paint(failed, dark), reddish), 20) << dark;
        EXPECT_EQ(countPixels(paint(running, dark), reddish), 0) << "lifted while running" << dark;
        EXPECT_EQ(countPixels(paint(fine, dark), reddish), 0) << dark;
        // The capsule: a faint fill wider than the kind's letters.
        const QImage plain = paint(DisplayItem{DisplayItem::Agent{std::string("Review"), std::nullopt, std::nullopt, false}}, dark);
        const QImage pill = paint(DisplayItem{DisplayItem::Agent{std::string("Review"), std::string("code-reviewer"), std::nullopt, false}}, dark);
        const QColor background = plain.pixelColor(499, 0);
        const auto inked = [&](QColor c) { return c != background; };
        EXPECT_GT(countPixels(pill, inked), countPixels(plain, inked) + 200) << "the pill's plate and letters" << dark;
    }
}

// A failed shell's row in light and dark: its mark in red, "Show Output"
// in the accent beside the title while its output is a regular file, and a
// second line of its facts; a finished one's mark in the secondary ink.
TEST(BackgroundTaskRow, PixelsRedMarkAccentButtonAndAFactsLine)
{
    const std::string folder = testing::makeTemporaryFolder("task-row");
    const std::string output = folder + "/out.log";
    std::ofstream(output) << "log\n";
    const auto paint = [](const BackgroundTaskNotice &notice, bool dark, double &height) {
        BlockViewContext context;
        context.dark = dark;
        BlockMotionStore motion;
        auto view = makeAssistantBlockView(MessageBlock{MessageBlock::BackgroundTask{notice}}, plainMessage(), context, motion);
        height = view->height(400);
        QImage image(400, int(height), QImage::Format_ARGB32);
        image.fill(dark ? QColor(30, 30, 32) : Qt::white);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        return std::pair(image, view);
    };
    BackgroundTaskNotice failed;
    failed.status = BackgroundTaskNotice::Status::Failed;
    failed.kind = AssistantBackgroundTask::Kind::Shell;
    failed.summary = "Background command make test";
    failed.outputFile = output;
    failed.durationMs = 3000;
    BackgroundTaskNotice finished = failed;
    finished.status = BackgroundTaskNotice::Status::Completed;
    finished.summary.reset();
    finished.durationMs.reset();
    finished.outputFile.reset();
    for (bool dark : {false, true}) {
        const QColor accent = EditorPalette::resolvedAccentColor(dark);
        const auto accentish = [&](QColor c) { return c.hsvSaturation() > 60 && std::abs(c.hsvHue() - accent.hsvHue()) < 15; };
        const auto reddish = [](QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; };
        double tall = 0, short_ = 0;
        const auto [failedImage, failedView] = paint(failed, dark, tall);
        const auto [finishedImage, finishedView] = paint(finished, dark, short_);
        EXPECT_EQ(failedView->describe(), "task exclamationmark.triangle Background shell failed [Show Output] | make test \u00B7 3s");
        EXPECT_GT(tall, short_ + 8) << "the facts take a second line" << dark;
        // The mark sits in the 14-point column before the title.
        const QImage mark = failedImage.copy(0, 0, 14, int(tall));
        EXPECT_GT(countPixels(mark, reddish), 4) << "a failed task's mark is red" << dark;
        EXPECT_EQ(countPixels(finishedImage.copy(0, 0, 14, int(short_)), reddish), 0) << dark;
        EXPECT_GT(countPixels(finishedImage.copy(0, 0, 14, int(short_)), [&](QColor c) { return c != finishedImage.pixelColor(399, 0); }), 4)
            << "a finished one's mark is drawn in the quiet ink" << dark;
        EXPECT_GT(countPixels(failedImage, accentish), 20) << "Show Output in the accent" << dark;
        EXPECT_EQ(countPixels(finishedImage, accentish), 0) << dark;
        // Its click opens the file, and only there.
        std::string opened;
        BlockViewContext context;
        auto open = std::make_shared<AssistantOpenActions>(*AssistantOpenActions::defaults());
        open->openFile = [&](const std::string &path) { opened = path; };
        context.open = open;
        context.dark = dark;
        BlockMotionStore motion;
        auto view = makeAssistantBlockView(MessageBlock{MessageBlock::BackgroundTask{failed}}, plainMessage(), context, motion);
        const double height = view->height(400);
        QImage image(400, int(height), QImage::Format_ARGB32);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        painter.end();
        int buttonX = -1;
        for (int x = 399; x >= 0 && buttonX < 0; --x)
            for (int y = 0; y < int(height) / 2; ++y)
                if (accentish(failedImage.pixelColor(x, y))) {
                    buttonX = x - 2;
                    break;
                }
        ASSERT_GT(buttonX, 0);
        EXPECT_FALSE(view->click(QPointF(30, 6))) << "the title takes no click";
        EXPECT_TRUE(view->onButton(QPointF(buttonX, 8)));
        EXPECT_TRUE(view->click(QPointF(buttonX, 8)));
        EXPECT_EQ(opened, output);
    }
}

// An answer chip's check mark is the symbol painter's "checkmark" at 9
// points in the chip's accent, centred on the chip's height, 8 in from its
// side and 4 before its text: no glyph of a font. Light and dark.
// In the summary the user's bubble is its first two lines, 5 points above
// and below them; in the other modes all its lines, 8 above and below.
// A paint device that keeps the order of what is drawn on it: a filled
// rectangle by its place, anything else as "other".
class DrawOrder : public QPaintDevice {
public:
    struct Engine : QPaintEngine {
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        std::vector<std::optional<QRectF>> drawn;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i) drawn.emplace_back(rects[i]);
        }
        void drawRects(const QRect *rects, int count) override
        {
            for (int i = 0; i < count; ++i) drawn.emplace_back(QRectF(rects[i]));
        }
        void drawPath(const QPainterPath &) override { drawn.emplace_back(); }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { drawn.emplace_back(); }
        void drawTextItem(const QPointF &, const QTextItem &) override { drawn.emplace_back(); }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { drawn.emplace_back(); }
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { drawn.emplace_back(); }
        Type type() const override { return QPaintEngine::User; }
    };
    mutable Engine engine;
    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 72;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }
};

// A peer's message lies under the faint bar at its leading edge: the bar
// is drawn last, over the row's content.
TEST(SystemRows, APeersBarLiesOverTheRow)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = "The build is green.\n\n```sh\nmake check\n```";
    const auto view = viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage());
    const double height = view->height(400);
    DrawOrder device;
    QPainter painter(&device);
    view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
    painter.end();
    const auto &drawn = device.engine.drawn;
    ASSERT_GT(drawn.size(), 3u) << "the symbol, the title, the prose and the code were drawn";
    ASSERT_TRUE(drawn.back()) << "the last thing drawn is a rectangle";
    EXPECT_EQ(*drawn.back(), QRectF(0, 0, 2, height)) << "the bar, the row's height at its leading edge";
}

// The view of a user's message of `text` in a mode and appearance.
std::shared_ptr<AssistantBlockView> userBubble(const std::string &text, TranscriptMode mode, bool dark = false)
{
    ChatMessage::Init init;
    init.role = Role::User;
    init.content = {ContentBlock::text(text)};
    const ChatMessage message(std::move(init));
    BlockViewContext context;
    context.bodySize = 12;
    context.dark = dark;
    context.mode = mode;
    context.rowIdentity = "row";
    BlockMotionStore motion;
    return makeAssistantBlockView(MessageBlock{MessageBlock::UserBubble{}}, message, context, motion);
}

TEST(UserBubbles, TheSummarysBubbleShowsTwoLinesPaddedFive)
{
    const auto bubble = [](const std::string &text, TranscriptMode mode) { return userBubble(text, mode); };
    const double width = 600;
    const auto oneLine = bubble("Fix the parser", TranscriptMode::Normal);
    ASSERT_TRUE(oneLine);
    const double normal = oneLine->height(width), summary = bubble("Fix the parser", TranscriptMode::Summary)->height(width);
    EXPECT_DOUBLE_EQ(normal - summary, 2 * (8 - 5));
    const std::string five = "one\ntwo\nthree\nfour\nfive";
    const auto all = bubble(five, TranscriptMode::Normal), two = bubble(five, TranscriptMode::Summary);
    const auto twoLines = bubble("one\ntwo", TranscriptMode::Summary);
    EXPECT_GT(all->height(width) - 16, 2 * (twoLines->height(width) - 10)) << "all five lines";
    EXPECT_DOUBLE_EQ(two->height(width), twoLines->height(width)) << "the summary shows two";
    // Nothing of the third line is drawn.
    const double height = two->height(width);
    QImage image(int(width), int(height) + 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    two->paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height + 20));
    painter.end();
    int below = 0;
    for (int y = int(height); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) below += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(below, 0);
}

// A summary's bubble cut after its second line says so: "…" closes the
// line, after the line's words, and the bubble stays two lines tall; a
// long paragraph cut inside its second line gives up what the "…" needs.
TEST(UserBubbles, TheSummarysCutBubbleEndsItsLastLineWithAnEllipsis)
{
    const double width = 600;
    for (const bool dark : {false, true}) {
        const auto bubble = [&](const std::string &text) { return userBubble(text, TranscriptMode::Summary, dark); };
        const QColor ground = dark ? Qt::black : Qt::white;
        const auto paint = [&](const std::shared_ptr<AssistantBlockView> &view) {
            const double height = view->height(width);
            QImage image(int(width), int(height), QImage::Format_ARGB32);
            image.fill(ground);
            QPainter painter(&image);
            view->paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
            painter.end();
            return image;
        };
        const std::string name = dark ? "dark" : "light";
        const auto cut = bubble("one\ntwo\nx\ny"), whole = bubble("one\ntwo"), told = bubble("one\ntwo\u2026");
        ASSERT_EQ(cut->height(width), whole->height(width)) << name;
        EXPECT_EQ(paint(cut), paint(told)) << name << ": the second line ends in the ellipsis";
        EXPECT_NE(paint(cut), paint(whole)) << name;

        // A paragraph wrapped over many lines: two lines, the last ending in "…".
        std::string words;
        for (int i = 0; i < 80; ++i) words += "word" + std::to_string(i) + " ";
        const auto wrapped = bubble(words);
        EXPECT_EQ(wrapped->height(width), whole->height(width)) << name << ": two lines tall";
        const QImage wrappedImage = paint(wrapped);
        int below = 0;
        for (int y = 0; y < wrappedImage.height(); ++y)
            for (int x = 0; x < wrappedImage.width(); ++x) below += wrappedImage.pixel(x, y) != ground.rgb();
        EXPECT_GT(below, 0) << name;
    }
}

TEST(AnsweredQuestions, AnAnswersCheckIsTheCheckmarkSymbol)
{
    for (const bool dark : {false, true}) {
        BlockViewContext context;
        context.dark = dark;
        BlockMotionStore motion;
        const std::vector<AnsweredQuestion> questions{{Uuid::random(), "", "", {"Yes"}}};
        const auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{questions}}}}, plainMessage(),
                                                 context, motion);
        const double height = view->height(400);
        const QColor ground = dark ? QColor(30, 30, 32) : Qt::white;
        QImage image(400, int(height), QImage::Format_ARGB32);
        image.fill(ground);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        painter.end();
        const std::optional<QRectF> text = view->segmentRect("q0.chip0", 400);
        ASSERT_TRUE(text) << dark;
        // The chip's plate: 3 above and below its text; the check 8 in from
        // its side, 9 wide, then 4 before the text.
        const QRectF chip(10, text->top() - 3, text->right() + 8 - 10, text->height() + 6);
        EXPECT_DOUBLE_EQ(text->left(), 10 + 8 + 9 + 4) << dark;
        const QRectF check(chip.left() + 8, chip.center().y() - 4.5, 9, 9);
        // The same symbol drawn on the plate's own colour, from the gap before the text.
        const QColor plate = image.pixelColor(int(check.right() + 2), int(chip.center().y()));
        QImage expected(image.size(), QImage::Format_ARGB32);
        expected.fill(plate);
        QPainter reference(&expected);
        FileGlyphs::paintSymbol(reference, "checkmark", check, EditorPalette::resolvedAccentColor(dark), 1.5);
        reference.end();
        int inked = 0, differ = 0;
        const QRect area = check.toAlignedRect().adjusted(-1, -2, 1, 2);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor want = expected.pixelColor(x, y), got = image.pixelColor(x, y);
                inked += want != plate;
                differ += std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) + std::abs(want.blue() - got.blue()) > 24;
            }
        EXPECT_GT(inked, 10) << dark;
        EXPECT_EQ(differ, 0) << dark << ": the check is the symbol, where it should stand";
    }
}

TEST(AnsweredQuestions, PixelsFrameAccentChipsAndASecondarySkip)
{
    const auto paint = [](const std::vector<AnsweredQuestion> &questions, bool dark) {
        BlockViewContext context;
        context.dark = dark;
        BlockMotionStore motion;
        const MessageBlock block{MessageBlock::Item{DisplayItem{DisplayItem::Questions{questions}}}};
        auto view = makeAssistantBlockView(block, plainMessage(), context, motion);
        const double height = view->height(400);
        QImage image(400, int(height), QImage::Format_ARGB32);
        image.fill(dark ? QColor(30, 30, 32) : Qt::white);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        return image;
    };
    for (bool dark : {false, true}) {
        const QColor accent = EditorPalette::resolvedAccentColor(dark);
        const auto accentish = [&](QColor c) {
            return c.hsvSaturation() > 40 && std::abs(c.hsvHue() - accent.hsvHue()) < 20;
        };
        const QImage answered = paint({{Uuid::random(), "Plan", "Which plan?", {"Fast"}}}, dark);
        const QImage skipped = paint({{Uuid::random(), "Plan", "Which plan?", {}}}, dark);
        EXPECT_GT(countPixels(answered, accentish), 30) << "an answer's chip is tinted with the accent" << dark;
        EXPECT_EQ(countPixels(skipped, accentish), 0) << "a skipped question has no accent" << dark;
        // The frame: a faint line at the block's left edge, mid-height.
        const QColor edge = answered.pixelColor(0, answered.height() / 2);
        const QColor inside = answered.pixelColor(3, answered.height() / 2);
        EXPECT_NE(edge, inside) << "framed" << dark;
    }
}

TEST(SystemRows, PeerMessagesAndWakeupsAreTheirOwnRows)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.fromName = "Builder";
    peer.text = "The build is **green**.";
    const auto peerView = viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage());
    ASSERT_TRUE(peerView);
    EXPECT_EQ(peerView->describe(), "peer " + peer.title() + " | The build is green.");
    peer.handbackTaskID = "task-1";
    EXPECT_EQ(viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage())->describe().rfind("handback ", 0), 0u);
    // A peer's message and a failure's details are whole markdown: blocks
    // as well as inline marks (a fence shows its code, not its backticks).
    peer.text = "Two steps:\n\n1. build\n2. test\n\n```sh\nmake check\n```";
    const QString steps = viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage())->plainText();
    EXPECT_TRUE(steps.contains(QStringLiteral("make check"))) << steps.toStdString();
    EXPECT_FALSE(steps.contains(QStringLiteral("```"))) << steps.toStdString();
    TurnFailure failure;
    failure.text = "The tool said:\n\n```\nENOSPC\n```";
    const QString details = viewOf(MessageBlock{MessageBlock::Failure{failure}}, plainMessage())->plainText();
    EXPECT_TRUE(details.contains(QStringLiteral("ENOSPC")));
    EXPECT_FALSE(details.contains(QStringLiteral("```"))) << details.toStdString();

    WakeupNotice wakeup;
    wakeup.scheduledFor = Date::fromUnix(1700000000);
    wakeup.cronJobID = "job";
    const auto cron = viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage());
    ASSERT_TRUE(cron);
    EXPECT_EQ(cron->describe().rfind("wakeup Scheduled task ran at ", 0), 0u) << cron->describe();
    wakeup.cronJobID.reset();
    wakeup.reason = "Check the deploy";
    const auto woke = viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage());
    EXPECT_EQ(woke->describe().rfind("wakeup Woke up at ", 0), 0u) << woke->describe();
    EXPECT_TRUE(woke->plainText().endsWith(QStringLiteral("\nCheck the deploy")));
    // The reason adds a line, at most three of them.
    const double one = woke->height(400);
    wakeup.reason.reset();
    EXPECT_LT(viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage())->height(400), one);
    wakeup.reason = std::string(2000, 'x') + " end";
    for (size_t i = 0; i < 200; ++i) wakeup.reason->insert(i * 10, " ");
    const auto longReason = viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage());
    EXPECT_LT(longReason->height(200), one + 3 * QFontMetricsF(systemFont(12)).lineSpacing() + 2);
}

// A peer's message and a failure's details start flush under their first
// line: the leading the prose's line height adds above its first line is
// taken off, as every prose row takes it off.
TEST(SystemRows, NoticeProseSitsFlushUnderItsFirstLine)
{
    const double width = 400, size = 14, lineSpacing = 14 * 0.32;
    const auto prose = [&](const std::string &text) {
        return proseRunAttributedString(*MarkdownRenderCache::shared().chunks(text), size, lineSpacing, std::nullopt, false);
    };
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = "The build is green.";
    const AttrString peerText = prose(peer.text);
    const double extra = firstLineExtraLeading(peerText);
    ASSERT_GT(extra, 0.5) << "the prose's line height adds leading above its first line";
    const double titleHeight = std::ceil(QFontMetricsF(systemFont(12)).height());
    EXPECT_DOUBLE_EQ(viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage())->height(width),
                     4 + titleHeight + 4 + std::ceil(RichTextLayout(peerText, width - 10, false).height() - extra) + 4);
    TurnFailure failure;
    failure.text = "The server went away.";
    const AttrString details = prose(failure.text);
    const double lineHeight = std::ceil(QFontMetricsF(systemFont(size * 6 / 7 + 1)).height());
    EXPECT_DOUBLE_EQ(viewOf(MessageBlock{MessageBlock::Failure{failure}}, plainMessage())->height(width),
                     lineHeight + 2 + std::ceil(RichTextLayout(details, width, false).height() - firstLineExtraLeading(details)));
}

// An open sub-agent member's report, in its group's box, starts flush
// under the member's header as well.
TEST(AgentReport, AnOpenMembersReportSitsFlushUnderItsHeader)
{
    const std::string report = "The member's report reads as prose.";
    const MessageBlock block{MessageBlock::Item{DisplayItem{DisplayItem::Agent{std::string("Review"), std::nullopt, report, false}}}};
    BlockViewContext context;
    context.bodySize = 12;
    context.rowIdentity = "row";
    context.open = AssistantOpenActions::defaults();
    BlockMotionStore motion;
    context.expanded = false;
    const double header = makeAssistantBlockView(block, plainMessage(), context, motion)->height(400);
    context.expanded = true;
    context.groupBox = GroupBoxPosition::Only;
    const auto open = makeAssistantBlockView(block, plainMessage(), context, motion);
    const auto words = ProseRun::text({MarkdownRenderCache::shared().chunks(report), 14, 14 * 0.32, std::nullopt, std::nullopt},
                                      *AssistantOpenActions::defaults(), false);
    const double extra = firstLineExtraLeading(*words);
    ASSERT_GT(extra, 0.5);
    // The header, the 4-point gap, the words in the plate 10 points in, the 8 points that close the box.
    EXPECT_DOUBLE_EQ(open->height(400), header + 4 + std::ceil(RichTextLayout(*words, 380, false).height() - extra) + 8);

    // A fence in the report is a code block of its own under the header,
    // found under its own segment and answering a right-click with its menu.
    const std::string fenced = "Found it:\n\n```python\nx = 1\n```\n\nDone.";
    const MessageBlock withFence{MessageBlock::Item{DisplayItem{DisplayItem::Agent{std::string("Review"), std::nullopt, fenced, false}}}};
    const auto member = makeAssistantBlockView(withFence, plainMessage(), context, motion);
    std::vector<std::string> ids;
    for (const ProseSegment &segment : member->findSegments()) ids.push_back(segment.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "code1"), ids.end()) << ::testing::PrintToString(ids);
    const auto fence = member->segmentRect("code1", 400);
    ASSERT_TRUE(fence);
    EXPECT_GT(fence->top(), header);
    EXPECT_TRUE(member->selectableText().contains(QStringLiteral("x = 1")));
    // Then the message's entry, where the row offers it: a sub-agent's card is no tool call.
    auto copying = std::make_shared<AssistantOpenActions>();
    copying->copyMessage = [] {};
    context.open = copying;
    const auto offered = makeAssistantBlockView(withFence, plainMessage(), context, motion);
    for (const auto &[view, last] : {std::pair{member, std::string("Wrap Lines")}, std::pair{offered, std::string("Copy Message")}}) {
        view->height(400);
        view->aimMenu(fence->center());
        std::vector<std::string> titles;
        for (const BlockMenuItem &item : view->menuItems()) titles.push_back(item.title.toStdString());
        ASSERT_GE(titles.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 3), (std::vector<std::string>{"Copy", "Open in Editor", "Wrap Lines"}));
        EXPECT_EQ(titles.back(), last);
    }
}

// A to-do plan's words, a peer's message and a failure's details select
// as the text they draw; a to-do's status mark and its tab copy as nothing.
TEST(SystemRows, NoticeProseAndToDosSelectAsTheyDraw)
{
    TodoItem todo;
    todo.text = "Write greet";
    todo.status = TodoItem::Status::Completed;
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = "The build is green.";
    TurnFailure failure;
    failure.text = "The server went away.";
    TurnFailure fenced;
    fenced.text = "The tool said:\n\n```\nENOSPC left\n```";
    struct Case {
        const char *name;
        MessageBlock block;
        QString copied; // the selectable text with the word joiners a copy drops taken out
        QString word;   // a word that is drawn where its rectangles say
    };
    const std::vector<Case> cases{
        {"to-do plan", MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, QStringLiteral("Write greet"), QStringLiteral("greet")},
        {"peer message", MessageBlock{MessageBlock::Peer{peer}}, QStringLiteral("The build is green."), QStringLiteral("green")},
        {"failure details", MessageBlock{MessageBlock::Failure{failure}}, QStringLiteral("The server went away."), QStringLiteral("away")},
        // Its prose and its code block select as one text, a line break between them.
        {"failure details with a fence", MessageBlock{MessageBlock::Failure{fenced}}, QStringLiteral("The tool said:\nENOSPC left"),
         QStringLiteral("ENOSPC")},
    };
    for (const Case &test : cases) {
        const auto view = viewOf(test.block, plainMessage());
        const double width = 400, height = view->height(width);
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
        painter.end();
        const QString selectable = view->selectableText();
        QString copied = selectable;
        copied.remove(QChar(0x2060));
        EXPECT_EQ(copied, test.copied) << test.name;
        const int from = int(selectable.indexOf(test.word)), to = from + int(test.word.size());
        ASSERT_GE(from, 0) << test.name;
        const std::vector<QRectF> rects = view->selectionRects(from, to);
        ASSERT_EQ(rects.size(), 1u) << test.name;
        // The word's ink lies in its rectangle, and a point in it finds a caret inside the word.
        const QRect word = rects[0].toAlignedRect().intersected(image.rect());
        int ink = 0;
        for (int y = word.top(); y <= word.bottom(); ++y)
            for (int x = word.left(); x <= word.right(); ++x) ink += qGray(image.pixel(x, y)) < 160;
        EXPECT_GT(ink, 10) << test.name;
        const int caret = view->selectionOffsetAt(rects[0].center());
        EXPECT_TRUE(caret >= from && caret <= to) << test.name << " " << caret;
    }
}

// A fence in a peer's message or a failure's details is coloured as the
// transcript's fences are, off the main thread; until then it reads in
// the plain ink.
TEST(SystemRows, FencesInNoticesColourOnAWorker)
{
    // Each row its own code, so each waits for its own colours.
    const auto markdown = [](const std::string &name) { return "It failed here:\n\n```python\ndef " + name + "():\n    return 1\n```"; };
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = markdown("peer_fence");
    TurnFailure failure;
    failure.text = markdown("failure_fence");
    for (const MessageBlock &block : {MessageBlock{MessageBlock::Peer{peer}}, MessageBlock{MessageBlock::Failure{failure}}}) {
        bool repainted = false;
        BlockViewContext context;
        context.bodySize = 12;
        context.rowIdentity = "row";
        context.repaint = [&] { repainted = true; };
        BlockMotionStore motion;
        const auto view = makeAssistantBlockView(block, plainMessage(), context, motion);
        const double width = 400, height = view->height(width);
        const auto saturated = [&] {
            QImage image(int(width), int(height), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            view->paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
            painter.end();
            // Below the row's first line (a failure's heading is red), where the prose lies.
            const int below = 24;
            return countPixels(image.copy(0, below, image.width(), image.height() - below),
                               [](QColor c) { return c.hsvSaturation() > 90 && c.value() > 60; });
        };
        EXPECT_EQ(saturated(), 0) << view->describe() << ": the plain ink first";
        CodeColouring::shared().waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(repainted) << view->describe();
        EXPECT_GT(saturated(), 10) << view->describe() << ": the keywords coloured";
        EXPECT_DOUBLE_EQ(view->height(width), height) << "colours change no line";
    }
}

// A diff fence in a notice, once coloured, lays its lines' washes across
// its plate, as the reply's diff fences do.
TEST(SystemRows, ADiffFenceInANoticeWashesItsLines)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = "The change:\n\n```diff\n+notice_wash = 2\n```";
    BlockViewContext context;
    context.bodySize = 12;
    context.rowIdentity = "row";
    BlockMotionStore motion;
    const auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Peer{peer}}, plainMessage(), context, motion);
    const double width = 400;
    view->height(width);
    const auto plate = view->segmentRect("code1", width);
    ASSERT_TRUE(plate);
    const auto washed = [&] {
        const double height = view->height(width);
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
        painter.end();
        // Right of the line's text, inside the plate: only a wash tints it.
        return countPixels(image.copy(QRect(int(plate->right()) - 60, int(plate->top()), 50, int(plate->height()))),
                           [](QColor c) { return c.hsvSaturation() > 10 && c.green() > c.red(); });
    };
    EXPECT_EQ(washed(), 0) << "no wash before the colours land";
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_GT(washed(), 20);
}

// The wake-up's alarm is drawn in medium weight, a little heavier than
// the other notices' regular symbols.
TEST(SystemRows, AWakeupsAlarmIsMedium)
{
    WakeupNotice wakeup;
    wakeup.scheduledFor = Date::fromUnix(1700000000);
    const auto view = viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage());
    const double height = view->height(300);
    const auto inkIn = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(300, int(height), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        // The ink in the symbol's column only: the title starts beyond it.
        long long ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 14; ++x) ink += 255 - qGray(image.pixel(x, y));
        return ink;
    };
    const long long drawn = inkIn([&](QPainter &painter) { view->paint(painter, QRectF(0, 0, 300, height), QRectF(0, 0, 300, height)); });
    const QFontMetricsF metrics(systemFont(13));
    const QPointF centre(6, 4 + metrics.ascent() - metrics.capHeight() / 2);
    const QColor secondary = transcriptSecondaryColor()->resolve(false);
    const auto symbol = [&](FileIcon::Weight weight) {
        return inkIn([&](QPainter &painter) { FileGlyphs::paintSymbol(painter, "alarm", centre, 12, weight, secondary); });
    };
    const long long medium = symbol(FileIcon::Weight::Medium), regular = symbol(FileIcon::Weight::Regular);
    ASSERT_GT(medium, regular);
    EXPECT_EQ(drawn, medium);
}

// A fence in a peer's message or a failure's details is a code block of
// its own, as in a reply: on its plate, between the prose runs a prose
// size apart, with its own menu; unwrapped it scrolls sideways, and
// "Wrap Lines" wraps it. The runs are rendered under their group's key.
// A notice's fences keep their sideways places for their row while it
// stands: a view built again keeps each fence it still has, and forgets a
// fence it lost; a row that went takes its places, and its steps', with it.
TEST(SystemRows, ANoticesFencePlacesLastAsLongAsTheirFenceAndRow)
{
    const std::string wide = std::string(200, 'x');
    const auto notice = [&](int fences) {
        PeerMessage peer;
        peer.from = "other-chat";
        peer.text = "Before.";
        for (int i = 0; i < fences; ++i) peer.text += "\n\n```\n" + wide + "\n```";
        return MessageBlock{MessageBlock::Peer{peer}};
    };
    BlockViewContext context;
    context.bodySize = 12;
    context.rowIdentity = "row";
    BlockMotionStore motion;
    const auto scrolled = [&](int fences, const std::string &segment) {
        auto view = makeAssistantBlockView(notice(fences), plainMessage(), context, motion);
        view->height(400);
        const auto plate = view->segmentRect(segment, 400);
        EXPECT_TRUE(plate) << segment;
        if (plate && segment.rfind("code", 0) == 0) { EXPECT_GT(view->sidewaysRoom(plate->center()), 0); }
        return view;
    };
    auto first = scrolled(2, "code2");
    ASSERT_TRUE(first->scrollSideways(40));
    ASSERT_EQ(motion.fenceSideways.count("row"), 1u);
    EXPECT_EQ(motion.fenceSideways.at("row").size(), 2u);
    EXPECT_EQ(*motion.fenceSideways.at("row").at(2), 40);
    // Built again with its two fences, the row's second fence is still scrolled.
    scrolled(2, "code2");
    EXPECT_EQ(*motion.fenceSideways.at("row").at(2), 40);
    // With one fence, the other's place goes.
    scrolled(1, "code1");
    EXPECT_EQ(motion.fenceSideways.at("row").size(), 1u);
    EXPECT_FALSE(motion.fenceSideways.at("row").count(2));
    // The row's other motion is swept with it; other rows' stays.
    motion.sideways["row"] = std::make_shared<double>(3);
    motion.sideways["other"] = std::make_shared<double>(5);
    motion.fenceSideways["other"][1] = std::make_shared<double>(7);
    motion.sweep([](const std::string &row) { return row != "row"; });
    EXPECT_FALSE(motion.fenceSideways.count("row"));
    EXPECT_FALSE(motion.sideways.count("row"));
    EXPECT_EQ(*motion.sideways.at("other"), 5);
    EXPECT_EQ(*motion.fenceSideways.at("other").at(1), 7);
    // A notice without fences keeps nothing.
    scrolled(1, "code1");
    ASSERT_TRUE(motion.fenceSideways.count("row"));
    scrolled(0, "prose0");
    EXPECT_FALSE(motion.fenceSideways.count("row"));
}

TEST(SystemRows, AFenceInANoticeIsItsOwnCodeBlock)
{
    const std::string code = "print('" + std::string(120, 'x') + "')";
    const std::string markdown = "Before it:\n\n```python\n" + code + "\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |";
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = markdown;
    TurnFailure failure;
    failure.text = markdown;
    for (const bool dark : {false, true})
        for (const MessageBlock &block : {MessageBlock{MessageBlock::Peer{peer}}, MessageBlock{MessageBlock::Failure{failure}}}) {
            std::vector<std::pair<std::string, std::string>> opened;
            auto open = std::make_shared<AssistantOpenActions>();
            open->openInEditor = [&](const std::string &text, const std::string &extension) { opened.emplace_back(text, extension); };
            int relayouts = 0;
            BlockViewContext context;
            context.dark = dark;
            context.bodySize = 12;
            context.rowIdentity = "row";
            context.open = open;
            context.relayout = [&] { ++relayouts; };
            BlockMotionStore motion;
            const auto view = makeAssistantBlockView(block, plainMessage(), context, motion);
            const std::string name = view->describe() + (dark ? " dark" : " light");
            std::vector<std::string> ids;
            for (const ProseSegment &segment : view->findSegments()) ids.push_back(segment.id);
            EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()), (std::vector<std::string>{"prose0", "code1", "prose2"})) << name;
            // Each run under its group's own key.
            for (const int group : {0, 2})
                EXPECT_TRUE(MarkdownRenderCache::shared().rendered(
                    markdownRenderKey(markdownCacheKey(group, markdown, ""), 14, 14 * 0.32, open->renderToken(), dark)))
                    << name << " run " << group;

            const double width = 400;
            const double height = view->height(width);
            const std::optional<QRectF> plate = view->segmentRect("code1", width);
            const std::optional<QRectF> before = view->segmentRect("prose0", width), table = view->segmentRect("prose2", width);
            ASSERT_TRUE(plate && before && table) << name;
            EXPECT_DOUBLE_EQ(plate->top() - before->bottom(), 14) << name << ": a prose size apart";
            EXPECT_DOUBLE_EQ(table->top() - plate->bottom(), 14) << name;
            const double lineHeight = std::ceil(RichTextLayout(snippetPlainText(QStringLiteral("x"), dark, 12), 1e6, dark).height());
            EXPECT_DOUBLE_EQ(plate->height(), lineHeight + 2 * 6) << name << ": one line, unwrapped, 6 above and below";
            const QColor ground = dark ? Qt::black : Qt::white;
            const auto paint = [&] {
                QImage image(int(width), int(view->height(width)), QImage::Format_ARGB32);
                image.fill(ground);
                QPainter painter(&image);
                view->paint(painter, QRectF(QPointF(0, 0), image.size()), QRectF(QPointF(0, 0), image.size()));
                painter.end();
                return image;
            };
            // The plate, in the code tint; stronger while the fence's menu shows.
            const QPoint inPlate(int(plate->right() - 3), int(plate->top() + 2));
            const QColor tint = paint().pixelColor(inPlate);
            EXPECT_NE(tint, ground) << name;
            EXPECT_EQ(tint, paint().pixelColor(inPlate)) << name;

            // A secondary click on the fence gives the fence's menu; on the prose, the row's.
            view->aimMenu(plate->center());
            const std::vector<BlockMenuItem> items = view->menuItems();
            EXPECT_EQ(titles(items), (std::vector<std::string>{"Copy", "Open in Editor", "Wrap Lines"})) << name;
            view->setMenuOpen(true);
            const QColor held = paint().pixelColor(inPlate);
            view->setMenuOpen(false);
            EXPECT_GT(std::abs(qGray(held.rgb()) - qGray(ground.rgb())), std::abs(qGray(tint.rgb()) - qGray(ground.rgb()))) << name;
            items[0].action();
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), code) << name << ": the code alone";
            items[1].action();
            ASSERT_EQ(opened.size(), 1u) << name;
            EXPECT_EQ(opened[0], std::make_pair(code, std::string("py"))) << name;
            EXPECT_FALSE(items[2].checked) << name;
            view->aimMenu(before->center());
            EXPECT_EQ(titles(view->menuItems()), (std::vector<std::string>{"Copy"})) << name;

            // Sideways: only over the fence, and as far as its line reaches.
            EXPECT_EQ(view->sidewaysRoom(before->center()), 0) << name;
            const double room = view->sidewaysRoom(plate->center());
            EXPECT_GT(room, 100) << name;
            EXPECT_EQ(view->sidewaysRoom(QPointF(0, height)), room) << name << ": the row's foot asks for the fence last pointed at";
            const QImage unscrolled = paint();
            EXPECT_TRUE(view->scrollSideways(40)) << name;
            EXPECT_NE(paint(), unscrolled) << name << ": the code moved";
            EXPECT_TRUE(view->scrollSideways(-100)) << name << ": back to its start";
            EXPECT_FALSE(view->scrollSideways(-1)) << name << ": and no further";
            EXPECT_EQ(paint(), unscrolled) << name;

            // "Wrap Lines": the fence wraps and no longer scrolls.
            view->aimMenu(plate->center());
            view->menuItems()[2].action();
            EXPECT_EQ(relayouts, 1) << name;
            EXPECT_GT(view->height(width), height) << name << ": the long line wraps";
            EXPECT_EQ(view->sidewaysRoom(view->segmentRect("code1", width)->center()), 0) << name;
            EXPECT_TRUE(view->menuItems()[2].checked) << name;
        }
}

// A to-do plan's status symbols are the cards' symbol painter's: a ring
// centred at 7 in its 14-point frame, the completed item's disc in the git
// green at 70 % with its check cut out, light and dark.
TEST(TodoIcons, TheSymbolPainterDrawsThemCentredInTheirFrame)
{
    for (const bool dark : {false, true}) {
        BlockViewContext context;
        context.dark = dark;
        context.bodySize = 12;
        context.rowIdentity = "row";
        BlockMotionStore motion;
        const auto paint = [&](TodoItem::Status status) {
            TodoItem todo;
            todo.text = "Write greet";
            todo.status = status;
            const auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, plainMessage(), context,
                                                     motion);
            const double height = view->height(300);
            QImage image(300, int(height), QImage::Format_ARGB32);
            image.fill(dark ? Qt::black : Qt::white);
            QPainter painter(&image);
            view->paint(painter, QRectF(0, 0, 300, height), QRectF(0, 0, 300, height));
            painter.end();
            return image;
        };
        const QColor ground = dark ? Qt::black : Qt::white;
        const auto weight = [&](QColor c) {
            return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
        };
        // The ring's ink, weighed across the frame's columns: its middle.
        const QImage pending = paint(TodoItem::Status::Pending);
        double sum = 0, total = 0;
        QRect ink;
        for (int y = 0; y < pending.height(); ++y)
            for (int x = 0; x < 16; ++x) {
                const double w = weight(pending.pixelColor(x, y));
                if (w > 60) ink |= QRect(x, y, 1, 1);
                sum += w * (x + 0.5);
                total += w;
            }
        ASSERT_GT(total, 0) << dark;
        EXPECT_NEAR(sum / total, 7, 0.15) << dark << ": centred at 7";
        EXPECT_GE(ink.left(), 1) << dark << ": the 13-point ring stands half a point in";
        // The completed disc: green at 70 % over the ground; the check shows the ground.
        const QImage done = paint(TodoItem::Status::Completed);
        const double middle = ink.center().y() + 0.5;
        const QColor disc = done.pixelColor(7, int(ink.top() + ink.height() * 0.2));
        const RGBColor green = GitChangeColor::green(dark);
        const auto over = [&](double channel, int behind) { return 0.7 * channel * 255 + 0.3 * behind; };
        EXPECT_NEAR(disc.red(), over(green.red, ground.red()), 3) << dark;
        EXPECT_NEAR(disc.green(), over(green.green, ground.green()), 3) << dark;
        EXPECT_NEAR(disc.blue(), over(green.blue, ground.blue()), 3) << dark;
        const QColor mark = done.pixelColor(int(0.5 + 13 * 0.44 + 0.5), int(middle - 6.5 + 13 * 0.67 - 0.5));
        EXPECT_LT(weight(mark), weight(disc) / 2) << dark << ": the check is cut out";
    }
}

// A sub-agent's report is prose like the reply's: a path it names that
// exists in the chat's folder becomes a link. The report's runs are prose
// runs, built by the run text the reply's prose uses.
TEST(AgentReport, PathsResolveAgainstTheChatsFolder)
{
    const std::string report = "The leak is in src/report_leak.c, near the end.";
    const qsizetype at = QString::fromStdString(report).indexOf(QStringLiteral("src/"));
    const auto linkedUnder = [&](std::shared_ptr<AssistantOpenActions> open) {
        BlockViewContext context;
        context.open = open;
        context.rowIdentity = "report";
        BlockMotionStore motion;
        const auto view = agentContentView(report, false, std::string(), context, motion);
        EXPECT_EQ(view->plainText(), QString::fromStdString(report));
        // The run's text, under the key its view stored it.
        const std::string key = ProseRun::runKey(markdownCacheKey(0, report, ""), 14, 14 * 0.32, *open, false);
        const auto text = MarkdownRenderCache::shared().rendered(key);
        EXPECT_TRUE(text) << key;
        return text && text->length() > at && text->attributesAt(at).link.has_value();
    };
    auto open = std::make_shared<AssistantOpenActions>();
    open->resolveToken = "/work/reports-chat";
    open->resolvePath = [](const std::string &path) { return path == "src/report_leak.c"; };
    EXPECT_TRUE(linkedUnder(open));
    // Without a folder that holds the file, the words stay words.
    auto elsewhere = std::make_shared<AssistantOpenActions>();
    elsewhere->resolveToken = "/work/other-chat";
    EXPECT_FALSE(linkedUnder(elsewhere));
}

TEST(ReasoningBody, ParagraphsAsMarkdownInTheFaintInk)
{
    EXPECT_EQ(reasoningBodyText("\n\n\n\n", 12, false, false, ""), nullptr) << "only blank lines: no paragraph";
    EXPECT_EQ(reasoningBodyText("", 12, false, false, ""), nullptr);
    const auto text = reasoningBodyText("First **bold** thought.\n\n\n\nSecond one.", 12, false, false, "");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("First bold thought.\nSecond one."));
    for (bool dark : {false, true}) {
        const auto shown = reasoningBodyText("Thinking", 12, false, dark, "");
        const QColor ink = shown->attributesAt(0).foreground.resolve(dark);
        EXPECT_EQ(ink.red(), dark ? 255 : 0);
        EXPECT_NEAR(ink.alphaF(), 0.72 * EditorPalette::resolvedLabelColor(dark).alphaF(), 0.01);
    }
    // In a card at the body size; hoisted one point larger with wider lines.
    EXPECT_EQ(textSize(*text->attributesAt(0).font), 12);
    const auto hoisted = reasoningBodyText("First thought.", 12, true, false, "");
    EXPECT_EQ(textSize(*hoisted->attributesAt(0).font), 13);
    // The first paragraph stands the size above the second.
    const auto &style = text->attributesAt(0).paragraphStyle;
    ASSERT_TRUE(style);
    EXPECT_EQ(style->paragraphSpacing, 12);
    // Parsed and rendered once per paragraph.
    const size_t parses = MarkdownRenderCache::shared().parses();
    reasoningBodyText("First **bold** thought.\n\nSecond one.", 12, false, false, "");
    EXPECT_EQ(MarkdownRenderCache::shared().parses(), parses);
}

Finding finding(std::string file, std::optional<int64_t> line, std::string summary, std::optional<std::string> scenario = std::nullopt)
{
    Finding f;
    f.file = std::move(file);
    f.line = line;
    f.summary = std::move(summary);
    f.failureScenario = std::move(scenario);
    return f;
}

TEST(FindingsCard, RowsShowNumbersLocationsAndTagsInOrder)
{
    Finding tagged = finding("src/a.cpp", 42, "Leaks the handle", "Closing twice crashes");
    tagged.category = "memory";
    tagged.verdict = Finding::Verdict::Confirmed;
    tagged.outcome = Finding::Outcome::NoChangeNeeded;
    Finding plausible = finding("b.py", std::nullopt, "Off by one");
    plausible.verdict = Finding::Verdict::Plausible;
    plausible.outcome = Finding::Outcome::Fixed;
    Finding skipped = finding("c.go", 7, "Races");
    skipped.outcome = Finding::Outcome::Skipped;
    struct Case {
        const char *name;
        Finding finding;
        std::string location, link;
        std::vector<std::string> tags;
    };
    const std::vector<Case> cases{
        {"no line: the path alone", finding("notes.md", std::nullopt, "Typo"), "notes.md", "notes.md", {}},
        {"a line", finding("src/a.cpp", 42, "x"), "src/a.cpp:42", "src/a.cpp#L42", {}},
        {"category, confirmed, no change needed", tagged, "src/a.cpp:42", "src/a.cpp#L42", {"memory", "confirmed", "no change needed"}},
        {"plausible, fixed", plausible, "b.py", "b.py", {"plausible", "fixed"}},
        {"skipped", skipped, "c.go:7", "c.go#L7", {"skipped"}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(findingLocation(test.finding).toStdString(), test.location) << test.name;
        EXPECT_EQ(findingLink(test.finding), test.link) << test.name;
        std::vector<std::string> tags;
        for (const FindingTag &tag : findingTags(test.finding, false)) tags.push_back(tag.text.toStdString());
        EXPECT_EQ(tags, test.tags) << test.name;
    }
    // Colours: confirmed red, plausible orange, fixed green, the rest secondary.
    const auto hue = [](const FindingTag &tag) { return tag.colour.hsvHue(); };
    const std::vector<FindingTag> first = findingTags(tagged, false), second = findingTags(plausible, false);
    EXPECT_LT(hue(first[1]) % 350, 10) << "confirmed is red";
    EXPECT_NEAR(hue(second[0]), 35, 10) << "plausible is orange";
    EXPECT_NEAR(hue(second[1]), 130, 15) << "fixed is green";
    EXPECT_LT(first[0].colour.hsvSaturation(), 40) << "a category is secondary";

    // The body: numbered rows in order, with the scenario only where there is one.
    const MessageBlock block{MessageBlock::FindingsBody{{tagged, plausible}}};
    const auto view = viewOf(block, plainMessage());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->describe(), "findings 1 Leaks the handle @src/a.cpp:42 [memory] [confirmed] [no change needed] | 2 Off by one @b.py [plausible] [fixed]");
    EXPECT_EQ(view->plainText(), QStringLiteral("1. Leaks the handle\nsrc/a.cpp:42\nClosing twice crashes\n2. Off by one\nb.py"));
    // A long scenario wraps and the card grows.
    const double wide = view->height(600);
    EXPECT_GT(view->height(150), wide);
    EXPECT_GT(viewOf(block, plainMessage(), 20)->height(600), wide);
    Finding bare = tagged;
    bare.failureScenario.reset();
    EXPECT_LT(viewOf(MessageBlock{MessageBlock::FindingsBody{{bare, plausible}}}, plainMessage())->height(600), wide) << "no scenario, no line";
}

TEST(FindingsCard, ALocationOpensItsLinkAndExplainsItself)
{
    std::vector<std::string> opened;
    auto open = std::make_shared<AssistantOpenActions>();
    open->openLink = [&](const std::string &link, OpenLanding landing) {
        opened.push_back(link);
        EXPECT_EQ(landing, OpenLanding::here) << "a finding's location opens in its pane's place";
    };
    BlockViewContext context;
    context.open = open;
    BlockMotionStore motion;
    const MessageBlock block{MessageBlock::FindingsBody{{finding("src/a.cpp", 42, "Leaks"), finding("b.py", std::nullopt, "Off by one", "Empty list")}}};
    auto view = makeAssistantBlockView(block, plainMessage(), context, motion);
    ASSERT_TRUE(view);
    const double height = view->height(500);
    // Every point of the box: the tooltips met, in order, and where they are.
    std::vector<std::pair<QPointF, QString>> tips;
    for (double y = 0; y < height; y += 1)
        for (double x = 0; x < 500; x += 2)
            if (const auto tip = view->toolTip(QPointF(x, y)); tip && (tips.empty() || tips.back().second != *tip)) tips.emplace_back(QPointF(x, y), *tip);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].second, QStringLiteral("Open src/a.cpp:42"));
    EXPECT_EQ(tips[1].second, QStringLiteral("Open b.py"));
    EXPECT_TRUE(view->onButton(tips[0].first));
    EXPECT_FALSE(view->onButton(QPointF(2, 2))) << "the row's number is no link";
    EXPECT_FALSE(view->click(QPointF(2, 2)));
    EXPECT_TRUE(view->click(tips[0].first));
    EXPECT_TRUE(view->click(tips[1].first));
    EXPECT_EQ(opened, (std::vector<std::string>{"src/a.cpp#L42", "b.py"}));
}

TEST(FindingsCard, PixelsOutlineTheCardAndTintTheTags)
{
    for (bool dark : {false, true}) {
        Finding confirmed = finding("src/a.cpp", 3, "Leaks");
        confirmed.verdict = Finding::Verdict::Confirmed;
        const auto paint = [&](const Finding &shown) {
            BlockViewContext context;
            context.dark = dark;
            BlockMotionStore motion;
            auto view = makeAssistantBlockView(MessageBlock{MessageBlock::FindingsBody{{shown}}}, plainMessage(), context, motion);
            const double height = view->height(400);
            QImage image(400, int(height), QImage::Format_ARGB32);
            image.fill(dark ? QColor(30, 30, 32) : Qt::white);
            QPainter painter(&image);
            view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
            return image;
        };
        const auto reddish = [](QColor c) { return c.hsvSaturation() > 60 && (c.hsvHue() < 12 || c.hsvHue() > 348); };
        const QImage tagged = paint(confirmed), plain = paint(finding("src/a.cpp", 3, "Leaks"));
        EXPECT_GT(countPixels(tagged, reddish), 20) << "the confirmed tag is red" << dark;
        EXPECT_EQ(countPixels(plain, reddish), 0) << dark;
        EXPECT_NE(tagged.pixelColor(0, tagged.height() / 2), tagged.pixelColor(3, tagged.height() / 2)) << "outlined" << dark;
    }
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

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// One block view as the only row of a find target, under the key "row".
class OneBlockTarget final : public ProseFindTarget {
public:
    std::shared_ptr<AssistantBlockView> view;
    int repaints = 0;
    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override
    {
        ProseFindAnswer answer;
        const ProseMatcher matcher(query);
        for (const ProseSegment &segment : view->findSegments())
            for (const ProseRange &range : matcher.ranges(segment.text, 0, true)) answer.matches.push_back({"row", 0, segment.id, range});
        done(answer);
    }
    void repaintFindHighlights() override { ++repaints; }
    std::optional<std::string> selectedText() const override { return std::nullopt; }
};

std::vector<std::string> segmentIDs(const AssistantBlockView &view)
{
    std::vector<std::string> ids;
    for (const ProseSegment &segment : view.findSegments()) ids.push_back(segment.id + "=" + QString::fromStdU16String(segment.text).toStdString());
    return ids;
}

TEST(BlockFind, EachViewOffersItsPiecesUnderStableIDs)
{
    const std::vector<AnsweredQuestion> questions{{Uuid::random(), "Plan", "Which plan?", {"Fast", "Cheap"}}, {Uuid::random(), "", "Go?", {}}};
    EXPECT_EQ(segmentIDs(*viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{questions}}}}, plainMessage())),
              (std::vector<std::string>{"q0.header=Plan", "q0.text=Which plan?", "q0.chip0=Fast", "q0.chip1=Cheap", "q1.text=Go?", "q1.chip0=Skipped"}));
    Finding finding;
    finding.file = "src/a.c";
    finding.line = 12;
    finding.summary = "Leaks the buffer";
    finding.failureScenario = "On early return";
    Finding bare;
    bare.file = "b.c";
    bare.summary = "Off by one";
    EXPECT_EQ(segmentIDs(*viewOf(MessageBlock{MessageBlock::FindingsBody{{finding, bare}}}, plainMessage())),
              (std::vector<std::string>{"f0.summary=Leaks the buffer", "f0.loc=src/a.c:12", "f0.scenario=On early return", "f1.summary=Off by one",
                                        "f1.loc=b.c"}));
    TurnFailure failure;
    failure.text = "The server went away";
    const auto failed = viewOf(MessageBlock{MessageBlock::Failure{failure}}, plainMessage());
    const auto ids = segmentIDs(*failed);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].rfind("head=", 0), 0u);
    EXPECT_EQ(ids[1], "prose0=The server went away");
    // A to-do plan is not searched.
    TodoItem todo;
    todo.text = "Write greet";
    EXPECT_TRUE(viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, plainMessage())->findSegments().empty());
    // The plan's text is set at the body size + 2 (14 points under a body
    // of 12), and keeps 2 points above and below its lines.
    const double planHeight = viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, plainMessage())->height(400);
    EXPECT_DOUBLE_EQ(planHeight, std::ceil(RichTextLayout(todoListText({todo}, 12, {}), 400, false).height()) + 4);
    // A group's live step is searched as the group's line.
    const MessageBlock group{MessageBlock::Group{{DisplayItem{DisplayItem::Tool{"Bash", "Build it", std::nullopt, std::nullopt, false, true, nullptr}}}, 0}};
    EXPECT_EQ(segmentIDs(*viewOf(group, plainMessage())), (std::vector<std::string>{"group=Build it"}));
    WakeupNotice wakeup;
    wakeup.reason = "Check the build";
    const auto woke = segmentIDs(*viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage()));
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_EQ(woke[1], "reason=Check the build");
}

// Paints a view found through an engine, and counts the pixels of the
// current chip and of the others.
struct ChipCount {
    int current = 0;
    int other = 0;
    double currentTop = 0; // the highest row of the current chip
    int black = 0;          // pure black: in the dark, only the current match's text
};
ChipCount paintedChips(const MessageBlock &block, const std::string &query, int steps, bool dark = false)
{
    auto engine = std::make_shared<ProseFindEngine>();
    auto target = std::make_shared<OneBlockTarget>();
    BlockViewContext context;
    context.dark = dark;
    context.open = AssistantOpenActions::defaults();
    context.find = {engine, "row"};
    BlockMotionStore motion;
    target->view = makeAssistantBlockView(block, plainMessage(), context, motion);
    engine->setTarget(target);
    if (!query.empty()) engine->search(query);
    for (int i = 0; i < steps; ++i) engine->step(1);
    const double height = target->view->height(500);
    QImage image(500, int(height), QImage::Format_ARGB32);
    image.fill(dark ? QColor(30, 30, 32) : QColor(Qt::white));
    QPainter painter(&image);
    target->view->paint(painter, QRectF(0, 0, 500, height), QRectF(0, 0, 500, height));
    painter.end();
    const QColor current = EditorPalette::findChipColor();
    ChipCount count;
    count.black = countPixels(image, [](QColor c) { return c == QColor(0, 0, 0); });
    count.current = countPixels(image, [&](QColor c) { return c == current; });
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == current) count.currentTop = y;
    // The quiet chip: a grey wash over white, no colour of its own.
    count.other = countPixels(image, [&](QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() > 200 && c.red() < 245; });
    return count;
}

TEST(BlockFind, AnsweredQuestionsFailuresNoticesAndStepHeadersDrawTheirMatchesAsChips)
{
    const MessageBlock questions{MessageBlock::Item{DisplayItem{DisplayItem::Questions{{{Uuid::random(), "Plan", "Which plan now?", {"Plan B"}}}}}}};
    TurnFailure failure;
    failure.text = "The plan server lost the plan";
    PeerMessage peer;
    peer.text = "The plan is the plan";
    struct Case {
        const char *name;
        MessageBlock block;
        // A running step's shimmer veils its ink, so no pixel stays pure black.
        bool shimmers = false;
    };
    const std::vector<Case> cases{
        {"answered questions", questions},
        {"failure row", MessageBlock{MessageBlock::Failure{failure}}},
        {"peer notice", MessageBlock{MessageBlock::Peer{peer}}},
        {"step header", MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Tool{"Bash", "Plan the plan", std::string("plan.txt"), std::nullopt,
                                                                                      false, false, nullptr}}}}},
        {"a group's live step", MessageBlock{MessageBlock::Group{{DisplayItem{DisplayItem::Tool{"Bash", "Plan the plan", std::nullopt, std::nullopt,
                                                                                                 false, true, nullptr}}},
                                                                 0}},
         true},
    };
    for (const Case &test : cases) {
        const ChipCount plain = paintedChips(test.block, "", 0);
        EXPECT_EQ(plain.current, 0) << test.name << ": no query, no chips";
        const ChipCount found = paintedChips(test.block, "plan", 0);
        EXPECT_GT(found.current, 20) << test.name << ": the current match on its chip";
        EXPECT_GT(found.other, plain.other + 20) << test.name << ": the other matches on quieter chips";
        // In the dark the text is light, but the current match reads dark on its chip.
        EXPECT_EQ(paintedChips(test.block, "", 0, true).black, 0) << test.name;
        if (!test.shimmers) { EXPECT_GT(paintedChips(test.block, "plan", 0, true).black, 5) << test.name; }
    }
    // A new search opens on the last match (the answer's chip, at the
    // bottom); a step past it wraps to the heading at the top.
    const ChipCount last = paintedChips(questions, "plan", 0), first = paintedChips(questions, "plan", 1);
    EXPECT_GT(first.current, 20);
    EXPECT_LT(first.currentTop + 10, last.currentTop);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The reset time is drawn in the row's system font, whose digits must all
// advance alike so the time keeps its width as it counts.
TEST(FailureRow, TheResetTimesDigitsAreMonospaced)
{
    for (double size : {11.0, 12.0, 13.0, 15.0}) {
        const QFontMetricsF metrics(systemFont(size));
        const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << "size " << size << " digit " << digit;
    }
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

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
