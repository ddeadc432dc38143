// The block views' rows of their own: background task rows, peer messages,
// wake-ups and notices with their prose and fences, the user's bubble in
// the summary, and the to-do symbols.

#include "assistant/ui/blocks/tests/BlockViewsTestSupport.h"
#include "foundation/testing/RecordingPaintDevice.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
        return std::pair(paintedAt(*view, 400, dark ? QColor(30, 30, 32) : Qt::white), view);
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

// A peer's message lies under the faint bar at its leading edge: the bar
// is drawn last, over the row's content.
TEST(SystemRows, APeersBarLiesOverTheRow)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.text = "The build is green.\n\n```sh\nmake check\n```";
    const auto view = viewOf(MessageBlock{MessageBlock::Peer{peer}}, plainMessage());
    const double height = view->height(400);
    testing::RecordingPaintDevice device(QSize(400, 300));
    QPainter painter(&device);
    view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
    painter.end();
    const auto &drawn = device.drawn();
    ASSERT_GT(drawn.size(), 3u) << "the symbol, the title, the prose and the code were drawn";
    ASSERT_TRUE(drawn.back().rectangle) << "the last thing drawn is a rectangle";
    EXPECT_EQ(drawn.back().place, QRectF(0, 0, 2, height)) << "the bar, the row's height at its leading edge";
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

// In the summary the user's bubble is its first two lines, 5 points above
// and below them; in the other modes all its lines, 8 above and below.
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
            return paintedAt(*view, width, ground);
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

// The rows whose only menu entry is their text's copy offer the message's
// "Copy Message" after it where the row's message offers one, and only
// then.
TEST(SystemRows, ACopyOnlyRowsMenuEndsInCopyMessageWhereItsMessageOffersIt)
{
    TodoItem todo;
    todo.text = "Write greet";
    BackgroundTaskNotice task;
    task.status = BackgroundTaskNotice::Status::Completed;
    task.kind = AssistantBackgroundTask::Kind::Shell;
    task.summary = "Background command make test";
    const struct {
        const char *name;
        MessageBlock block;
    } rows[] = {
        {"to-do plan", MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}},
        {"background task", MessageBlock{MessageBlock::BackgroundTask{task}}},
        {"findings", MessageBlock{MessageBlock::FindingsBody{{finding("src/a.cpp", 3, "Leaks")}}}},
        {"answered questions", MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{{{Uuid::random(), "Plan", "Which plan now?", {"Plan B"}}}}}}}},
    };
    auto copying = std::make_shared<AssistantOpenActions>();
    copying->copyMessage = [] {};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool offered : {false, true}) {
            BlockViewContext context;
            if (offered) context.open = copying;
            BlockMotionStore motion;
            const auto view = makeAssistantBlockView(row.block, plainMessage(), context, motion);
            view->height(400);
            EXPECT_EQ(titles(view->menuItems()), offered ? (std::vector<std::string>{"Copy", "Copy Message"}) : std::vector<std::string>{"Copy"});
        }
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
        const double width = 400;
        const QImage image = paintedAt(*view, width);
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
            const QImage image = paintedAt(*view, width);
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
        const QImage image = paintedAt(*view, width);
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

// A wake-up's title shows the scheduled time of day in the locale's short
// style: hours and minutes, never the seconds, in every locale (the C
// locale's own short format has seconds). Read off what the row draws.
TEST(SystemRows, AWakeupsTimeHasNoSecondsInAnyLocale)
{
    const QDateTime moment(QDate(2027, 1, 4), QTime(5, 45, 30));
    WakeupNotice wakeup;
    wakeup.scheduledFor = Date::fromUnix(double(moment.toMSecsSinceEpoch()) / 1000);
    struct Case {
        QLocale locale;
        const char *shown;
    };
    const QLocale before;
    for (const Case &row : std::vector<Case>{{QLocale::c(), "05:45"},
                                             {QLocale(QLocale::English, QLocale::UnitedStates), "5:45 AM"},
                                             {QLocale(QLocale::German, QLocale::Germany), "05:45"},
                                             {QLocale(QLocale::English, QLocale::UnitedKingdom), "05:45"}}) {
        QLocale::setDefault(row.locale);
        const auto view = viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage());
        const double height = view->height(400);
        testing::RecordingPaintDevice device(QSize(400, 300));
        QPainter painter(&device);
        view->paint(painter, QRectF(0, 0, 400, height), QRectF(0, 0, 400, height));
        painter.end();
        // A locale may set its day period off by a narrow or a fixed space.
        const QString drawn = device.drawnText().replace(QChar(0x202F), QChar(' ')).replace(QChar(0xA0), QChar(' '));
        EXPECT_TRUE(drawn.startsWith(QStringLiteral("Woke up at ") + QString::fromUtf8(row.shown)))
            << row.locale.name().toStdString() << ": " << drawn.toStdString();
        EXPECT_FALSE(drawn.contains(QStringLiteral("30"))) << row.locale.name().toStdString() << ": " << drawn.toStdString();
    }
    QLocale::setDefault(before);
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
            return paintedAt(*view, 300, dark ? Qt::black : Qt::white);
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

} // namespace
} // namespace tamb
