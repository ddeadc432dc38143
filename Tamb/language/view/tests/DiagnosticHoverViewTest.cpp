/*
 * Checks the hover card's view by itself, with no presenter, editor or server behind it. Cards are
 * filled in by hand and given to a view with setCard; the widgets that result are looked up by
 * object name, and clicks or links must come back through the card's callbacks. The view's static
 * helpers for links, rule addresses, folding and sizes are called directly. Object names and the
 * "codeText" property are therefore part of what the view must keep: renaming one breaks these
 * tests although the card looks the same.
 */
#include "language/view/DiagnosticHoverView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Actions are titled from "Action 1" upwards. The two flags are set independently of them, so a
// row can carry actions while canFix is false.
DiagnosticHoverItem cardItem(Diagnostic::Severity severity, const std::string &message, size_t actionCount, bool canFix, bool canIgnore)
{
    DiagnosticHoverItem item;
    item.diagnostic.severity = severity;
    item.diagnostic.message = message;
    item.canFix = canFix;
    item.canIgnore = canIgnore;
    for (size_t i = 0; i < actionCount; ++i) {
        LSPCodeAction action;
        action.title = "Action " + std::to_string(i + 1);
        item.actions.push_back(action);
    }
    return item;
}

// Searches all descendants, hidden ones included, so a count covers whatever the view still holds
// and not just what can be seen.
template<typename Widget>
QList<Widget *> named(const QWidget &view, const char *name)
{
    return view.findChildren<Widget *>(QString::fromLatin1(name));
}

// The one label of this name in the view: null, and a failure, unless there
// is exactly one.
QLabel *onlyLabel(const QWidget &view, const char *name)
{
    // EXPECT is used because ASSERT can't stand in a function that returns a value. Callers must
    // therefore check for null before they use the label.
    const auto labels = named<QLabel>(view, name);
    EXPECT_EQ(labels.size(), 1) << name;
    return labels.size() == 1 ? labels[0] : nullptr;
}

TEST(DiagnosticHoverViewTest, RowsShowSeverityButtonsAndDividers)
{
    DiagnosticHoverCard card;
    // The rows have no, one and two actions, which gives the three forms of the fix button:
    // disabled, acting directly, and opening a menu. canFix is false throughout, so the second and
    // third buttons are enabled by their actions alone.
    card.items = {cardItem(Diagnostic::Severity::Error, "first", 0, false, false),
                  cardItem(Diagnostic::Severity::Warning, "second", 1, false, true),
                  cardItem(Diagnostic::Severity::Error, "third", 2, false, false)};
    // Both callbacks write to one log, so the comparison at the end also proves their order and
    // that no click reports twice.
    std::vector<std::string> log;
    card.onAction = [&](const LSPCodeAction &action) { log.push_back(action.title); };
    card.onIgnore = [&](const Diagnostic &diagnostic) { log.push_back("ignore " + diagnostic.message); };
    DiagnosticHoverView view;
    view.setCard(card);
    EXPECT_EQ(named<QLabel>(view, "hoverErrorSymbol").size(), 2);
    EXPECT_EQ(named<QLabel>(view, "hoverWarningSymbol").size(), 1);
    EXPECT_EQ(named<QFrame>(view, "hoverDivider").size(), 2) << "between rows, none after the last";

    const auto fixes = named<QPushButton>(view, "hoverFixButton");
    const auto ignores = named<QPushButton>(view, "hoverIgnoreButton");
    ASSERT_EQ(fixes.size(), 3);
    ASSERT_EQ(ignores.size(), 3);
    EXPECT_FALSE(fixes[0]->isEnabled()) << "no fix and no action";
    EXPECT_FALSE(ignores[0]->isEnabled());
    EXPECT_TRUE(fixes[1]->isEnabled());
    // A single action needs no menu: its title becomes the tooltip and the click runs it. From two
    // on, the titles move into the menu's entries.
    EXPECT_EQ(fixes[1]->toolTip(), QStringLiteral("Action 1"));
    EXPECT_FALSE(fixes[1]->menu());
    ASSERT_TRUE(fixes[2]->menu());
    ASSERT_EQ(fixes[2]->menu()->actions().size(), 2);
    EXPECT_EQ(fixes[2]->menu()->actions()[1]->text(), QStringLiteral("Action 2"));

    // The first row's buttons are left out, being disabled. Triggering the menu's second entry
    // must report "Action 2", which shows that an entry keeps its own action.
    fixes[1]->click();
    ignores[1]->click();
    fixes[2]->menu()->actions()[1]->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"Action 1", "ignore second", "Action 2"}));
}

TEST(DiagnosticHoverViewTest, DocumentationSegmentsAndTheirDivider)
{
    struct Row {
        const char *name;
        const char *info;
        bool withItem;
        int codeBlocks;
        int dividers;
    };
    // A signature is divided from prose that follows it, but prose before a signature gets no
    // divider. The third row has no prose, so its one divider is the one between the diagnostic
    // and the documentation.
    const std::vector<Row> rows = {
        {"signature then prose", "```ts\nconst a: number\n```\nThe count.", false, 1, 1},
        {"prose then signature", "The count.\n```ts\nconst a: number\n```", false, 1, 0},
        {"after a diagnostic", "```ts\nconst a: number\n```", true, 1, 1},
    };
    for (const Row &row : rows) {
        DiagnosticHoverCard card;
        card.info = row.info;
        if (row.withItem) card.items = {cardItem(Diagnostic::Severity::Error, "bad", 0, true, true)};
        DiagnosticHoverView view;
        view.setCard(card);
        EXPECT_EQ(named<QLabel>(view, "hoverCodeBlock").size(), row.codeBlocks) << row.name;
        EXPECT_EQ(named<QFrame>(view, "hoverDivider").size(), row.dividers) << row.name;
    }
    // Known languages are coloured.
    DiagnosticHoverCard card;
    card.info = "```ts\nfunction helper(value: number): string\n```";
    DiagnosticHoverView view;
    view.setCard(card);
    // The label's text is markup with colour spans, while "codeText" keeps the source without
    // them; both are checked because only the property can be compared exactly.
    QLabel *const code = onlyLabel(view, "hoverCodeBlock");
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->text().contains(QStringLiteral("<span style=\"color:"))) << code->text().toStdString();
    EXPECT_EQ(code->property("codeText").toString(), QStringLiteral("function helper(value: number): string"));
}

// Folding works on the Markdown text before it becomes a label, so the static function can be
// tested with plain strings.
TEST(DiagnosticHoverViewTest, DefinitionsFoldBehindALink)
{
    const std::string five = "**Definitions**: [a](file:///a.rb#L1) | [b](file:///b.rb#L1) | [c](file:///c.rb#L1) | "
                             "[d](file:///d.rb#L1) | [e](file:///e.rb#L1)";
    // Of five definitions the first three stay and 5 - 3 = 2 are counted in the link.
    const std::string folded = DiagnosticHoverView::definitionsText(five, 0, false);
    EXPECT_NE(folded.find("[c]"), std::string::npos);
    EXPECT_EQ(folded.find("[d]"), std::string::npos);
    EXPECT_NE(folded.find(" | **[and 2 more](tamb-hover:definitions)**"), std::string::npos) << folded;
    // Unfolding keeps the text unchanged and appends a link with the same address as the folded
    // one, so one link target serves both directions.
    EXPECT_EQ(DiagnosticHoverView::definitionsText(five, 0, true), five + " | **[show less](tamb-hover:definitions)**");
    const std::string four = "**Definitions**: [a](file:///a.rb#L1) | [b](file:///b.rb#L1) | [c](file:///c.rb#L1) | [d](file:///d.rb#L1)";
    // Four definitions stay whole, with no link, although they are more than the three that a
    // folded list shows.
    EXPECT_EQ(DiagnosticHoverView::definitionsText(four, 0, false), four);

    // The fold link toggles through the card.
    DiagnosticHoverCard card;
    card.info = five;
    // The view only reports the click through the callback; whoever owns the card decides what is
    // shown next.
    int toggles = 0;
    card.onToggleDefinitions = [&] { ++toggles; };
    DiagnosticHoverView view;
    view.setCard(card);
    ASSERT_TRUE(onlyLabel(view, "hoverDefinitions"));
    EXPECT_TRUE(view.openLink(QStringLiteral("tamb-hover:definitions")));
    EXPECT_EQ(toggles, 1);
}

TEST(DiagnosticHoverViewTest, LinksOpenPlacesOrNothing)
{
    using Kind = DiagnosticHoverView::LinkTarget::Kind;
    // The line and column are compared for file locations only; the zeros in the other rows are
    // fillers.
    struct Row {
        const char *link;
        Kind kind;
        int64_t line;
        int64_t column;
    };
    const std::vector<Row> rows = {
        {"file:///src/a%20b.ts#L12,5", Kind::fileLocation, 12, 5},
        {"file:///src/a.ts#L12-L20", Kind::fileLocation, 12, 1},
        {"file:///src/a.ts", Kind::fileLocation, 1, 1},
        {"file:///src/a.ts#Lx", Kind::fileLocation, 1, 1},
        {"https://example.com/rule", Kind::web, 0, 0},
        {"ftp://example.com/rule", Kind::none, 0, 0},
        {"just-text", Kind::none, 0, 0},
        {"tamb-hover:definitions", Kind::toggleDefinitions, 0, 0},
    };
    for (const Row &row : rows) {
        const auto target = DiagnosticHoverView::linkTarget(QString::fromLatin1(row.link));
        EXPECT_EQ(target.kind, row.kind) << row.link;
        if (row.kind != Kind::fileLocation) continue;
        EXPECT_EQ(target.location.line, row.line) << row.link;
        EXPECT_EQ(target.location.column, row.column) << row.link;
        EXPECT_TRUE(target.location.message.empty());
    }
    // The path is percent-decoded, so "a%20b.ts" names the file "a b.ts" on disk.
    EXPECT_EQ(DiagnosticHoverView::linkTarget(QStringLiteral("file:///src/a%20b.ts#L1")).location.path, "/src/a b.ts");

    DiagnosticHoverCard card;
    std::vector<std::string> opened;
    // Links to files use the same callback as the related places of a diagnostic, so the receiver
    // has one way to open a location.
    card.onRelated = [&](const Diagnostic::RelatedInfo &related) { opened.push_back(related.path + ":" + std::to_string(related.line)); };
    DiagnosticHoverView view;
    view.setCard(card);
    EXPECT_TRUE(view.openLink(QStringLiteral("file:///src/util.ts#L7")));
    // The result tells whether the link was handled. A refused one must not reach the callback
    // either, so the list below still has a single entry.
    EXPECT_FALSE(view.openLink(QStringLiteral("mailto:someone@example.com")));
    EXPECT_EQ(opened, std::vector<std::string>{"/src/util.ts:7"});
}

// What a rich-text label shows, as plain text.
std::string shownText(const QLabel *label)
{
    // Going through a document drops tags and decodes entities. Its plain text also turns
    // non-breaking spaces into ordinary ones, so the comparisons hold whichever kind the view uses
    // to keep white space.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().toStdString();
}

TEST(DiagnosticHoverViewTest, RuleIdsLinkToTheirDocumentationAndLinkedMessagesAreNotSelectable)
{
    // ruleId and codeHref are what the diagnostic brings along; address is what ruleAddress must
    // make of them, null when there is nothing to link to.
    struct Row {
        const char *name;
        const char *source;
        std::optional<std::string> ruleId;
        std::optional<std::string> codeHref;
        std::optional<std::string> address;
        bool selectable;
    };
    // The diagnostic's own address wins over the page derived from the rule's name. One that
    // doesn't parse gives no address at all, not the derived page. That row has no link and is
    // still not selectable, which is why selectable has a column of its own.
    const std::vector<Row> rows = {
        {"eslint rule page", "eslint", "no-var", std::nullopt, "https://eslint.org/docs/latest/rules/no-var", false},
        {"the diagnostic's own address first", "eslint", "no-var", "https://example.com/no-var", "https://example.com/no-var", false},
        {"an address that does not parse", "eslint", "no-var", "not a url", std::nullopt, false},
        {"a tool without rule pages", "prettier", "x", std::nullopt, std::nullopt, true},
        {"no rule", "eslint", std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Row &row : rows) {
        DiagnosticHoverCard card;
        card.items = {cardItem(Diagnostic::Severity::Warning, "Unexpected var, use 'let' instead.", 0, false, false)};
        card.items[0].diagnostic.source = row.source;
        card.items[0].diagnostic.ruleId = row.ruleId;
        card.items[0].diagnostic.codeHref = row.codeHref;
        EXPECT_EQ(DiagnosticHoverView::ruleAddress(card.items[0].diagnostic), row.address) << row.name;
        DiagnosticHoverView view;
        view.setCard(card);
        QLabel *const message = onlyLabel(view, "hoverMessage");
        ASSERT_TRUE(message) << row.name;
        EXPECT_EQ(bool(message->textInteractionFlags() & Qt::TextSelectableByMouse), row.selectable) << row.name;
        EXPECT_EQ(message->text().contains(QStringLiteral("<a href=")), row.address.has_value()) << row.name;
        // The quotes around 'let' are taken as code marks and don't show, and the rule's id
        // follows the message after one space: "Unexpected var, use let instead. no-var".
        const std::string expected = "Unexpected var, use let instead." + (row.ruleId ? " " + *row.ruleId : std::string());
        EXPECT_EQ(shownText(message), expected) << row.name;
    }
}

TEST(DiagnosticHoverViewTest, MessagesAndProseKeepTheirWhiteSpaceAndStyles)
{
    DiagnosticHoverCard card;
    // The caret line points at a column of the line above it, so losing a leading space or one of
    // the two spaces in "let  a" would make it point at the wrong place.
    card.items = {cardItem(Diagnostic::Severity::Error, "Missing `;`\n> 1 | let  a = 1\n    |          ^", 0, false, false)};
    // The two spaces before the line break must survive as they are, and the single stars must
    // become italics.
    card.info = "Disables *all* rules  \non `this` line.";
    DiagnosticHoverView view;
    view.setCard(card);
    QLabel *const message = onlyLabel(view, "hoverMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(shownText(message), "Missing ;\n> 1 | let  a = 1\n    |          ^");
    QLabel *const prose = onlyLabel(view, "hoverProse");
    ASSERT_TRUE(prose);
    EXPECT_EQ(shownText(prose), "Disables all rules  \non this line.");
    EXPECT_TRUE(prose->text().contains(QStringLiteral("<i>all</i>"))) << prose->text().toStdString();
    EXPECT_EQ(prose->textFormat(), Qt::RichText) << "our own markdown, not the toolkit's";
}

// One card and one view go through three states: an installed package, one without a version, and
// one still unresolved.
TEST(DiagnosticHoverViewTest, TheDependencySectionComesFirst)
{
    DiagnosticHoverCard card;
    card.dependency = DependencyDetails{ManifestKind::npm, "left-pad", "1.3.0", "String left pad", "https://github.com/stevemao/left-pad",
                                        "/p/node_modules/left-pad", true};
    card.info = "docs";
    DiagnosticHoverView view;
    view.setCard(card);
    QLabel *const name = onlyLabel(view, "hoverDependencyName");
    ASSERT_TRUE(name);
    // The name links to the package's registry page, which differs from the homepage, so the
    // homepage gets a label of its own.
    EXPECT_TRUE(name->text().contains(QStringLiteral("href=\"https://www.npmjs.com/package/left-pad\""))) << name->text().toStdString();
    EXPECT_EQ(shownText(name), "left-pad");
    QLabel *const version = onlyLabel(view, "hoverDependencyVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("1.3.0"));
    ASSERT_TRUE(onlyLabel(view, "hoverDependencySummary"));
    QLabel *const homepage = onlyLabel(view, "hoverDependencyHomepage");
    ASSERT_TRUE(homepage);
    EXPECT_EQ(shownText(homepage), "https://github.com/stevemao/left-pad");
    EXPECT_TRUE(named<QLabel>(view, "hoverDependencyMissing").empty());
    EXPECT_EQ(named<QFrame>(view, "hoverDivider").size(), 1) << "documentation after a dependency";

    // Resolved without a version: not installed. The registry page is not shown twice.
    card.info.reset();
    card.dependency = DependencyDetails{ManifestKind::bundler, "rails", {}, {}, "https://rubygems.org/gems/rails", {}, true};
    // No event loop runs between setCard and the lookups, so the labels of the earlier card must
    // be gone from the view by the time setCard returns; otherwise the old version and homepage
    // would still be found.
    view.setCard(card);
    EXPECT_EQ(named<QLabel>(view, "hoverDependencyMissing").size(), 1);
    EXPECT_TRUE(named<QLabel>(view, "hoverDependencyHomepage").empty());
    EXPECT_TRUE(named<QLabel>(view, "hoverDependencyVersion").empty());
    // The placeholder says nothing about installation yet.
    card.dependency->resolved = false;
    view.setCard(card);
    EXPECT_TRUE(named<QLabel>(view, "hoverDependencyMissing").empty());
    // Even a card with little more than a name doesn't go below the minimum width.
    EXPECT_GE(DiagnosticHoverView::preferredWidth(card), DiagnosticHoverView::minimumWidth);
}

TEST(DiagnosticHoverViewTest, RelatedPlacesAreButtons)
{
    DiagnosticHoverCard card;
    card.items = {cardItem(Diagnostic::Severity::Error, "declared twice", 0, false, false)};
    // The button shows the message, two spaces, the file's name without its folder, and the line.
    // Column 3 isn't shown, and the callback still gets the full path.
    card.items[0].diagnostic.related = {{"src/util.ts", 7, 3, "first declared here"}};
    std::vector<std::string> opened;
    card.onRelated = [&](const Diagnostic::RelatedInfo &related) { opened.push_back(related.path); };
    DiagnosticHoverView view;
    view.setCard(card);
    const auto related = named<QPushButton>(view, "hoverRelated");
    ASSERT_EQ(related.size(), 1);
    EXPECT_EQ(related[0]->text(), QStringLiteral("first declared here  util.ts:7"));
    related[0]->click();
    EXPECT_EQ(opened, std::vector<std::string>{"src/util.ts"});
}

TEST(DiagnosticHoverViewTest, WidthsAndCodeColumns)
{
    // Makes a card with documentation only, the case held to the narrower limit.
    const auto documentationCard = [](std::string info) {
        DiagnosticHoverCard card;
        card.info = std::move(info);
        return card;
    };
    EXPECT_EQ(DiagnosticHoverView::preferredWidth(documentationCard("Short.")), 240) << "at least the minimum";
    EXPECT_EQ(DiagnosticHoverView::preferredWidth(documentationCard(std::string(2000, 'x'))), 460)
        << "documentation only: at most 460";
    DiagnosticHoverCard frame;
    // The middle line starts with a code frame's gutter and runs on for 300 characters, so the
    // wider limit of 760 applies and the content has reason to use it.
    frame.items = {cardItem(Diagnostic::Severity::Error, std::string("Unexpected token\n> 1 | ") + std::string(300, 'y') + "\n    | ^", 0,
                            false, false)};
    EXPECT_EQ(DiagnosticHoverView::maxWidth(frame.items), 760);
    EXPECT_GT(DiagnosticHoverView::preferredWidth(frame), 460) << "a code frame may widen the card";
    // No items means no code frame, so the limit is that of documentation.
    EXPECT_EQ(DiagnosticHoverView::maxWidth({}), 460);

    // A gutter with a bar, or a line of carets and tildes, makes a code frame line. A leading
    // number isn't enough: "12 apples" has no bar and stays prose.
    const std::vector<std::pair<const char *, bool>> frames = {
        {"  > 12 | const a = 1;", true}, {"     | ^^^", true}, {"^~~~", true}, {"\u2502 x", true},
        {"", false},                     {"plain words", false}, {"12 apples", false},
    };
    for (const auto &[line, expected] : frames) EXPECT_EQ(Diagnostic::isCodeFrameLine(line), expected) << line;

    // How many columns fit depends on the font, so the wide card is only compared with the floor
    // of 24, while the narrow one must hit it exactly.
    const int columns = DiagnosticHoverView::codeColumns(460);
    EXPECT_GT(columns, 24);
    EXPECT_EQ(DiagnosticHoverView::codeColumns(50), 24) << "a very narrow card still gets 24";

    // Taller content measures taller.
    DiagnosticHoverCard small, tall;
    small.info = "One line.";
    tall.info = "One line.\n\nAnother paragraph.\n\n```ts\nconst a: number\nconst b: number\n```";
    // Heights depend on the fonts of the machine, so two contents are compared at the same width
    // of 300 instead of with fixed numbers.
    EXPECT_GT(DiagnosticHoverView::naturalHeight(tall, 300), DiagnosticHoverView::naturalHeight(small, 300));
}

} // namespace
} // namespace tamb
