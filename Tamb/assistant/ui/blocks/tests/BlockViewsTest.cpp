// The transcript's block views: the menus, step ink, card headers, seams,
// the failure row, answered questions, a sub-agent's report, reasoning
// and findings cards.

#include "assistant/ui/blocks/tests/BlockViewsTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Titles are compared as whole ordered lists, so an entry that moves fails the test just as a
// missing one does. The rows vary three things: whether the call is still running, whether it has
// output, and what its input holds.
TEST(BlockMenus, ToolCallMenus)
{
    // Only the id "live" counts as running. The id given to a row's call therefore decides whether
    // "Run in Background" and "Stop" lead its menu.
    AssistantOpenActions live;
    live.toolCall.isLive = [](const std::string &id) { return id == "live"; };
    // The default actions do not report the id "live" as running. The second row uses the same
    // call as the first and still loses its two process entries, which shows that the state comes
    // from the actions and not from the call record.
    const AssistantOpenActions &inert = *AssistantOpenActions::defaults();
    // The input goes through the real JSON parser, so a row can be written as the text a tool
    // would receive. A nullopt output means the call has none to open or copy.
    const auto call = [](std::string id, const char *input, std::optional<std::string> output) {
        return std::optional<ToolCall>(ToolCall{std::move(id), JSONValue::parse(input), std::move(output)});
    };
    struct Case {
        const char *name;
        // A row with nullopt here stands for a tool row whose call record is not at hand, and it
        // reaches the function as a null pointer.
        std::optional<ToolCall> call;
        std::string tool;
        const AssistantOpenActions *actions;
        std::vector<std::string> expected;
    };
    // The copy entry depends on the tool and its input. Bash with a command copies the command;
    // Bash with an empty command but a timeout copies the whole input; Grep with a "command" key
    // also copies input, because only a shell's command counts as one; and an empty object leaves
    // nothing to copy.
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
    // The word "fallback" is the text to copy when there is no call record, which is why that row
    // expects the single entry "Copy". The check below passes an empty text instead and gets an
    // empty menu.
    for (const Case &test : cases)
        EXPECT_EQ(titles(toolCallMenuItems(test.call ? &*test.call : nullptr, test.tool, QStringLiteral("fallback"), *test.actions)), test.expected) << test.name;
    EXPECT_TRUE(toolCallMenuItems(nullptr, "Bash", QString(), live).empty()) << "nothing to copy, no entries";
    // PowerShell counts as a shell as Bash does, so its command is found under the same key.
    EXPECT_EQ(toolCommand(JSONValue::parse(R"({"command":"pwsh -c x"})"), "PowerShell"), "pwsh -c x");
    // An array that merely holds the string "command" is not an object with that key. Input of the
    // wrong shape must give no command instead of failing.
    EXPECT_EQ(toolCommand(JSONValue::parse(R"(["command"])"), "Bash"), std::nullopt);
}

// Every symbol a block menu entry names is drawn at the menu's size; an
// entry without one has no picture.
TEST(BlockMenus, EntrySymbolsDraw)
{
    // A symbol newly used by a block menu entry belongs in this list, since a name the icon
    // painter does not know yields a null icon and the entry would show no picture.
    for (const char *symbol : {"doc.on.doc", "text.bubble", "terminal", "curlybraces", "text.alignleft", "doc.text", "stop.circle",
                               "tray.and.arrow.down", "arrow.up.forward.square", "arrow.turn.down.left"}) {
        // The icon is made for a pixel ratio of 2 and read back at the same ratio below, so the
        // picture examined is the one drawn and not a rescaled copy.
        const QIcon icon = blockMenuIcon(symbol, Qt::black, 2);
        ASSERT_FALSE(icon.isNull()) << symbol;
        const QImage image = icon.pixmap(QSize(blockMenuIconSize, blockMenuIconSize), 2).toImage().convertToFormat(QImage::Format_ARGB32);
        // Counts pixels with an alpha above 64 of 255, so that the faintest antialiased edges are
        // not taken for ink. The two limits then catch a symbol that drew next to nothing and one
        // that filled its box.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 64;
        EXPECT_GT(inked, 10) << symbol << " has ink";
        EXPECT_LT(inked, image.width() * image.height() / 2) << symbol << " is line art, not a blot";
    }
    // An empty name and an unknown one both give a null icon, not a blank picture, so a caller can
    // tell from isNull that there is nothing to show.
    EXPECT_TRUE(blockMenuIcon("", Qt::black, 1).isNull());
    EXPECT_TRUE(blockMenuIcon("no.such.symbol", Qt::black, 1).isNull());
}

TEST(BlockMenus, MergeAndStripATextMenu)
{
    // The first entry is titled exactly "Copy" on purpose. Merged into a menu that has its own
    // copy action it must become "Copy Block", and elsewhere it keeps its title.
    const std::vector<BlockMenuItem> items{BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [] {}),
                                           BlockMenuItem::plain(QStringLiteral("Open in Editor"), "", [] {})};
    // Flattens a menu into its titles with "--" for a separator, so that one comparison covers the
    // entries, their order and the separators between them.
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
    // Cut and paste go, while undo, copy and select-all stay. Both separators survive because
    // there is still an entry on either side of them.
    stripStandardTextMenuItems(*menu);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "--", "select-all"}));
    // With false as the last argument the entries go straight after the menu's own copy action,
    // inside its group, so no separator is added.
    mergeBlockMenuItems(*menu, items, false);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "Copy Block", "Open in Editor", "--", "select-all"}));
    // With true the entries go to the very top even though the menu has a copy action, and a
    // separator sets them apart from what was there.
    mergeBlockMenuItems(*menu, {BlockMenuItem::plain(QStringLiteral("Ask"), "", [] {})}, true);
    EXPECT_EQ(shown(*menu).front(), "Ask");
    EXPECT_EQ(shown(*menu)[1], "--") << "a separator between the entries and the menu";
    EXPECT_EQ(shown(*menu)[2], "edit-undo");

    // No Copy item: at the top, one separator after them.
    QMenu plain;
    // This action has no object name of a copy action, so the merge finds no place to insert after
    // and falls back to the top. With no second "Copy" in the menu, the block's entry keeps its
    // plain title.
    plain.addAction(QStringLiteral("Select All"));
    mergeBlockMenuItems(plain, items, false);
    EXPECT_EQ(shown(plain), (std::vector<std::string>{"Copy", "Open in Editor", "--", "Select All"}));
    QMenu empty;
    mergeBlockMenuItems(empty, items, false);
    EXPECT_EQ(shown(empty), (std::vector<std::string>{"Copy", "Open in Editor"})) << "nothing follows, no separator";

    // Stripping never leaves separators at the ends or doubled.
    QMenu separators;
    // The menu starts as "--", A, "--", "--", B, "--", "--". One separator goes at the front, one
    // of the pair in the middle and two at the end, which leaves A, "--", B.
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

// Checks the failure row's content without drawing it: first which kind of row a failure becomes,
// then the reset time, then the ink for each kind.
TEST(FailureRow, Cases)
{
    AssistantOpenActions open;
    // Resuming is decided per message. Only "m1" may resume, so the last row, a usage limit on
    // "m2", must come out without the button.
    open.canResumeAfterLimit = [](const std::string &id) { return id == "m1"; };
    struct Case {
        const char *name;
        TurnFailure failure;
        std::string message;
        FailureLine::Case kind;
        std::string heading;
        // This is the text for the number of resets still available, not for the time of a reset.
        // The time is the line's own "resets" field, which the second table covers.
        std::optional<std::string> resets;
        bool resume;
        bool details;
    };
    // Takes the text, the usage limit flag, the number of available resets and the interrupted
    // flag. The last two are optional, because unknown must be kept apart from zero and from
    // false.
    const auto failure = [](std::string text, bool limit, std::optional<long long> resets, std::optional<bool> interrupted) {
        TurnFailure f;
        f.text = std::move(text);
        f.isUsageLimit = limit;
        f.availableResets = resets;
        f.interrupted = interrupted;
        return f;
    };
    // An interruption outranks a usage limit: with both set, the row keeps the failure's own text
    // as heading and offers neither resume nor details, yet still shows its reset count. The count
    // reads "1 reset" and "3 resets", and zero gives no text, as a missing count does.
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
        // The time passed here has no effect on the outcome, since none of these failures has a
        // reset time.
        const FailureLine line = failureLine(test.failure, test.message, open, Date{1000});
        EXPECT_EQ(line.kind, test.kind) << test.name;
        EXPECT_EQ(line.heading.toStdString(), test.heading) << test.name;
        // Converts the optional QString into an optional std::string, so that a missing text and
        // an empty one still compare as different.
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
    // The reset must be strictly later than now: 3600 or 60 seconds ahead shows it, while one
    // second past and exactly now do not. A failure text that already says "resets 3pm" or "reset
    // at 4:30" suppresses it too, so the time is not given twice.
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
        // The reset time is set after the helper has built the failure, because only this table
        // uses it.
        f.resetsAt = test.resetsAt;
        const FailureLine line = failureLine(f, "m1", open, now);
        // Must stop the test on a mismatch: the comparison below dereferences the row's reset
        // time, which is set in the rows that expect a text.
        ASSERT_EQ(line.resets.has_value(), test.shown) << test.name;
        if (line.resets) {
            EXPECT_EQ(line.resets->toStdString(), "Resets " + formatUsageReset(*test.resetsAt, now)) << test.name;
        }
    }
    // The inks: red, orange, and the resting step grey.
    for (bool dark : {false, true}) {
        // The colours are held to ranges, not exact values, so a shade may be tuned. Green tells
        // the two apart: below 80 reads as red, above 140 as orange. The interrupted ink is
        // compared exactly, since it has to be the same grey as a resting step.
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
    // The name keeps at least one decimal, so full ink is "stepInk1.0" and not "stepInk1", and it
    // keeps a second decimal where there is one. Two opacities must not share a name, as the name
    // identifies the colour object.
    EXPECT_EQ(stepInkName(1.0), "stepInk1.0");
    EXPECT_EQ(stepInkName(0.6), "stepInk0.6");
    EXPECT_EQ(stepInkName(0.75), "stepInk0.75");
    EXPECT_EQ(stepInkName(0.45), "stepInk0.45");
    EXPECT_EQ(stepInk(0.6), stepInk(0.6)) << "one object per name";
    // The opacity scales the full ink's own alpha instead of replacing it. Half ink doubled must
    // therefore come back to full ink, within 0.01 for rounding.
    for (bool dark : {false, true}) EXPECT_NEAR(stepInk(0.5).resolve(dark).alphaF() * 2, stepInk(1.0).resolve(dark).alphaF(), 0.01);
}

// Checks the text a header is built from, without a view. The tests further down check that drawn
// and hosted headers follow the same rules.
TEST(CardHeaders, EachItemNamesItsCardAsItsHeaderSays)
{
    // Description and kind are optional because a missing value and an empty one lead to different
    // headers.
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
    // A kind is tidied before it becomes a pill: "code-reviewer" loses its hyphen, and "
    // General-Purpose " is recognised as a general kind despite its spaces and capitals. A blank
    // kind gives no pill. For the title, only a missing description is replaced by "Subagent"; an
    // empty one is left empty.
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
        {"an edit counts its lines, zeros too", DisplayItem{DisplayItem::Edit{"Edited", "a.py", std::nullopt, diff, {"a.py"}}}, "Edited a.py  +3 \u22120", "",
         std::nullopt, false},
        {"findings lead with the lens", DisplayItem{DisplayItem::Findings{{Finding{}}}}, "Reported 1 finding", "exclamationmark.magnifyingglass",
         std::nullopt, false},
        {"none is plural", DisplayItem{DisplayItem::Findings{{}}}, "Reported 0 findings", "exclamationmark.magnifyingglass", std::nullopt, false},
    };
    for (const Case &test : cases) {
        const CardHeaderText header = cardHeaderText(test.item);
        // The line is the joined text of title and subtitle, so "Run" and "make" read "Run make".
        // Symbol and pill are compared apart from it because they are not part of that text.
        EXPECT_EQ(header.line(), test.line) << test.name;
        EXPECT_EQ(header.symbol, test.symbol) << test.name;
        EXPECT_EQ(header.pill, test.pill) << test.name;
        EXPECT_EQ(header.error, test.error) << test.name;
    }
}

TEST(SeamLabels, EachSeamReadsAsItsDivider)
{
    // Builds a seam for a compaction. The trigger tells an automatic one from a manual one, and an
    // error replaces the whole label, token counts included.
    const auto compact = [](std::optional<std::string> trigger, long long pre, long long post, std::optional<std::string> error) {
        CompactSummary summary;
        summary.trigger = std::move(trigger);
        summary.preTokens = pre;
        summary.postTokens = post;
        summary.error = std::move(error);
        return TranscriptSeam{summary};
    };
    // Builds a seam for a change of model. An empty reason must read like a missing one, without a
    // dangling dash.
    const auto change = [](std::string from, std::string to, std::optional<std::string> reason) {
        ModelChangeNotice notice;
        notice.from = std::move(from);
        notice.to = std::move(to);
        notice.reason = std::move(reason);
        return TranscriptSeam{notice};
    };
    // Counts from a thousand up are shortened to one decimal, so 152345 reads 152.3k and 12000
    // reads 12.0k, while 999 is written out. A count of 0 before the compaction leaves both
    // numbers out. An error loses one final full stop only: "Stopped.." becomes "Stopped.".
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

// Goes through the real view: draw it, find its buttons by their tooltips, then click at the
// points found. This ties the drawing, the hit areas and the actions to one layout.
TEST(FailureRow, ButtonsTakeClicksWhereTheyAreDrawnAndExplainThemselves)
{
    int resumed = 0;
    std::vector<std::optional<std::string>> usage;
    auto open = std::make_shared<AssistantOpenActions>();
    // Resuming is allowed for any message here, and the failure is a usage limit with resets left,
    // so that both buttons appear.
    open->canResumeAfterLimit = [](const std::string &) { return true; };
    open->resumeAfterLimit = [&] { ++resumed; };
    // Records the account it is given, so the test can tell that the failure's own account reaches
    // the action and not merely that something was called.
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
    // The image has to contain the whole box, which starts at 137, 420 and is 500 wide, so it
    // reaches 637 across.
    QImage image(800, 700, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Painting at an offset comes before the hit tests, which use points relative to the box. A
    // view that kept the painted positions in canvas coordinates would miss the clicks below.
    view->paint(painter, box, box);
    painter.end();
    // Find the buttons along the first line, in the box's coordinates.
    std::vector<std::pair<double, QString>> tips;
    // Walks along y = 6 and notes a point only where the tooltip changes. Each note is thus the
    // left edge of a button, and the 2 added later lands just inside it.
    for (double x = 0; x < box.width(); x += 1)
        if (const auto tip = view->toolTip(QPointF(x, 6)); tip && (tips.empty() || tips.back().second != *tip)) tips.emplace_back(x, *tip);
    // Must hold before the entries are indexed. It also fixes the order on the row: usage first,
    // then resume.
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].second, QStringLiteral("Show current usage and available resets"));
    EXPECT_EQ(tips[1].second, QStringLiteral("Ask the assistant to pick this work back up"));
    EXPECT_TRUE(view->onButton(QPointF(tips[1].first + 2, 6)));
    EXPECT_FALSE(view->onButton(QPointF(2, 6))) << "the symbol is no button";
    EXPECT_TRUE(view->click(QPointF(tips[1].first + 2, 6)));
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(view->click(QPointF(tips[0].first + 2, 6)));
    // One call with the failure's account. The click on resume before it must not have opened the
    // usage as well.
    EXPECT_EQ(usage, (std::vector<std::optional<std::string>>{std::string("acct")}));
    EXPECT_FALSE(view->click(QPointF(2, 6)));
}

TEST(AnsweredQuestions, EachQuestionShowsItsHeadingTextAndChips)
{
    // The id is random because nothing checked here may depend on it; views name their parts by
    // position instead, as in "q0.chip0".
    const auto question = [](std::string header, std::string text, std::vector<std::string> chosen) {
        return AnsweredQuestion{Uuid::random(), std::move(header), std::move(text), std::move(chosen)};
    };
    struct Case {
        const char *name;
        std::vector<AnsweredQuestion> questions;
        std::string text;
    };
    // The plain text has one line for the heading, one for the question and one for the answers
    // joined by commas. An empty heading or question leaves out its line altogether, while an
    // empty list of answers still gives a line, "Skipped".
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
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the description begins with "questions".
        EXPECT_EQ(view->describe().rfind("questions", 0), 0u) << test.name;
    }
    // The question's text wraps and the block grows with it; the chips
    // follow the body size, the heading does not.
    const std::vector<AnsweredQuestion> one{question("Colour", "Which colours should the new theme use for its accents?", {"Red"})};
    const MessageBlock block{MessageBlock::Item{DisplayItem{DisplayItem::Questions{one}}}};
    const auto view = viewOf(block, plainMessage());
    // The same view is measured at two widths, so its height must follow the width asked for and
    // not stay at the first layout.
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
    // Lays the view out at the width the segments are then asked for. A segment id counts
    // questions and answers from zero, so "q0.chip1" is the second answer of the first question.
    chipView->height(width);
    const auto longChip = chipView->segmentRect("q0.chip0", width), shortChip = chipView->segmentRect("q0.chip1", width);
    ASSERT_TRUE(longChip && shortChip);
    // Without a clear difference in height the next check would prove little. With the long chip
    // more than twice as tall, centring would push the short one down by over half its own height.
    ASSERT_GT(longChip->height(), 2 * shortChip->height()) << "the long chip wraps";
    EXPECT_DOUBLE_EQ(shortChip->top(), longChip->top());
}

// A hosted tool header reads as the canvas's: a subtitle given, even an
// empty one, follows the title after its space; a missing one adds nothing.
TEST(CardHeaders, AHostedHeadersEmptySubtitleStillAddsItsSpace)
{
    // Builds a row with an identity of its own and a call that is still running. The calls below
    // differ in the subtitle alone, so any difference between the headers comes from it.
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
    // Only the first line is the header; whatever the view adds after it is cut off by taking the
    // section before the first line break.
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
    // Paints one item on a ground that suits the mode, so the translucent inks blend as they would
    // on a light or a dark page.
    const auto paint = [](const DisplayItem &item, bool dark) {
        BlockViewContext context;
        context.dark = dark;
        context.rowIdentity = "row";
        BlockMotionStore motion;
        auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{item}}, plainMessage(), context, motion);
        return paintedAt(*view, 500, dark ? QColor(30, 30, 32) : Qt::white);
    };
    // Red has to lead both other channels by more than 60, so greys do not count however bright
    // they are: 200, 190, 190 fails, while 230, 70, 60 passes.
    const auto reddish = [](QColor c) { return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    for (bool dark : {false, true}) {
        const DisplayItem failed{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("boom"), true, false, nullptr}};
        // Differs from the failed call only in the running flag. The error is already set, so the
        // absence of red is due to the call still running.
        const DisplayItem running{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("boom"), true, true, nullptr}};
        const DisplayItem fine{DisplayItem::Tool{"Bash", "Run", std::string("make"), std::string("ok"), false, false, nullptr}};
        EXPECT_GT(countPixels(paint(failed, dark), reddish), 20) << dark;
        EXPECT_EQ(countPixels(paint(running, dark), reddish), 0) << "lifted while running" << dark;
        EXPECT_EQ(countPixels(paint(fine, dark), reddish), 0) << dark;
        // The capsule: a faint fill wider than the kind's letters.
        const QImage plain = paint(DisplayItem{DisplayItem::Agent{std::string("Review"), std::nullopt, std::nullopt, false}}, dark);
        const QImage pill = paint(DisplayItem{DisplayItem::Agent{std::string("Review"), std::string("code-reviewer"), std::nullopt, false}}, dark);
        // The top right corner serves as the sample of the ground, since the short header starts
        // at the left and does not reach it.
        const QColor background = plain.pixelColor(499, 0);
        const auto inked = [&](QColor c) { return c != background; };
        // Both cards share the title "Review", so the surplus of changed pixels belongs to the
        // pill. The margin of 200 asks for more than a few stray edge pixels.
        EXPECT_GT(countPixels(pill, inked), countPixels(plain, inked) + 200) << "the pill's plate and letters" << dark;
    }
}

// An answer chip's check mark is the symbol painter's "checkmark" at 9
// points in the chip's accent, centred on the chip's height, 8 in from its
// side and 4 before its text: no glyph of a font. Light and dark.
TEST(AnsweredQuestions, AnAnswersCheckIsTheCheckmarkSymbol)
{
    for (const bool dark : {false, true}) {
        BlockViewContext context;
        context.dark = dark;
        BlockMotionStore motion;
        // Heading and question are left empty so that the single chip is the only content and its
        // place can be worked out from fixed distances.
        const std::vector<AnsweredQuestion> questions{{Uuid::random(), "", "", {"Yes"}}};
        const auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{questions}}}}, plainMessage(),
                                                 context, motion);
        const double height = view->height(400);
        const QColor ground = dark ? QColor(30, 30, 32) : Qt::white;
        // The height is cut to whole pixels, as an image cannot have a fraction of a row.
        QImage image(400, int(height), QImage::Format_ARGB32);
        image.fill(ground);
        QPainter painter(&image);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        painter.end();
        // The rectangle is that of the chip's text, not of its plate. The plate and the check mark
        // are worked out from it below.
        const std::optional<QRectF> text = view->segmentRect("q0.chip0", 400);
        ASSERT_TRUE(text) << dark;
        // The chip's plate: 3 above and below its text; the check 8 in from
        // its side, 9 wide, then 4 before the text.
        const QRectF chip(10, text->top() - 3, text->right() + 8 - 10, text->height() + 6);
        // The text starts at 31: the chip stands 10 in from the left, then come 8 of padding, 9 of
        // check mark and a gap of 4.
        EXPECT_DOUBLE_EQ(text->left(), 10 + 8 + 9 + 4) << dark;
        // Half of 9 is 4.5, which centres the mark on the chip's middle.
        const QRectF check(chip.left() + 8, chip.center().y() - 4.5, 9, 9);
        // The same symbol drawn on the plate's own colour, from the gap before the text.
        const QColor plate = image.pixelColor(int(check.right() + 2), int(chip.center().y()));
        // The reference picture is filled with the plate's colour as it was actually painted, so
        // that the antialiased edges of the symbol blend with the same ground in both pictures.
        QImage expected(image.size(), QImage::Format_ARGB32);
        expected.fill(plate);
        QPainter reference(&expected);
        FileGlyphs::paintSymbol(reference, "checkmark", check, EditorPalette::resolvedAccentColor(dark), 1.5);
        reference.end();
        int inked = 0, differ = 0;
        // Rounded out to whole pixels and widened by 1 at the sides and 2 above and below, so a
        // mark that strays from its place shows up as a difference. One pixel to the right still
        // lies within the gap of 4, clear of the text.
        const QRect area = check.toAlignedRect().adjusted(-1, -2, 1, 2);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor want = expected.pixelColor(x, y), got = image.pixelColor(x, y);
                // Counts the pixels the symbol itself covers in the reference. If it drew nothing
                // there, two bare plates would match and the comparison would pass without showing
                // anything.
                inked += want != plate;
                // Adds up the differences of the three colour channels and lets up to 24 pass as
                // rounding. A pixel beyond that counts as wrong, and none may be.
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
        return paintedAt(*view, 400, dark ? QColor(30, 30, 32) : Qt::white);
    };
    for (bool dark : {false, true}) {
        const QColor accent = EditorPalette::resolvedAccentColor(dark);
        // Asks for some saturation first, because greys have no meaningful hue, and then for a hue
        // within 20 degrees of the accent. A tint of the accent passes, plain text does not.
        const auto accentish = [&](QColor c) {
            return c.hsvSaturation() > 40 && std::abs(c.hsvHue() - accent.hsvHue()) < 20;
        };
        // The two cards differ only in the answer, so accent colour found in the first and not in
        // the second must come from the chip.
        const QImage answered = paint({{Uuid::random(), "Plan", "Which plan?", {"Fast"}}}, dark);
        const QImage skipped = paint({{Uuid::random(), "Plan", "Which plan?", {}}}, dark);
        EXPECT_GT(countPixels(answered, accentish), 30) << "an answer's chip is tinted with the accent" << dark;
        EXPECT_EQ(countPixels(skipped, accentish), 0) << "a skipped question has no accent" << dark;
        // The frame: a faint line at the block's left edge, mid-height.
        const QColor edge = answered.pixelColor(0, answered.height() / 2);
        // Three pixels in lies past the frame's line but before the text, so it shows the ground
        // that the edge is compared with.
        const QColor inside = answered.pixelColor(3, answered.height() / 2);
        EXPECT_NE(edge, inside) << "framed" << dark;
    }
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
    // The closed row is measured first, as its height is that of the header alone. The same
    // context is then opened, so the rest of the height is the report's.
    context.expanded = false;
    const double header = makeAssistantBlockView(block, plainMessage(), context, motion)->height(400);
    context.expanded = true;
    context.groupBox = GroupBoxPosition::Only;
    const auto open = makeAssistantBlockView(block, plainMessage(), context, motion);
    // Rebuilds the report's words with the text size and line spacing its view uses, so that the
    // expected height comes from the layout engine and not from a fixed number.
    const auto words = ProseRun::text({MarkdownRenderCache::shared().chunks(report), 14, 14 * 0.32, std::nullopt, std::nullopt},
                                      *AssistantOpenActions::defaults(), false);
    const double extra = firstLineExtraLeading(*words);
    // Makes sure there is leading above the first line to remove; otherwise a report that does not
    // sit flush would pass too. In the sum below, 380 is the row's 400 less 10 on either side, and
    // the leading is taken off before rounding up.
    ASSERT_GT(extra, 0.5);
    // The header, the 4-point gap, the words in the plate 10 points in, the 8 points that close the box.
    EXPECT_DOUBLE_EQ(open->height(400), header + 4 + std::ceil(RichTextLayout(*words, 380, false).height() - extra) + 8);

    // A fence in the report is a code block of its own under the header,
    // found under its own segment and answering a right-click with its menu.
    const std::string fenced = "Found it:\n\n```python\nx = 1\n```\n\nDone.";
    const MessageBlock withFence{MessageBlock::Item{DisplayItem{DisplayItem::Agent{std::string("Review"), std::nullopt, fenced, false}}}};
    // The context is still the opened one, so the fence is laid out in the same group box as the
    // report above.
    const auto member = makeAssistantBlockView(withFence, plainMessage(), context, motion);
    // The ids are gathered into a list so that a failure can print them. The fence stands between
    // two paragraphs and goes by "code1".
    std::vector<std::string> ids;
    for (const ProseSegment &segment : member->findSegments()) ids.push_back(segment.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "code1"), ids.end()) << ::testing::PrintToString(ids);
    const auto fence = member->segmentRect("code1", 400);
    ASSERT_TRUE(fence);
    EXPECT_GT(fence->top(), header);
    EXPECT_TRUE(member->selectableText().contains(QStringLiteral("x = 1")));
    // Then the message's entry, where the row offers it: a sub-agent's card is no tool call.
    auto copying = std::make_shared<AssistantOpenActions>();
    // Giving the row this action is what makes it offer "Copy Message". The default actions do not
    // have it, so the first view's menu ends with the code block's own entries.
    copying->copyMessage = [] {};
    context.open = copying;
    const auto offered = makeAssistantBlockView(withFence, plainMessage(), context, motion);
    // The first view was built before the context changed and keeps the default actions. The pairs
    // therefore compare the same report with and without the message's entry.
    for (const auto &[view, last] : {std::pair{member, std::string("Wrap Lines")}, std::pair{offered, std::string("Copy Message")}}) {
        view->height(400);
        // The menu is built for the point aimed at, so aiming comes before asking for the entries.
        // The fence's rectangle was measured on the first view and fits the second as well, since
        // both show the same report at the same width.
        view->aimMenu(fence->center());
        std::vector<std::string> titles;
        for (const BlockMenuItem &item : view->menuItems()) titles.push_back(item.title.toStdString());
        // Guards the slice below, which takes the first three titles and would run past the end of
        // a shorter list.
        ASSERT_GE(titles.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 3), (std::vector<std::string>{"Copy", "Open in Editor", "Wrap Lines"}));
        EXPECT_EQ(titles.back(), last);
    }
}

// A sub-agent's report is prose like the reply's: a path it names that
// exists in the chat's folder becomes a link. The report's runs are prose
// runs, built by the run text the reply's prose uses.
TEST(AgentReport, PathsResolveAgainstTheChatsFolder)
{
    const std::string report = "The leak is in src/report_leak.c, near the end.";
    // The position is counted in the QString, because the rendered text is indexed in the same
    // units. Here it is 15, just after "The leak is in ".
    const qsizetype at = QString::fromStdString(report).indexOf(QStringLiteral("src/"));
    // Builds the view under the given actions and tells whether the path's first character carries
    // a link. Making the view is what puts the rendered run into the shared cache, so that has to
    // happen before the lookup.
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
        // The length is tested before the attributes are read, so a missing or shorter text gives
        // false instead of a read past its end.
        return text && text->length() > at && text->attributesAt(at).link.has_value();
    };
    auto open = std::make_shared<AssistantOpenActions>();
    // The two cases render the same report through one shared cache. Different tokens keep their
    // runs apart; sharing one would let the linked text turn up in the chat whose folder lacks the
    // file.
    open->resolveToken = "/work/reports-chat";
    // Accepts exactly the path as the report writes it, without the full stop or comma of the
    // sentence around it.
    open->resolvePath = [](const std::string &path) { return path == "src/report_leak.c"; };
    EXPECT_TRUE(linkedUnder(open));
    // Without a folder that holds the file, the words stay words.
    auto elsewhere = std::make_shared<AssistantOpenActions>();
    elsewhere->resolveToken = "/work/other-chat";
    // Runs after the linked case on purpose: the linked text is already cached by now, so a key
    // that ignored the folder would be found out here.
    EXPECT_FALSE(linkedUnder(elsewhere));
}

TEST(ReasoningBody, ParagraphsAsMarkdownInTheFaintInk)
{
    // Returns null, not an empty text, when no paragraph is left, so callers can tell that there
    // is nothing to show.
    EXPECT_EQ(reasoningBodyText("\n\n\n\n", 12, false, false, ""), nullptr) << "only blank lines: no paragraph";
    EXPECT_EQ(reasoningBodyText("", 12, false, false, ""), nullptr);
    // Four line breaks separate the paragraphs here, yet the result has one: blank lines only
    // divide, and the distance between paragraphs comes from their style. The bold marks are gone
    // from the text as well.
    const auto text = reasoningBodyText("First **bold** thought.\n\n\n\nSecond one.", 12, false, false, "");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("First bold thought.\nSecond one."));
    for (bool dark : {false, true}) {
        const auto shown = reasoningBodyText("Thinking", 12, false, dark, "");
        const QColor ink = shown->attributesAt(0).foreground.resolve(dark);
        // The ink is black in light mode and white in dark mode, and its faintness lies in the
        // alpha, at 0.72 of the label colour's own.
        EXPECT_EQ(ink.red(), dark ? 255 : 0);
        EXPECT_NEAR(ink.alphaF(), 0.72 * EditorPalette::resolvedLabelColor(dark).alphaF(), 0.01);
    }
    // In a card at the body size; hoisted one point larger with wider lines.
    EXPECT_EQ(textSize(*text->attributesAt(0).font), 12);
    // The third argument is the hoisted form, so 12 becomes 13 here, while the text in a card
    // above stays at 12.
    const auto hoisted = reasoningBodyText("First thought.", 12, true, false, "");
    EXPECT_EQ(textSize(*hoisted->attributesAt(0).font), 13);
    // The first paragraph stands the size above the second.
    const auto &style = text->attributesAt(0).paragraphStyle;
    ASSERT_TRUE(style);
    // The space after the paragraph equals the text size passed in, 12.
    EXPECT_EQ(style->paragraphSpacing, 12);
    // Parsed and rendered once per paragraph.
    const size_t parses = MarkdownRenderCache::shared().parses();
    // Written with two line breaks instead of four, the source differs but its paragraphs do not.
    // The count of parses must stay put, which shows that the cache works by paragraph and not by
    // the whole text.
    reasoningBodyText("First **bold** thought.\n\nSecond one.", 12, false, false, "");
    EXPECT_EQ(MarkdownRenderCache::shared().parses(), parses);
}

// Goes from the parts to the whole: first the location, link and tags of single findings, then the
// tags' colours, then the card built from them.
TEST(FindingsCard, RowsShowNumbersLocationsAndTagsInOrder)
{
    // The line number and the failure scenario are both optional, and the three findings here
    // cover the verdicts and outcomes that the table and the card need.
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
    // The first list is memory, confirmed, no change needed; the second is plausible, fixed. The
    // indexes below rely on that order.
    const std::vector<FindingTag> first = findingTags(tagged, false), second = findingTags(plausible, false);
    // Red lies on both sides of hue 0. The remainder folds 350 to 359 onto 0 to 9, so 355 becomes
    // 5 and passes like a hue of 3, while an orange at 35 stays 35 and fails.
    EXPECT_LT(hue(first[1]) % 350, 10) << "confirmed is red";
    EXPECT_NEAR(hue(second[0]), 35, 10) << "plausible is orange";
    EXPECT_NEAR(hue(second[1]), 130, 15) << "fixed is green";
    EXPECT_LT(first[0].colour.hsvSaturation(), 40) << "a category is secondary";

    // The body: numbered rows in order, with the scenario only where there is one.
    const MessageBlock block{MessageBlock::FindingsBody{{tagged, plausible}}};
    const auto view = viewOf(block, plainMessage());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->describe(), "findings 1 Leaks the handle @src/a.cpp:42 [memory] [confirmed] [no change needed] | 2 Off by one @b.py [plausible] [fixed]");
    // The plain text leaves the tags out, though the description above includes them. The second
    // finding has no scenario, so it ends with its location and no empty line.
    EXPECT_EQ(view->plainText(), QStringLiteral("1. Leaks the handle\nsrc/a.cpp:42\nClosing twice crashes\n2. Off by one\nb.py"));
    // A long scenario wraps and the card grows.
    const double wide = view->height(600);
    EXPECT_GT(view->height(150), wide);
    EXPECT_GT(viewOf(block, plainMessage(), 20)->height(600), wide);
    // A copy that differs only in the missing scenario, so the lower card is due to that line
    // alone.
    Finding bare = tagged;
    bare.failureScenario.reset();
    EXPECT_LT(viewOf(MessageBlock{MessageBlock::FindingsBody{{bare, plausible}}}, plainMessage())->height(600), wide) << "no scenario, no line";
}

TEST(FindingsCard, ALocationOpensItsLinkAndExplainsItself)
{
    std::vector<std::string> opened;
    auto open = std::make_shared<AssistantOpenActions>();
    // The check on the landing sits inside the callback and runs only when a link is opened. The
    // list compared at the end proves that it did run, once for each location.
    open->openLink = [&](const std::string &link, OpenLanding landing) {
        opened.push_back(link);
        EXPECT_EQ(landing, OpenLanding::here) << "a finding's location opens in its pane's place";
    };
    BlockViewContext context;
    context.open = open;
    BlockMotionStore motion;
    // One finding has a line number and one has not, so both forms of link are clicked.
    const MessageBlock block{MessageBlock::FindingsBody{{finding("src/a.cpp", 42, "Leaks"), finding("b.py", std::nullopt, "Off by one", "Empty list")}}};
    auto view = makeAssistantBlockView(block, plainMessage(), context, motion);
    ASSERT_TRUE(view);
    const double height = view->height(500);
    // Every point of the box: the tooltips met, in order, and where they are.
    std::vector<std::pair<QPointF, QString>> tips;
    // Scans row by row and notes a point only when the tooltip differs from the last one noted.
    // The two locations stand on different rows of the card, so each gives one entry although many
    // points lie on it.
    for (double y = 0; y < height; y += 1)
        for (double x = 0; x < 500; x += 2)
            if (const auto tip = view->toolTip(QPointF(x, y)); tip && (tips.empty() || tips.back().second != *tip)) tips.emplace_back(QPointF(x, y), *tip);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].second, QStringLiteral("Open src/a.cpp:42"));
    EXPECT_EQ(tips[1].second, QStringLiteral("Open b.py"));
    EXPECT_TRUE(view->onButton(tips[0].first));
    EXPECT_FALSE(view->onButton(QPointF(2, 2))) << "the row's number is no link";
    // A click beside the locations is refused and must open nothing; the final list would show an
    // extra link if it did.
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
            return paintedAt(*view, 400, dark ? QColor(30, 30, 32) : Qt::white);
        };
        // Red wraps around hue 0, so both ends of the scale count. The saturation test is needed
        // too: a grey has hue -1 in Qt and would otherwise pass as below 12.
        const auto reddish = [](QColor c) { return c.hsvSaturation() > 60 && (c.hsvHue() < 12 || c.hsvHue() > 348); };
        // The two cards are the same but for the verdict, so red in the first can only come from
        // its tag.
        const QImage tagged = paint(confirmed), plain = paint(finding("src/a.cpp", 3, "Leaks"));
        EXPECT_GT(countPixels(tagged, reddish), 20) << "the confirmed tag is red" << dark;
        EXPECT_EQ(countPixels(plain, reddish), 0) << dark;
        EXPECT_NE(tagged.pixelColor(0, tagged.height() / 2), tagged.pixelColor(3, tagged.height() / 2)) << "outlined" << dark;
    }
}

// The reset time is drawn in the row's system font, whose digits must all
// advance alike so the time keeps its width as it counts.
TEST(FailureRow, TheResetTimesDigitsAreMonospaced)
{
    // Several sizes are tried because a font's digit widths can change with size, and equal digits
    // at one size do not prove them equal at the next.
    for (double size : {11.0, 12.0, 13.0, 15.0}) {
        const QFontMetricsF metrics(systemFont(size));
        // The width of "0" is the measure for the other nine digits. Floating-point metrics are
        // used so that a difference of less than a pixel is not rounded away.
        const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << "size " << size << " digit " << digit;
    }
}

} // namespace
} // namespace tamb
