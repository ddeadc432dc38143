/*
 * Builds the chat's four notice cards: an error, a needed sign-in, an agent too old for the chosen
 * model and an agent with a newer version out. Each constructor turns its plain data into a tree
 * of labels, buttons and an update row, then hands the finished tree to the CardFrame base through
 * setContent. The callbacks are moved into the controls that fire them, so a card decides nothing
 * itself. Three of the cards pair a text body with an action through inlineAction, which needs the
 * body's one-line width measured beforehand. The prompt or staleness is read only during
 * construction; no method here reads it again.
 */
#include "assistant/ui/cards/NoticeCards.h"
#include "foundation/view/QtString.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

#include "assistant/config/StaleAgentReason.h"
#include "assistant/ui/cards/CardLayouts.h"
#include "assistant/ui/cards/CardText.h"
#include "assistant/ui/cards/CardViews.h"
#include "richtext/RichTextFonts.h"
#include "foundation/view/WholeWords.h"
#include "look/palette/EditorPalette.h"

namespace tamb {

namespace {

QColor systemColor(SystemColor color, bool dark) { return EditorPalette::systemColor(color, dark); }

// The widget comes back without a parent; adding it to another widget's layout, or passing it on
// as content, is up to the caller. Callers append through layout(), so the box layout must already
// be installed here.
QWidget *column(int spacing)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The layout weighs bodyLineWidth, the width of the body's text on a single line, to tell whether
// the action fits beside it. Infinity stands for a body that cannot share its line, which puts the
// action below. The body has to be added before the action.
QWidget *inlineAction(QWidget *body, QWidget *action, double bodyLineWidth)
{
    auto *container = new QWidget;
    auto *layout = new CardInlineActionLayout(bodyLineWidth, 12, 8, container);
    layout->addWidget(body);
    layout->addWidget(action);
    return container;
}

// Text is measured and set with fonts made here from the same base and size; a measurement in
// another font would misjudge when an action fits beside its text.
QFont textFont(const QFont &base, double size)
{
    QFont font = base;
    font = withTextSize(font, size);
    return font;
}

// The warning glyph of the error card, in a 20-point line.
class WarningGlyph final : public QWidget {
public:
    // The width is rounded up so a fractional size is not cut off: a size of 16.5 gives a widget
    // 17 wide and 20 high.
    WarningGlyph(double size, bool dark) : m_size(size), m_dark(dark) { setFixedSize(int(std::ceil(size)), 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The symbol's square sits half a point below the middle of the line. At size 16 its top
        // is (20 - 16) / 2 + 0.5 = 2.5 and its bottom 18.5; sizes up to 19 stay within the
        // 20-point height.
        FileGlyphs::paintSymbol(painter, "exclamationmark.triangle.fill", QRectF(0, (20 - m_size) / 2 + 0.5, m_size, m_size),
                                EditorPalette::systemColor(SystemColor::orange, m_dark), 1.6);
    }

private:
    double m_size;
    bool m_dark;
};

} // namespace

// Joins the parts with single spaces and no quoting, for the cards' "Runs" captions: "tool" with
// the arguments "self" and "update" gives "tool self update". An argument holding a space cannot
// be told from two, so the result is text to read, not to split again. Without arguments it is the
// executable alone.
std::string agentUpdateCommand(const AgentCLI &cli)
{
    std::string command = cli.executable;
    for (const std::string &argument : cli.updateArguments) command += " " + argument;
    return command;
}

// --- Error -----------------------------------------------------------------

AssistantErrorCard::AssistantErrorCard(const std::string &text, double maxTextHeight, std::function<void()> dismiss, double bodySize,
                                       bool dark, QWidget *parent)
    : CardFrame(false, dark, parent)
{
    setObjectName(QStringLiteral("errorCard"));
    setChrome({10, true, 9});
    const double size = cardTextSize(bodySize);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Aligned to the top, the glyph stays by the first line when the message grows to several.
    layout->addWidget(new WarningGlyph(bodySize + 3, dark), 0, Qt::AlignTop);
    m_message = cardMessageLabel(qt(text), size, false, 0, dark);
    m_message->setContentsMargins(0, 0, 2, 0);
    m_scroll = new CappedScroll(m_message, maxTextHeight);
    // The message's first line sits centred on the glyph's 20-point line.
    const QFontMetricsF metrics(textFont(font(), size));
    const double lift = std::max(0.0, (20 - std::ceil(metrics.ascent() + metrics.descent())) * 0.5);
    auto *messageColumn = new QVBoxLayout;
    messageColumn->setContentsMargins(0, int(std::lround(lift)), 0, 0);
    messageColumn->addWidget(m_scroll);
    layout->addLayout(messageColumn, 1);
    auto *button = new CardIconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"), std::move(dismiss));
    m_dismiss = button;
    layout->addWidget(button, 0, Qt::AlignTop);
    setContent(row);
}

// The new cap can change the height the card wants, so the parent layout is told to ask for it
// again.
void AssistantErrorCard::setMaxTextHeight(double height)
{
    m_scroll->setMaxHeight(height);
    updateGeometry();
}

// --- Sign-in ---------------------------------------------------------------

AssistantSignInCard::AssistantSignInCard(const std::string &accountName, const std::string &detail, std::function<void()> openSettings,
                                         std::function<void()> dismiss, double bodySize, bool dark, QWidget *parent)
    : CardFrame(false, dark, parent)
{
    setObjectName(QStringLiteral("signInCard"));
    setChrome({10, true, 9});
    const double size = cardTextSize(bodySize);
    QWidget *stack = column(8);
    m_header = new PlainCardHeader(QStringLiteral("person.crop.circle"), 1.5, systemColor(SystemColor::orange, dark),
                                   QStringLiteral("Sign-in needed"), QStringLiteral(": "), qt(accountName),
                                   PlainCardHeader::Emphasis::Label, 2, QStringLiteral("Dismiss"), std::move(dismiss), size, dark);
    stack->layout()->addWidget(m_header);
    m_detail = cardMessageLabel(qt(detail), size, true, 3, dark);
    // In a narrow chat the title drops whole words ("Open Assistant…").
    m_settings = new WholeWordsButton(QStringLiteral("Open Assistant Settings"));
    m_settings->setFont(textFont(font(), size));
    m_settings->setAutoDefault(false);
    // The lambda owns the callback and lives as long as the connection, which ends with the card.
    // Calling an empty std::function throws, hence the test.
    connect(m_settings, &QPushButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings) openSettings();
    });
    stack->layout()->addWidget(inlineAction(m_detail, m_settings, singleLineWidth(qt(detail), textFont(font(), size))));
    setContent(stack);
}

// --- Outdated agent --------------------------------------------------------

AssistantOutdatedCLICard::AssistantOutdatedCLICard(const OutdatedCLIPrompt &prompt, bool updating, std::function<void()> update,
                                                   std::function<void()> dismiss, double bodySize, bool dark, QWidget *parent)
    : CardFrame(false, dark, parent)
{
    setObjectName(QStringLiteral("outdatedCLICard"));
    setChrome({10, true, 9});
    const double size = cardTextSize(bodySize);
    const QString name = qt(prompt.cli.displayName);
    QWidget *stack = column(8);
    // With a known version the header ends in it, as in "(1.2)"; with none that part is an empty
    // string.
    m_header = new PlainCardHeader(QStringLiteral("arrow.down.circle"), 1.5, systemColor(SystemColor::orange, dark),
                                   name + QStringLiteral(" is out of date"), QStringLiteral(" "),
                                   prompt.installed ? QStringLiteral("(") + qt(prompt.installed->description()) + QStringLiteral(")") : QString(),
                                   PlainCardHeader::Emphasis::Label, 2, QStringLiteral("Dismiss"), std::move(dismiss), size, dark);
    stack->layout()->addWidget(m_header);
    const QString message = QStringLiteral("The selected model requires ") + qt(prompt.required.description()) + QStringLiteral(" or newer.");
    // The requirement and a possible failure share one column because inlineAction takes a single
    // body widget.
    QWidget *body = column(8);
    // The requirement is verbatim text, not a message whose links are marked.
    QLabel *requirement = cardMessageLabel(message, size, true, 0, dark);
    // An invalid QVariant removes the dynamic property instead of storing an empty value.
    requirement->setProperty("cardMessage", QVariant());
    requirement->setObjectName(QStringLiteral("outdatedMessage"));
    body->layout()->addWidget(requirement);
    // Without a failure m_failure stays null, so callers of failure() must be ready for null.
    if (prompt.updateFailure) {
        m_failure = cardMessageLabel(qt(*prompt.updateFailure), size, true, 3, dark);
        body->layout()->addWidget(m_failure);
    }
    m_row = new CardUpdateRow(QStringLiteral("Update ") + name,
                              QStringLiteral("Runs `") + qt(agentUpdateCommand(prompt.cli)) + QStringLiteral("`, then sends the message again."),
                              updating, std::nullopt, std::move(update), size);
    // A failure adds a second text to the body, which no single line width describes, so infinity
    // keeps the update row below.
    const double lineWidth = prompt.updateFailure ? std::numeric_limits<double>::infinity() : singleLineWidth(message, textFont(font(), size));
    stack->layout()->addWidget(inlineAction(body, m_row, lineWidth));
    setContent(stack);
}

// --- Stale agent -----------------------------------------------------------

std::string AssistantStaleCLICard::headline(const CLIUpdateCheck::Staleness &stale)
{
    return stale.headline();
}

AssistantStaleCLICard::AssistantStaleCLICard(const CLIUpdateCheck::Staleness &stale, const AssistantModelCatalog &catalog,
                                             std::function<void()> update, std::function<void()> dismiss, double bodySize, bool dark,
                                             QWidget *parent)
    : CardFrame(false, dark, parent)
{
    setObjectName(QStringLiteral("staleCLICard"));
    setChrome({10, true, 9});
    const double size = cardTextSize(bodySize);
    const QString name = qt(stale.cli.displayName);
    QWidget *stack = column(8);
    m_header = new PlainCardHeader(QStringLiteral("arrow.down.circle"), 1.5, systemColor(SystemColor::green, dark), qt(headline(stale)),
                                   QString(), QString(), PlainCardHeader::Emphasis::Label, 2, QStringLiteral("Dismiss"),
                                   std::move(dismiss), size, dark);
    stack->layout()->addWidget(m_header);
    // Phase and failure together choose the content. Updated without a failure shows the row
    // alone; updated with one shows the failure above the row; any other phase shows the message,
    // under the failure if there is one.
    const bool updated = stale.phase == CLIUpdateCheck::Staleness::Phase::Updated;
    m_row = new CardUpdateRow(QStringLiteral("Update ") + name, QStringLiteral("Runs `") + qt(agentUpdateCommand(stale.cli)) + QStringLiteral("`."),
                              stale.phase == CLIUpdateCheck::Staleness::Phase::Updating,
                              updated ? std::optional<QString>(name + QStringLiteral(" updated")) : std::nullopt, std::move(update), size);
    if (!stale.updateFailure && updated) {
        stack->layout()->addWidget(m_row);
    } else {
        QWidget *body = column(8);
        if (stale.updateFailure) body->layout()->addWidget(cardMessageLabel(qt(*stale.updateFailure), size, true, 3, dark));
        const QString first = QStringLiteral("You have ") +
                              (stale.installed ? qt(stale.installed->description()) : QStringLiteral("an older version")) +
                              QStringLiteral(".");
        const std::string reason = staleAgentReason(stale, true, catalog);
        // The plain sentence exists only to be measured, since the label's own text carries
        // markup. It joins the two parts with the same single space, so both have the same visible
        // characters.
        const QString sentence = first + QStringLiteral(" ") + qt(reason);
        if (!updated) {
            // Two runs: the first sentence in the secondary colour; the reason
            // too when it names what the update brings, else fainter.
            const bool general = reason == CLIUpdateCheck::Staleness::generalReason;
            auto *message = new QLabel;
            message->setObjectName(QStringLiteral("staleMessage"));
            message->setFont(textFont(font(), size));
            message->setWordWrap(true);
            message->setTextFormat(Qt::RichText);
            // The label reads rich text, so the words are escaped: a "<" in the reason would
            // otherwise start a tag. HexArgb keeps the colour's alpha, which the default name
            // format drops. Passing both values to one arg call also leaves a "%1" inside the text
            // untouched.
            const auto run = [](const QString &text, const QColor &color) {
                return QStringLiteral("<span style=\"color: %1\">%2</span>").arg(color.name(QColor::HexArgb), text.toHtmlEscaped());
            };
            message->setText(run(first, EditorPalette::secondaryLabelColor(dark)) + QStringLiteral(" ") +
                             run(qt(reason), general ? EditorPalette::tertiaryLabelColor(dark) : EditorPalette::secondaryLabelColor(dark)));
            message->setProperty("reasonTertiary", general);
            // This policy replaces the one word wrapping gave the label, and a new QSizePolicy has
            // height-for-width off. Without turning it on again, the wrapped lines would not get
            // their height from the width.
            QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            policy.setHeightForWidth(true);
            message->setSizePolicy(policy);
            body->layout()->addWidget(message);
        }
        // An updated card reaches this line only with a failure and so gets infinity; the
        // sentence's width counts only when the message is the whole body.
        const double lineWidth = stale.updateFailure ? std::numeric_limits<double>::infinity() : singleLineWidth(sentence, textFont(font(), size));
        stack->layout()->addWidget(inlineAction(body, m_row, lineWidth));
    }
    setContent(stack);
}

} // namespace tamb
