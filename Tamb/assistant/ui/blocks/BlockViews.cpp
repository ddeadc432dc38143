/*
 * Picks the view for one block of a chat message and holds the colour and text helpers that the
 * views share. The dispatcher at the end switches on the block's kind and hands the context, which
 * carries sizes, appearance and open actions, to a maker for that kind; a null result means there
 * is no view to show. Views are rebuilt often, so moving state lives outside them in the motion
 * store, keyed by row, and is swept once rows go. The snippet helpers build attributed text whose
 * line washes the paint helper later spreads across the plate.
 */
#include "assistant/ui/blocks/BlockViews.h"
#include "foundation/DecimalText.h"
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "foundation/Graphemes.h"
#include "git/diff/DiffLineServices.h"
#include "syntax/PatchColors.h"
#include "foundation/Uuid.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/SyntaxTheme.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace tamb {

// The default for views that don't split their text: everything in plainText() is searched as one
// segment. StepHeaderView and OpenMemberView override it to tell title, subtitle and body apart.
std::vector<ProseSegment> AssistantBlockView::findSegments() const
{
    const QString text = plainText();
    if (text.isEmpty()) return {};
    // Sizes count UTF-16 units, so match offsets agree with QString positions. The units are
    // copied, since `text` ends with this call.
    return {{std::string(), std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()))}};
}

// An injected `now` wins over the system clock, so a caller can hold the time fixed.
Date BlockViewContext::currentDate() const
{
    // The cast comes before the division to keep the fraction: 1500 ms gives 1.5 s.
    return now ? now() : Date::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
}

// A stored choice wins even when it is false; `expanded` counts only while nothing is stored under
// the key.
bool BlockViewContext::isExpanded() const
{
    if (const auto stored = DisclosureState::value(disclosureKey)) return *stored;
    return expanded;
}

std::string BlockViewContext::cardKey() const { return joinStateKey(cardStateID(scope, stateID), "block"); }

// Where the wrap choice of this block's code is kept. Inside a group box the key grows from the
// card's own key; elsewhere the scope and the block's index make it, so there it follows the
// block's position.
std::string BlockViewContext::wrapKey() const
{
    if (groupBox) return disclosureBodyKey(cardKey());
    return codeWrapKeyInScope(scope, blockIndex);
}

// --- Shared pieces --------------------------------------------------------------------------------

std::string stepInkName(double opacity)
{
    std::string value = generalDecimal(opacity, 6);
    // A value written without a point gets one, so "1" becomes "1.0" and the colour is named
    // "stepInk1.0".
    if (value.find('.') == std::string::npos) value += ".0";
    return "stepInk" + value;
}

// The ink of step headers: white or black by appearance, its alpha the given opacity times the
// label colour's alpha, then tinted. Callers pass 1.0 for a lifted title and 0.6 for a settled
// one.
RichColor stepInk(double opacity)
{
    const std::string name = stepInkName(opacity);
    // Captures the opacity by value, because the colour is resolved per appearance after this call
    // may have returned.
    const auto dynamic = EditorPalette::dynamicColor(name, [opacity](bool dark) {
        QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        base.setAlphaF(float(opacity * labelColorAlpha(dark)));
        return EditorPalette::tintTowardsPlain(base, dark, EditorPalette::headerTintFraction);
    });
    // One entry per colour name, kept for the life of the program, so equal opacities share one
    // NamedColor instead of making a new one at each paint.
    static std::map<std::string, std::shared_ptr<const NamedColor>> named;
    auto &slot = named[dynamic->name()];
    if (!slot) slot = makeNamedColor(dynamic->name(), [dynamic](bool dark) { return dynamic->resolve(dark); });
    return RichColor(slot);
}

// `washLeft` and `washRight` are painter coordinates, while the line boxes are relative to
// `origin`; that is why only the vertical position is shifted below.
void paintAssistantText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, double washLeft, double washRight)
{
    const AttrString &text = layout.text();
    const bool dark = layout.dark();
    // Washes first, across the plate; the text over them.
    for (const RichTextLayout::LineFragment &line : layout.lineFragments()) {
        // An empty line after the last character has no attributes of its own to read.
        if (line.range.length <= 0 && line.range.location >= text.length()) continue;
        // Clamped to the last character; for an empty text this gives -1, which the next check
        // skips.
        const qsizetype at = std::min(line.range.location, text.length() - 1);
        if (at < 0) continue;
        const TextAttributes &attributes = text.attributesAt(at);
        // The line's first character decides for the whole line, and the wash fills the full plate
        // width however short the text is.
        if (attributes.lineWash.isSet())
            painter.fillRect(QRectF(washLeft, origin.y() + line.rect.top(), washRight - washLeft, line.rect.height()), attributes.lineWash.resolve(dark));
    }
    paintTextDecorations(painter, findTextDecorations(layout), origin, dark, clip);
    layout.draw(painter, origin, clip);
}

// Drops state by row key in all four maps. A view that still holds its shared pointer keeps
// working, but one built later for a swept row starts afresh.
void BlockMotionStore::sweep(const std::function<bool(const std::string &row)> &stands)
{
    // Generic, because the maps hold different value types.
    const auto sweepMap = [&](auto &map) {
        // erase() returns the next valid iterator; stepping on from an erased one would be
        // undefined.
        for (auto it = map.begin(); it != map.end();) it = stands(it->first) ? std::next(it) : map.erase(it);
    };
    sweepMap(labels);
    sweepMap(headers);
    sweepMap(sideways);
    sweepMap(fenceSideways);
}

// The length limit counts bytes: 32 pass, 33 do not. The set of refused characters is given its
// length, 3, because its last one is a NUL that would otherwise end the literal.
std::optional<std::string> fenceLanguageExtension(const std::optional<std::string> &language)
{
    if (!language || language->empty()) return std::nullopt;
    // A tag only picks a grammar (and the extension of a file opened from
    // the fence): one that could name a path, or is too long to be a
    // language, picks none.
    if (language->size() > 32 || language->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
    // Lower-cased before the lookup, so "Python" and "PYTHON" both find "py".
    const std::string lower = QString::fromStdString(*language).toLower().toStdString();
    static const std::map<std::string, std::string> aliases{
        {"python", "py"},     {"py", "py"},   {"javascript", "js"},  {"js", "js"},    {"node", "js"},          {"typescript", "ts"},
        {"ts", "ts"},         {"ruby", "rb"}, {"rb", "rb"},          {"rust", "rs"},  {"rs", "rs"},            {"golang", "go"},
        {"c++", "cpp"},       {"cpp", "cpp"}, {"cxx", "cpp"},        {"objective-c", "m"}, {"objc", "m"},      {"shell", "sh"},
        {"bash", "sh"},       {"zsh", "sh"},  {"sh", "sh"},          {"yml", "yaml"}, {"yaml", "yaml"},        {"markdown", "md"},
        {"md", "md"},         {"html", "html"}, {"htm", "html"}};
    if (const auto found = aliases.find(lower); found != aliases.end()) return found->second;
    return lower;
}

AttrString snippetPlainText(const QString &code, bool dark, double size)
{
    TextAttributes plain;
    const QFont font = monospacedSystemFont(size);
    plain.font = font;
    plain.foreground = codePlainInk(dark);
    AttrString out(code, plain);
    applyGridFallbackFonts(out, font);
    return out;
}

// An exact, case-sensitive match. cardBody() and makeCardView() both ask here, so a body set as
// words never gets the "Wrap Lines" toggle on its header.
bool toolOutputIsProse(const std::string &toolName) { return toolName == "SendMessage"; }

// The label colour is resolved for `dark` here and fixed in the text, so a change of appearance
// needs a new text.
std::shared_ptr<const AttrString> toolOutputProseText(const QString &text, bool dark, double bodySize)
{
    TextAttributes plain;
    plain.font = systemFont(bodySize);
    plain.foreground = RichColor(EditorPalette::resolvedLabelColor(dark));
    auto lines = std::make_shared<ParagraphStyle>();
    lines->lineSpacing = 1;
    plain.paragraphStyle = std::move(lines);
    return std::make_shared<const AttrString>(text, plain);
}

std::shared_ptr<const AttrString> agentPlaceholderText(const QString &text, bool dark, double bodySize)
{
    TextAttributes plain;
    plain.font = systemFont(bodySize);
    plain.foreground = RichColor(transcriptSecondaryColor()->resolve(dark));
    return std::make_shared<const AttrString>(text, plain);
}

// Works in two passes: colour spans over the whole patch first, then a wash per added or removed
// line laid over the finished string.
AttrString snippetDiffText(const QString &code, bool dark, double size)
{
    // A snippet exactly at the ceiling is still coloured; one unit more falls back to plain text,
    // without washes.
    if (code.size() > highlightedCodeCeiling) return snippetPlainText(code, dark, size);
    // The diff documents' own reading of the lines and of their changed
    // words, so a fence shows a patch as the diff view does.
    const std::u16string units(reinterpret_cast<const char16_t *>(code.utf16()), size_t(code.size()));
    // Holds the same UTF-16 units as `code`, so the ranges found in it serve as QString offsets
    // unchanged.
    const syntax::U16TextSource source(units);
    const DiffLinkLineClassifier classifier;
    std::vector<SnippetColourSpan> spans;
    for (const syntax::ColorSpan &span : syntax::patchColorSpans(source, dark, diffPatchPalette(), classifier)) {
        const QRgb colour =
            QColor::fromRgbF(float(span.color.red), float(span.color.green), float(span.color.blue), float(span.color.alpha)).rgba();
        spans.push_back({qsizetype(span.range.location), qsizetype(span.range.length), colour});
    }
    const SyntaxTheme &theme = SyntaxTheme::current(dark);
    // The mask keeps the low 24 bits, and fromRgb() makes the colour opaque.
    AttrString out = spanColouredCode(code, QColor::fromRgb(QRgb(theme.plain & 0xFFFFFF)), spans, size);
    // Added and removed lines lie on their washes.
    qsizetype start = 0;
    // For "+a\n-b" the lines are 0 to 2 and 3 to 5; `start` then becomes 6 and the loop ends. A
    // trailing newline adds no extra line.
    while (start < code.size()) {
        qsizetype end = code.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = code.size();
        const syntax::DiffLineKind kind = classifier.lineKind(source, {std::ptrdiff_t(start), std::ptrdiff_t(end - start)});
        RichColor wash;
        if (kind == syntax::DiffLineKind::addition) wash = DiffInk::addedWash();
        if (kind == syntax::DiffLineKind::removal) wash = DiffInk::removedWash();
        // Sets only the wash and leaves the span colours alone. An empty line has no character to
        // carry one.
        if (wash.isSet() && end > start) out.modify({start, end - start}, [&](TextAttributes &a) { a.lineWash = wash; });
        start = end + 1;
    }
    return out;
}

ReadLines readLines(const std::string &content)
{
    ReadRows rows = readRows(content);
    ReadLines result;
    result.numbers = std::move(rows.numbers);
    result.text = qt(rows.text);
    return result;
}

// --- Dispatch -------------------------------------------------------------------------------------

std::shared_ptr<AssistantBlockView> makeAssistantBlockView(const MessageBlock &block, const ChatMessage &message, const BlockViewContext &context,
                                                           BlockMotionStore &motion)
{
    const bool dark = context.dark;
    // Each case unwraps the block as the type its kind names without a null check, so kind and
    // payload must agree.
    switch (block.kind()) {
    case MessageBlock::Kind::FindingsBody:
        return makeFindingsView(context, block.as<MessageBlock::FindingsBody>()->findings);
    case MessageBlock::Kind::Failure:
        return makeTurnFailureRowView(context, block.as<MessageBlock::Failure>()->failure, motion);
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        // A message with no plain text gets no bubble at all.
        if (text.empty()) return nullptr;
        const bool summary = context.mode == TranscriptMode::Summary;
        auto open = context.open ? context.open : AssistantOpenActions::defaults();
        UserBubbleFold fold;
        // The same widths serve the line count and the folded text, so both measure the bubble
        // alike.
        const BubbleWrapWidths widths = bubbleWrapWidths(context.bubbleFoldWidth, context.proseSize());
        // Either limit is enough to fold, and a text exactly at a limit stays whole. The graphemes
        // are counted only when the line count has not already decided.
        fold.foldable = bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars;
        // Takes the context's field directly, not isExpanded(), so a stored disclosure value has
        // no say here.
        fold.expanded = context.expanded;
        if (fold.foldable) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            fold.head = folded.head;
            fold.hiddenLines = folded.hiddenLines;
            fold.proseColumns = widths.prose;
        }
        // An id that does not parse falls back to a default Uuid, and the bubble is still shown.
        const Uuid id = Uuid::parse(message.id()).value_or(Uuid());
        auto shown = userBubbleText(text, id, fold, open->renderToken(),
                                    open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), context.proseSize(),
                                    context.proseLineSpacing(), open->resolvePath, dark);
        // The summary's bubble is its first two lines, 5 above and below them; elsewhere 8.
        return makeUserBubbleView(context, std::move(shown), summary ? 5 : 8, summary ? 2 : 0, context.toggleBubble);
    }
    case MessageBlock::Kind::BackgroundTask:
        return makeBackgroundTaskRowView(context, block.as<MessageBlock::BackgroundTask>()->notice);
    case MessageBlock::Kind::PeerMessage: return makePeerMessageRowView(context, block.as<MessageBlock::Peer>()->message, motion);
    case MessageBlock::Kind::Wakeup: return makeWakeupRowView(context, block.as<MessageBlock::Wakeup>()->notice);
    case MessageBlock::Kind::ProseRun: {
        const auto &run = *block.as<MessageBlock::ProseRun>();
        const AssistantOpenActions &open = context.open ? *context.open : *AssistantOpenActions::defaults();
        const double size = context.proseSize(), spacing = context.proseLineSpacing();
        // The run's key takes in the same size, spacing, actions and appearance it is rendered
        // with, so text made under other settings is not taken for this one.
        return makeProseRunView(
            context, ProseRun({run.chunks, size, spacing, std::nullopt, ProseRun::runKey(run.cacheKeySeed, size, spacing, open, dark)}, open, dark));
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        // Reply text handed over whole is markdown prose: its runs one
        // selectable text each, its fences code blocks.
        if (const auto *text = item.as<DisplayItem::Text>())
            return makeMarkdownProseRowView(
                context, MarkdownProse::Fields{text->text, context.proseSize(), context.proseLineSpacing(), false, std::string(), nullptr}, "prose", motion);
        // A sub-agent card's body under its header: the report as markdown
        // prose, or what stands for it while there is none.
        if (const auto *agent = item.as<DisplayItem::Agent>(); agent && context.cardContent)
            return agentContentView(agent->result, agent->running, std::string(), context, motion);
        if (const auto *questions = item.as<DisplayItem::Questions>())
            return makeAnsweredQuestionsView(context, questions->questions);
        if (const auto *todos = item.as<DisplayItem::Todos>()) {
            // Each status symbol from the one set, its strokes a twelfth of its square.
            const auto paintStatus = [](QPainter &painter, const QRectF &square, const std::string &symbol, const QColor &ink) {
                // The stroke never goes under one unit: a square 24 wide gets 2, one 6 wide gets 1
                // rather than 0.5.
                FileGlyphs::paintSymbol(painter, symbol, square, ink, std::max(square.width() / 12, 1.0));
            };
            // The row's text is made from its items each time it is laid out.
            return makeTodoListView(context, [items = todos->items, size = context.bodySize, paintStatus] {
                // Uses the copies captured above, so it does not depend on the block staying
                // alive.
                return todoListText(items, size, paintStatus);
            });
        }
        // What is left gets a card header, including a sub-agent without `cardContent`;
        // makeCardView() returns null for an item it does not know.
        return makeCardView(item, context, motion);
    }
    // Titled by the first tool still running among the members, or by a summary phrase when none
    // runs.
    case MessageBlock::Kind::Group: return makeGroupHeaderView(*block.as<MessageBlock::Group>(), context, motion);
    default: return nullptr;
    }
}

} // namespace tamb
