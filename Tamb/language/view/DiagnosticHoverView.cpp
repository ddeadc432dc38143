/*
 * Builds the hover card for diagnostics, hover text and dependency details as a tree of Qt
 * widgets, and shows it in a tool-tip window beside the hovered text. The popup maps the anchor to
 * the screen, hands the card to the view, then sizes, places and shows it. Clicked links come back
 * through openLink, which sorts them with linkTarget and calls the callbacks of the stored card,
 * while buttons carry their own copies of the callbacks. The measuring functions repeat the fonts
 * and paddings of buildContent as plain numbers, so a change to one side needs the same change on
 * the other.
 */
#include "language/view/DiagnosticHoverView.h"

#include "foundation/view/PopoverAdjusters.h"
#include "foundation/PathComponents.h"
#include "foundation/view/PlainText.h"

#include "language/HoverDoc.h"
#include "language/InlineMarkdown.h"
#include "language/LintRuleURL.h"
#include "look/palette/SyntaxTheme.h"
#include "syntax/TreeSitterHighlighter.h"
#include "foundation/view/AppFont.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {
namespace hover_view_detail {

QFont systemFontOf(double size, bool semibold = false)
{
    return appFontInPixels(size, semibold ? std::optional(QFont::DemiBold) : std::nullopt);
}

QFont monospacedFontOf(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(std::lround(size)));
    return font;
}

// Width of the text on one unwrapped line, rounded up so that a fraction of a pixel does not make
// the label wrap.
double measured(const QFont &font, const QString &text) { return std::ceil(QFontMetricsF(font).horizontalAdvance(text)); }

// Judges by the lightness of the window colour. With no widget, as when a card is built only to be
// measured, the application's palette decides.
bool isDark(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QString colorName(const RGBColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue)).name(QColor::HexRgb);
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("hoverDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// External links stay off so that a click emits linkActivated instead of opening the address
// directly; that signal is what lets openLink handle file and fold links.
QLabel *wrappingLabel(const QString &text, Qt::TextFormat format, const QFont &font)
{
    auto *label = new QLabel;
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace hover_view_detail
} // namespace

using namespace hover_view_detail;

// Walks the sorted spans with a cursor, escaping the gaps as plain text and wrapping each span in
// its colour. For "const foo" with spans 0 to 5 and 6 to 9, it writes a coloured "const", the
// plain space at 5, then a coloured "foo", and the last call for the tail adds nothing. Span
// offsets count UTF-16 units, which is why the code is converted first. Without an extension for
// the language there are no spans and the whole code comes out uncoloured.
QString hoverCodeHtml(const std::string &code, const std::optional<std::string> &language, bool dark)
{
    const std::u16string text = QString::fromStdString(code).toStdU16String();
    std::vector<syntax::ResolvedSpan> spans;
    if (const auto extension = snippetExtension(language))
        spans = syntax::TreeSitterHighlighter::highlightSnippet(text, "sig." + *extension, SyntaxTheme::current(dark));
    // Empty spans would add only empty tags. Those reaching outside the text must go before the
    // walk, because substr throws when its start lies past the end and a negative offset turns
    // huge when cast to size_t.
    std::erase_if(spans, [&](const syntax::ResolvedSpan &span) {
        return span.range.length <= 0 || span.range.location < 0 || span.range.end() > std::ptrdiff_t(text.size());
    });
    std::sort(spans.begin(), spans.end(), [](const auto &a, const auto &b) { return a.range.location < b.range.location; });
    QString html = QStringLiteral("<pre style=\"margin:0; white-space:pre-wrap;\">");
    std::ptrdiff_t at = 0;
    const auto plain = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        if (to > from) html += QString::fromStdU16String(text.substr(size_t(from), size_t(to - from))).toHtmlEscaped();
    };
    for (const auto &span : spans) {
        if (span.range.location < at) continue; // overlapping spans: the first wins
        plain(at, span.range.location);
        html += QStringLiteral("<span style=\"color:%1\">").arg(colorName(span.color));
        plain(span.range.location, span.range.end());
        html += QStringLiteral("</span>");
        at = span.range.end();
    }
    plain(at, std::ptrdiff_t(text.size()));
    return html + QStringLiteral("</pre>");
}

// The text of each run is escaped before any tag goes around it, so only the markup added here is
// live. Tags nest in a fixed order with code innermost and the link outermost, so a strong code
// link becomes a, then b, then span.
QString styledTextHtml(const StyledText &text, double codePixelSize)
{
    const QString codeStyle =
        QStringLiteral("font-family:'%1'; font-size:%2px;").arg(monospacedFontOf(codePixelSize).family()).arg(std::lround(codePixelSize));
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap;\">");
    for (const StyledRun &run : text) {
        QString piece = QString::fromStdString(run.text).toHtmlEscaped();
        // Both values go into one arg call: chained calls would also replace a "%1" that happens
        // to stand in the run's own text.
        if (run.code) piece = QStringLiteral("<span style=\"%1\">%2</span>").arg(codeStyle, piece);
        if (run.emphasis) piece = QStringLiteral("<i>%1</i>").arg(piece);
        if (run.strong) piece = QStringLiteral("<b>%1</b>").arg(piece);
        if (run.strikethrough) piece = QStringLiteral("<s>%1</s>").arg(piece);
        if (run.link) piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromStdString(*run.link).toHtmlEscaped(), piece);
        html += piece;
    }
    return html + QStringLiteral("</span>");
}


DiagnosticHoverView::DiagnosticHoverView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("diagnosticHoverView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content follows the width of the scroll area and there is no horizontal bar, so long
    // text has to wrap; only the height can exceed the view.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);
}

DiagnosticHoverView::~DiagnosticHoverView() = default;

// Keeps a copy of the card because openLink reads its callbacks long after this call returns. The
// new content is built first, then swapped in for the old.
void DiagnosticHoverView::setCard(const DiagnosticHoverCard &card)
{
    m_card = card;
    m_scroll->setVerticalScrollBarPolicy(card.scrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QWidget *content = buildContent(m_card, this);
    // The old content may be the sender of the click that led here (the
    // fold link): it goes once the event is done.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // setWidget deletes a widget that is still in place at once, which is why the old one was
    // taken out above and left to deleteLater.
    m_scroll->setWidget(content);
}

// Builds the same widgets as the real card without showing them, asks their layout for the height,
// and frees them on return. Wrapped labels make the height depend on the width, so the
// height-for-width answer is preferred to the plain size hint. The width is rounded up just as
// place does it: 300.2 is measured at 301.
double DiagnosticHoverView::naturalHeight(const DiagnosticHoverCard &card, double width)
{
    std::unique_ptr<QWidget> content(buildContent(card, nullptr));
    QLayout *layout = content->layout();
    layout->activate();
    if (layout->hasHeightForWidth()) return layout->totalHeightForWidth(int(std::ceil(width)));
    return layout->totalSizeHint().height();
}

// Stacks the dependency section, then one row per diagnostic, then the hover text. The returned
// widget has no parent, so the caller must take it over: setCard gives it to the scroll area,
// naturalHeight holds it in a unique_ptr. The owner may be null, which leaves links without effect
// and takes light or dark from the application. The side margins of 12 are the 24 that
// preferredWidth and codeColumns allow for.
QWidget *DiagnosticHoverView::buildContent(const DiagnosticHoverCard &card, DiagnosticHoverView *owner)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hoverContent"));
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    const auto linkHandler = [owner](const QString &link) {
        if (owner) owner->openLink(link);
    };

    if (card.dependency) {
        const DependencyDetails &dependency = *card.dependency;
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        const auto page = ManifestDependency::registryURL(dependency.kind, dependency.name);
        // The label is rich text either way, so a name without a registry page must be escaped by
        // hand; with a page, styledTextHtml does the escaping.
        auto *name = wrappingLabel(page ? styledTextHtml(inlineMarkdownText("[" + dependency.name + "](" + *page + ")"), 12)
                                        : QString::fromStdString(dependency.name).toHtmlEscaped(),
                                   Qt::RichText, systemFontOf(12, true));
        name->setObjectName(QStringLiteral("hoverDependencyName"));
        name->setWordWrap(false);
        name->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        QObject::connect(name, &QLabel::linkActivated, name, linkHandler);
        header->addWidget(name, 0, Qt::AlignBaseline);
        if (dependency.installedVersion) {
            auto *version = new QLabel(QString::fromStdString(*dependency.installedVersion));
            version->setObjectName(QStringLiteral("hoverDependencyVersion"));
            version->setTextFormat(Qt::PlainText);
            version->setFont(monospacedFontOf(11));
            version->setStyleSheet(QStringLiteral("color: gray;"));
            version->setTextInteractionFlags(Qt::TextSelectableByMouse);
            header->addWidget(version, 0, Qt::AlignBaseline);
        }
        header->addStretch(1);
        section->addLayout(header);
        if (dependency.summary) {
            auto *summary = wrappingLabel(QString::fromStdString(*dependency.summary), Qt::PlainText, systemFontOf(12));
            summary->setObjectName(QStringLiteral("hoverDependencySummary"));
            summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
            section->addWidget(summary);
        }
        if (const auto homepage = dependency.distinctHomepage()) {
            auto *link = wrappingLabel(styledTextHtml(inlineMarkdownText("[" + *homepage + "](" + *homepage + ")"), 11), Qt::RichText,
                                       systemFontOf(11));
            link->setObjectName(QStringLiteral("hoverDependencyHomepage"));
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            QObject::connect(link, &QLabel::linkActivated, link, linkHandler);
            section->addWidget(link);
        }
        // A missing version alone is not reported: the notice also needs resolved to be set,
        // otherwise the header simply shows the name.
        if (!dependency.installedVersion && dependency.resolved) {
            auto *missing = new QLabel(QStringLiteral("not installed"));
            missing->setObjectName(QStringLiteral("hoverDependencyMissing"));
            missing->setFont(systemFontOf(11));
            missing->setStyleSheet(QStringLiteral("color: gray;"));
            section->addWidget(missing);
        }
        stack->addLayout(section);
    }

    for (size_t index = 0; index < card.items.size(); ++index) {
        const DiagnosticHoverItem &item = card.items[index];
        const Diagnostic &diagnostic = item.diagnostic;
        auto *row = new QVBoxLayout;
        row->setSpacing(4);

        auto *head = new QHBoxLayout;
        head->setSpacing(4);
        const bool error = diagnostic.severity == Diagnostic::Severity::Error;
        auto *symbol = new QLabel(error ? QStringLiteral("\u2716") : QStringLiteral("\u26A0"));
        symbol->setObjectName(error ? QStringLiteral("hoverErrorSymbol") : QStringLiteral("hoverWarningSymbol"));
        symbol->setFont(systemFontOf(11));
        symbol->setStyleSheet(error ? QStringLiteral("color: #e5483f;") : QStringLiteral("color: #e0b000;"));
        head->addWidget(symbol, 0, Qt::AlignTop);
        QString message = styledTextHtml(diagnostic.styledMessage(), 11);
        // The rule id joins the message's own HTML rather than getting a label of its own, so it
        // wraps along with the last words. It is a link only when ruleAddress accepts the address,
        // and grey text otherwise.
        if (diagnostic.ruleId) {
            const QString rule = QString::fromStdString(*diagnostic.ruleId).toHtmlEscaped();
            const QString mono = QStringLiteral("font-family:'%1'; font-size:11px;").arg(monospacedFontOf(11).family());
            if (const auto address = ruleAddress(diagnostic))
                message += QStringLiteral(" <a href=\"%1\" style=\"%2\">%3</a>").arg(QString::fromStdString(*address).toHtmlEscaped(), mono, rule);
            else
                message += QStringLiteral(" <span style=\"%1 color:gray;\">%2</span>").arg(mono, rule);
        }
        auto *text = wrappingLabel(message, Qt::RichText, systemFontOf(12));
        text->setObjectName(QStringLiteral("hoverMessage"));
        text->setTextInteractionFlags(messageSelectable(diagnostic) ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                                                    : Qt::LinksAccessibleByMouse);
        QObject::connect(text, &QLabel::linkActivated, text, linkHandler);
        head->addWidget(text, 1);
        row->addLayout(head);

        for (const Diagnostic::RelatedInfo &related : diagnostic.related) {
            auto *button = new QPushButton(QStringLiteral("%1  %2:%3")
                                               .arg(QString::fromStdString(related.message), QString::fromStdString(lastPathComponent(related.path)))
                                               .arg(related.line));
            button->setObjectName(QStringLiteral("hoverRelated"));
            button->setFlat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setFont(systemFontOf(11));
            button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
            // The callback and the entry are captured by value, here and for the buttons below,
            // because the card is only a reference that may no longer be valid when the click
            // comes.
            QObject::connect(button, &QPushButton::clicked, button, [onRelated = card.onRelated, related] {
                if (onRelated) onRelated(related);
            });
            row->addWidget(button);
        }

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addSpacing(16);
        buttons->addStretch(1);
        auto *ignore = new QPushButton(QStringLiteral("Ignore"));
        ignore->setObjectName(QStringLiteral("hoverIgnoreButton"));
        ignore->setFocusPolicy(Qt::NoFocus);
        ignore->setEnabled(item.canIgnore);
        QObject::connect(ignore, &QPushButton::clicked, ignore, [onIgnore = card.onIgnore, diagnostic] {
            if (onIgnore) onIgnore(diagnostic);
        });
        buttons->addWidget(ignore);
        auto *fix = new QPushButton(QStringLiteral("Fix"));
        fix->setObjectName(QStringLiteral("hoverFixButton"));
        fix->setFocusPolicy(Qt::NoFocus);
        // Three cases for the Fix button. With no actions it hands the diagnostic to onFix and
        // canFix decides whether it is enabled. A single action runs directly, with its title as
        // the tool tip. Several open a menu with one entry each. canFix plays no part once there
        // are actions.
        if (item.actions.empty()) {
            fix->setEnabled(item.canFix);
            QObject::connect(fix, &QPushButton::clicked, fix, [onFix = card.onFix, diagnostic] {
                if (onFix) onFix(diagnostic);
            });
        } else if (item.actions.size() == 1) {
            fix->setToolTip(plainToolTip(QString::fromStdString(item.actions.front().title)));
            QObject::connect(fix, &QPushButton::clicked, fix, [onAction = card.onAction, action = item.actions.front()] {
                if (onAction) onAction(action);
            });
        } else {
            // setMenu does not take ownership, so the button is made the menu's parent and the
            // menu goes away with it.
            auto *menu = new QMenu(fix);
            menu->setObjectName(QStringLiteral("hoverFixMenu"));
            for (const LSPCodeAction &action : item.actions) {
                QAction *entry = menu->addAction(literalTitle(QString::fromStdString(action.title)));
                QObject::connect(entry, &QAction::triggered, menu, [onAction = card.onAction, action] {
                    if (onAction) onAction(action);
                });
            }
            fix->setMenu(menu);
        }
        buttons->addWidget(fix);
        row->addLayout(buttons);
        stack->addLayout(row);
        // Dividers stand between rows only; the one before the hover text is added below, when
        // there is such text.
        if (index + 1 < card.items.size()) stack->addWidget(divider());
    }

    if (card.info) {
        if (!card.items.empty() || card.dependency) stack->addWidget(divider());
        const bool dark = isDark(owner);
        const std::vector<HoverSegment> parts = hoverSegments(*card.info);
        for (size_t index = 0; index < parts.size(); ++index) {
            const HoverSegment &segment = parts[index];
            if (segment.isCode) {
                // Wrapping comes before highlighting, so that the span offsets count in the text
                // that is actually shown. A codeColumns of 0 leaves the lines as they are.
                const std::string wrapped = card.codeColumns > 0 ? HoverDoc::wrapCode(segment.text, card.codeColumns) : segment.text;
                auto *code = wrappingLabel(hoverCodeHtml(wrapped, segment.language, dark), Qt::RichText, monospacedFontOf(11));
                code->setObjectName(QStringLiteral("hoverCodeBlock"));
                // The label itself holds HTML; this property keeps the same wrapped code as plain
                // text.
                code->setProperty("codeText", QString::fromStdString(wrapped));
                code->setTextInteractionFlags(Qt::TextSelectableByMouse);
                // The 7 pixels on either side are the 14 that preferredWidth adds to code lines
                // and codeColumns takes off.
                code->setContentsMargins(7, 5, 7, 5);
                code->setStyleSheet(dark ? QStringLiteral("QLabel { background: rgba(255,255,255,15); border-radius: 5px; }")
                                         : QStringLiteral("QLabel { background: rgba(0,0,0,15); border-radius: 5px; }"));
                stack->addWidget(code);
                continue;
            }
            // Sets a leading code block apart from the prose after it. Code segments have already
            // left the loop turn by now, so two code blocks in a row get no divider.
            if (index == 1 && parts[0].isCode) stack->addWidget(divider());
            const std::string text =
                segment.isDefinitions ? definitionsText(segment.text, card.definitionsShown, card.expandedDefinitions) : segment.text;
            auto *prose = wrappingLabel(styledTextHtml(inlineMarkdownText(text), 12), Qt::RichText, systemFontOf(12));
            prose->setObjectName(segment.isDefinitions ? QStringLiteral("hoverDefinitions") : QStringLiteral("hoverProse"));
            prose->setTextInteractionFlags(segment.isDefinitions ? Qt::LinksAccessibleByMouse
                                                                 : Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
            QObject::connect(prose, &QLabel::linkActivated, prose, linkHandler);
            stack->addWidget(prose);
        }
    }
    stack->addStretch(0);
    return content;
}

// --- Measures ---

double DiagnosticHoverView::maxWidth(const std::vector<DiagnosticHoverItem> &items)
{
    // One code frame line in any message raises the limit for the whole card to 760, since frames
    // lose their alignment when wrapped. Other cards stop at 460, and so does an empty list.
    for (const DiagnosticHoverItem &item : items)
        for (const std::string &line : Diagnostic::messageLines(item.diagnostic.message))
            if (Diagnostic::isCodeFrameLine(line)) return 760;
    return 460;
}

// The diagnostic's own codeHref wins over the address lintRuleURL derives, and there is no second
// try if it is refused. The address must parse strictly and carry a scheme: "rules/no-undef"
// yields nothing, and the rule id is then shown without a link.
std::optional<std::string> DiagnosticHoverView::ruleAddress(const Diagnostic &diagnostic)
{
    if (!diagnostic.ruleId) return std::nullopt;
    const std::optional<std::string> address = diagnostic.codeHref ? diagnostic.codeHref : lintRuleURL(diagnostic.source, *diagnostic.ruleId);
    if (!address) return std::nullopt;
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return address;
}

// Mouse selection is offered only where neither codeHref nor lintRuleURL supplies an address for
// the message. The label keeps its links clickable in both cases.
bool DiagnosticHoverView::messageSelectable(const Diagnostic &diagnostic)
{
    if (diagnostic.codeHref) return false;
    return !diagnostic.ruleId || !lintRuleURL(diagnostic.source, *diagnostic.ruleId);
}

// Folds a line of definitions down to a limit and appends a link that toggles the fold. A limit
// below 1 counts as 3. If definitionsLine reports 4 hidden entries, the folded text ends in "and 4
// more", while the expanded one is the full line with "show less". When nothing is hidden the line
// comes back without a link. linkTarget compares the link address as an exact string, so both
// places must change together.
std::string DiagnosticHoverView::definitionsText(const std::string &line, int definitionsShown, bool expanded)
{
    const int limit = definitionsShown < 1 ? 3 : definitionsShown;
    const auto [shortened, hidden] = HoverDoc::definitionsLine(line, limit);
    if (hidden <= 0) return line;
    if (!expanded) return shortened + " | **[and " + std::to_string(hidden) + " more](tamb-hover:definitions)**";
    return line + " | **[show less](tamb-hover:definitions)**";
}

// Finds the widest line of the card as if nothing wrapped, adds the margins and clamps the sum. A
// message line of 300 pixels counts as 320 with the room for its symbol and becomes 344 with the
// margins; one of 600 would give 644 and is cut to 460 unless a code frame allows more. std::clamp
// needs its bounds in order, so minimumWidth must not exceed 460.
double DiagnosticHoverView::preferredWidth(const DiagnosticHoverCard &card)
{
    double widest = 0;
    const QFont body = systemFontOf(12), small = systemFontOf(11), code = monospacedFontOf(11), inlineCode = monospacedFontOf(12);
    for (const DiagnosticHoverItem &item : card.items) {
        std::vector<std::string> lines = Diagnostic::messageLines(item.diagnostic.message);
        // From the first code frame line onward everything is measured in the monospaced font.
        // Starting at the line count means that a message without a frame is measured wholly in
        // the body font.
        size_t frameStart = lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
            if (Diagnostic::isCodeFrameLine(lines[i])) {
                frameStart = i;
                break;
            }
        // The id is drawn behind the message, so it widens the last line. back() relies on
        // messageLines returning at least one line.
        if (item.diagnostic.ruleId) lines.back() += " " + *item.diagnostic.ruleId;
        for (size_t i = 0; i < lines.size(); ++i)
            widest = std::max(widest, measured(i >= frameStart ? code : body, QString::fromStdString(lines[i])) + 20);
        for (const Diagnostic::RelatedInfo &related : item.diagnostic.related) {
            const QString text = QString::fromStdString(related.message) + QLatin1Char(' ') + QString::fromStdString(lastPathComponent(related.path)) +
                                 QLatin1Char(':') + QString::number(related.line);
            // The 16 matches the left padding in the style sheet of the related buttons.
            widest = std::max(widest, measured(small, text) + 16);
        }
    }
    if (card.info) {
        for (const HoverSegment &segment : hoverSegments(*card.info)) {
            const std::string text =
                segment.isDefinitions ? definitionsText(segment.text, card.definitionsShown, card.expandedDefinitions) : segment.text;
            for (const std::string &line : Diagnostic::messageLines(text)) {
                if (segment.isCode) {
                    widest = std::max(widest, measured(code, QString::fromStdString(line)) + 14);
                    continue;
                }
                double sum = 0;
                size_t start = 0;
                // Splits the line at backticks: even pieces are prose and odd ones inline code,
                // each measured in its own font. For "a `b` c" that is "a " and " c" in the body
                // font and "b" in the monospaced one. The backticks are left out of the sum
                // because they are not drawn.
                for (int piece = 0;; ++piece) {
                    const size_t tick = line.find('`', start);
                    const std::string part = line.substr(start, tick == std::string::npos ? std::string::npos : tick - start);
                    sum += measured(piece % 2 ? inlineCode : body, QString::fromStdString(part));
                    if (tick == std::string::npos) break;
                    start = tick + 1;
                }
                widest = std::max(widest, sum);
            }
        }
    }
    if (card.dependency) {
        const DependencyDetails &dependency = *card.dependency;
        std::string header = dependency.name;
        if (dependency.installedVersion) header += "  " + *dependency.installedVersion;
        widest = std::max(widest, measured(body, QString::fromStdString(header)));
        // Held to 460 even when a code frame lets the card reach 760, so a long summary wraps
        // instead of stretching the card. The homepage follows the same rule.
        if (dependency.summary) widest = std::max(widest, std::min(460.0, measured(body, QString::fromStdString(*dependency.summary))));
        if (const auto homepage = dependency.distinctHomepage())
            widest = std::max(widest, std::min(460.0, measured(small, QString::fromStdString(*homepage))));
    }
    return std::clamp(widest + 24, minimumWidth, maxWidth(card.items));
}

// Number of monospaced characters that fit in a card of this width after the margins (24), the
// code block's padding (14) and one spare pixel. At a width of 460 with 7-pixel characters, 421 /
// 7 gives 60. Narrow cards still get 24 columns, and 0, returned when the font reports no width,
// tells buildContent not to wrap.
int DiagnosticHoverView::codeColumns(double width)
{
    const double space = QFontMetricsF(monospacedFontOf(11)).horizontalAdvance(QLatin1Char(' '));
    if (space <= 0) return 0;
    return std::max(24, int(std::floor((width - 24 - 14 - 1) / space)));
}

// --- Links ---

DiagnosticHoverView::LinkTarget DiagnosticHoverView::linkTarget(const QString &link)
{
    // Sorts a link by what a click should do: the fold link, a file with an optional position, or
    // a web page. Links of other schemes keep the kind that LinkTarget starts with.
    LinkTarget target;
    if (link == QStringLiteral("tamb-hover:definitions")) {
        target.kind = LinkTarget::Kind::toggleDefinitions;
        return target;
    }
    const QUrl url(link);
    if (url.isLocalFile() && !url.path().isEmpty()) {
        target.kind = LinkTarget::Kind::fileLocation;
        target.location.path = url.path(QUrl::FullyDecoded).toStdString();
        // Position used when the fragment is absent or does not parse; lines and columns count
        // from 1.
        target.location.line = 1;
        target.location.column = 1;
        const QString fragment = url.fragment(QUrl::FullyDecoded);
        if (fragment.startsWith(QLatin1Char('L'))) {
            const QStringList pieces = fragment.mid(1).section(QLatin1Char('-'), 0, 0).split(QLatin1Char(','), Qt::SkipEmptyParts);
            bool ok = false;
            if (pieces.size() > 0)
                if (const int line = pieces[0].toInt(&ok); ok) target.location.line = line;
            if (pieces.size() > 1)
                if (const int column = pieces[1].toInt(&ok); ok) target.location.column = column;
        }
        return target;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) target.kind = LinkTarget::Kind::web;
    return target;
}

// Returns whether the link was dealt with. Fold and file links count as handled even if the card
// has no callback for them, while a web link reports what openUrl returned. The view does not flip
// the fold itself: the text changes only when a new card arrives through setCard.
bool DiagnosticHoverView::openLink(const QString &link)
{
    const LinkTarget target = linkTarget(link);
    switch (target.kind) {
    case LinkTarget::Kind::toggleDefinitions:
        if (m_card.onToggleDefinitions) m_card.onToggleDefinitions();
        return true;
    case LinkTarget::Kind::fileLocation:
        if (m_card.onRelated) m_card.onRelated(target.location);
        return true;
    case LinkTarget::Kind::web:
        return QDesktopServices::openUrl(QUrl(link));
    case LinkTarget::Kind::none:
        break;
    }
    return false;
}

// --- The popup ---

DiagnosticHoverPopup::DiagnosticHoverPopup(QWidget *editor, std::function<std::optional<QRect>(const QRectF &)> toGlobal)
    : m_editor(editor)
    , m_toGlobal(std::move(toGlobal))
{
}

// The view is a child of the editor's window, not of this popup, so it would stay behind if it
// were not deleted here. Deleting a null pointer does nothing, which covers a popup that never
// presented a card.
DiagnosticHoverPopup::~DiagnosticHoverPopup() { delete m_view.data(); }

bool DiagnosticHoverPopup::canPresent() const { return m_editor && m_editor->isVisible() && m_editor->window(); }

// Does nothing when the anchor cannot be mapped to the screen, so a card already showing stays as
// it was. The view is created on first use and then reused. Content and position are set before
// show, so that the window does not appear in one place and jump to another.
void DiagnosticHoverPopup::present(const DiagnosticHoverCard &card, const QRectF &anchor, const QSizeF &size)
{
    const auto global = m_toGlobal ? m_toGlobal(anchor) : std::nullopt;
    if (!global || !m_editor) return;
    m_anchor = *global;
    if (!m_view) {
        // A tool-tip window: beside the editor, never taking its keyboard.
        m_view = new DiagnosticHoverView(m_editor->window());
        m_view->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_view->setAttribute(Qt::WA_ShowWithoutActivating);
        m_view->setFocusPolicy(Qt::NoFocus);
    }
    m_view->setCard(card);
    place(size);
    m_view->show();
}

// Changes the card at the anchor of the last present call. It never calls show, so a dismissed
// popup stays hidden.
void DiagnosticHoverPopup::replace(const DiagnosticHoverCard &card, const QSizeF &size)
{
    if (!m_view) return;
    m_view->setCard(card);
    place(size);
}

// Needs an existing view, which both callers make sure of. The card's bottom edge is kept 4 pixels
// clear of the anchor: with an anchor top of 100 and a height of 80 the card starts at 16. If the
// usable screen begins at 25 that is too high, and the card goes 4 below the anchor's bottom
// instead.
void DiagnosticHoverPopup::place(const QSizeF &size)
{
    const QSize whole(int(std::ceil(size.width())), int(std::ceil(size.height())));
    m_view->resize(whole);
    // Above the hovered text; below it when the screen has no room above.
    QPoint origin(m_anchor.left(), m_anchor.top() - whole.height() - 4);
    // The screen under the anchor counts, as the editor may be on a second monitor. screenAt
    // returns null for a point on no screen, hence the fallback.
    const QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen && origin.y() < screen->availableGeometry().top()) origin.setY(m_anchor.bottom() + 4);
    // Over the editor's window where it fits, as the pills' pop-ups are.
    m_view->move(m_editor ? keptOnWindow(origin, whole, m_editor) : origin);
}

bool DiagnosticHoverPopup::isShown() const { return m_view && m_view->isVisible(); }

void DiagnosticHoverPopup::dismiss()
{
    // Only hidden, so the next present can reuse the view.
    if (m_view) m_view->hide();
}

// The view is a top-level window, so its frame geometry is in screen coordinates, the same as the
// cursor position.
bool DiagnosticHoverPopup::containsPointer() const { return m_view && m_view->isVisible() && m_view->frameGeometry().contains(QCursor::pos()); }

std::optional<double> DiagnosticHoverPopup::screenHeight() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry().height();
}

} // namespace tamb
