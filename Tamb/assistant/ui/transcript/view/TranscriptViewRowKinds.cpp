// The transcript view: what each row draws (prose, cards, block views),
// decided from the row's message and block.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Graphemes.h"
#include "foundation/PerfLog.h"
#include "foundation/Uuid.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QUrl>
#include <QGuiApplication>
#include <QStyle>

#include <algorithm>
#include <utility>
#include <cmath>

namespace tamb {

CanvasRow::Kind TranscriptView::reasoningProse(const std::string &text, bool hoisted, double gap, double indent) const
{
    // The reasoning's paragraphs as markdown in their faint ink; its plain
    // characters are what the canvas selects and finds.
    auto rich = reasoningBodyText(text, m_canvas->bodySize() - 2, hoisted, m_dark, m_blocks->openActions()->renderToken());
    if (!rich) return CanvasRow::Prose{QString(), gap, 0, false, 0, indent, {}};
    QString plain = rich->text();
    const double trim = firstLineExtraLeading(*rich);
    return CanvasRow::Prose{std::move(plain), gap, trim, false, 0, indent, std::move(rich)};
}

std::string TranscriptView::wrapKeyOf(const RowContext &context)
{
    switch (context.block.kind()) {
    // A fence still streaming keeps the wrap choice it will have once closed.
    case MessageBlock::Kind::Code:
    case MessageBlock::Kind::StreamingCode: return codeWrapKey(context.message->id(), context.blockIndex);
    case MessageBlock::Kind::DiffBody:
    case MessageBlock::Kind::ReadBody: return disclosureBodyKey(joinStateKey(cardStateID(context.card, context.message->id(), context.group), "block"));
    // A member of an open group shows its own body, under its card's key.
    case MessageBlock::Kind::Item:
        if (!context.box) return {};
        return disclosureBodyKey(joinStateKey(cardStateID(context.card, context.message->id(), context.group), "block"));
    default: return {};
    }
}

CanvasRow::Kind TranscriptView::canvasKind(const RowContext &context) const
{
    if (auto hosted = blockViewKind(context)) return std::move(*hosted);
    if (const auto *output = context.block.as<MessageBlock::Code>(); output && context.face != RowContext::BodyFace::Code) {
        const double bodySize = m_canvas->bodySize() - 2;
        std::shared_ptr<const AttrString> rich;
        switch (context.face) {
        case RowContext::BodyFace::Words: rich = toolOutputProseText(qt(output->text), m_dark, bodySize); break;
        default: rich = agentPlaceholderText(qt(output->text), m_dark, bodySize); break;
        }
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Prose{std::move(plain), context.gap, trim, false, 0, 0, std::move(rich)};
    }
    const MessageBlock &block = context.block;
    const ChatMessage &message = *context.message;
    const double gap = context.gap;
    const auto code = [&](QString shown, const std::string &wrapKey, double indent, std::shared_ptr<const CodeColours> colours = nullptr,
                          double gutter = 0) -> CanvasRow::Kind {
        if (colours) {
            QPointer<TranscriptCanvasView> canvas = m_canvas;
            auto landed = std::make_shared<CodeColours>(*colours);
            landed->landed = [canvas] {
                if (canvas) canvas->update();
            };
            colours = std::move(landed);
        }
        const double offset = storedCodeOffset(context.rowKey, size_t(shown.size()));
        return CanvasRow::Code{std::move(shown), gap, indent, !CodeWrapState::isWrapped(wrapKey), offset, std::move(colours), gutter};
    };
    const std::string bodyWrapKey = wrapKeyOf(context);
    switch (block.kind()) {
    case MessageBlock::Kind::Seam: {
        return CanvasRow::Divider{qt(seamDividerLabel(block.as<MessageBlock::Seam>()->seam)), gap};
    }
    case MessageBlock::Kind::Code: {
        const auto &value = *block.as<MessageBlock::Code>();
        const double indent = listItemIndent(value.columns, m_canvas->bodySize());
        QString shown = qt(value.text);
        auto colours = fenceColours(shown, value.language, m_dark);
        CanvasRow::Kind row = code(std::move(shown), wrapKeyOf(context), indent, std::move(colours));
        // A tool's output (a card's body) sets its lines a point apart; a fence's touch.
        if (context.bodyOf) std::get<CanvasRow::Code>(row).lineGap = 1;
        return row;
    }
    case MessageBlock::Kind::StreamingCode: return code(qt(block.as<MessageBlock::StreamingCode>()->text), wrapKeyOf(context), 0);
    case MessageBlock::Kind::DiffBody: {
        // Its first 400 lines behind their prefixes, and how many more it has.
        // Each line pads itself on both sides, and the note of the rest
        // is set apart under them.
        const EditDiff &diff = block.as<MessageBlock::DiffBody>()->diff;
        CanvasRow::Kind row = code(editDiffRowText(diff.lines), bodyWrapKey, 0, diffColours(diff.lines, m_dark));
        auto &shown = std::get<CanvasRow::Code>(row);
        shown.sidePadding = EditDiffBox::hPadding;
        shown.endPadding = EditDiffBox::vPadding;
        shown.note = diff.lines.size() > kEditDiffMostLines;
        shown.washesFollowText = true;
        return row;
    }
    case MessageBlock::Kind::ReadBody: {
        // The lines are the row's text; their numbers hang in a gutter before them.
        const auto &read = *block.as<MessageBlock::ReadBody>();
        QString shown;
        double gutter = 0;
        std::shared_ptr<const CodeColours> colours;
        if (const auto prepared = takePreparedRead(context.rowKey, read.content, read.url)) {
            gutter = numberedCodeIndent(prepared->labelLengths, m_canvas->codeSize());
            colours = readColours(std::move(prepared->numbers), std::move(prepared->text), read.url, m_dark, std::move(prepared->coloursKey));
            shown = std::move(prepared->shown);
        } else {
            if (m_backfill.inStep() && read.content.size() > heavyRowBytes) m_counters.largeReadBuiltInBackfill();
            ReadRows rows = readRows(read.content);
            gutter = numberedCodeIndent(rows.numbers, m_canvas->codeSize());
            shown = qt(rows.text);
            colours = readColours(std::move(rows.numbers), std::move(rows.text), read.url, m_dark);
        }
        CanvasRow::Kind row = code(std::move(shown), bodyWrapKey, 0, std::move(colours), gutter);
        // The rows stand a point apart (a wrapped row's own lines do not).
        std::get<CanvasRow::Code>(row).rowGap = 1;
        return row;
    }
    case MessageBlock::Kind::ProseRun: {
        // The run's text is the prose run view's own, under its run key in
        // the shared render cache; its attributes are drawn once the shared
        // typesetter comes.
        const auto &run = *block.as<MessageBlock::ProseRun>();
        const double size = m_canvas->bodySize();
        // Images and file links resolve against the chat's folder.
        const auto &open = m_blocks->openActions();
        std::string key = ProseRun::runKey(run.cacheKeySeed, size, size * 0.32, *open, m_dark);
        // The memo holds the chunks it was made from, so their address
        // cannot pass to other chunks while the entry lives.
        ProseMemo &memo = m_memos.proseText(run.chunks.get());
        if (memo.chunks != run.chunks || memo.key != key) {
            auto rich = ProseRun::text({run.chunks, size, size * 0.32, std::nullopt, key}, *open, m_dark);
            memo = {run.chunks, std::move(key), rich->text(), std::move(rich), false};
        }
        memo.used = true;
        // A row that goes on from the one above keeps its first line's
        // leading, so the line stands a line's pitch under the one it
        // follows; a paragraph after the one above also takes the room
        // the text puts between two paragraphs (the size less the spacing
        // between lines).
        const double trim = run.setsItsOwnGap() ? 0 : firstLineExtraLeading(*memo.rich);
        const double room = run.followsParagraph ? std::max(size - size * 0.32, 0.0) : 0;
        return CanvasRow::Prose{memo.text, gap + room, trim, false, 0, 0, memo.rich, run.continuesLine, run.continuesParagraph};
    }
    case MessageBlock::Kind::StreamingTail: {
        // The tail is reply prose as it arrives (its inline markdown, a lone
        // list item as a list), rendered again only when its text or style
        // changed, and shown as far as the reveal has let its rendered
        // characters out.
        const std::string &source = block.as<MessageBlock::StreamingTail>()->text;
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        const std::string signature = std::to_string(size) + "|" + std::to_string(size * 0.32) + (m_dark ? "|dark|" : "|light|") + open->resolveToken;
        const auto render = [&] {
            return std::make_shared<const AttrString>(proseBlockText(
                source, open->resolvePath, open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), std::nullopt,
                size, size * 0.32));
        };
        const auto prose = [gap](std::shared_ptr<const AttrString> text) {
            QString plain = text->text();
            const double trim = firstLineExtraLeading(*text);
            return CanvasRow::Prose{std::move(plain), gap, trim, false, 0, 0, std::move(text)};
        };
        if (context.rowKey.empty()) return prose(render());
        return prose(m_reveal.shownText(context.rowKey, source, signature, render));
    }
    case MessageBlock::Kind::ReasoningBody:
        // Under the chevron's column: a rhythm's width.
        return reasoningProse(block.as<MessageBlock::ReasoningBody>()->text, false, gap, std::round(m_canvas->bodySize() - 1) + 1);
    case MessageBlock::Kind::SummaryLine: {
        // The message in a line or two of prose: its markdown rendered, its
        // line breaks read as spaces, once per text, size and appearance.
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        auto rich = summaryLineText(messageSummaryText(message), open->renderToken(), open->resolvePath, m_dark, size, size * 0.32);
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Prose{std::move(plain), gap, trim, false, 2, 0, std::move(rich)};
    }
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        if (m_mode == TranscriptMode::Summary || text.empty()) return CanvasRow::Hosted{false, qt(text), gap};
        // The text wraps in four fifths of the column less its margins, at
        // most a reading measure, less the bubble's own padding.
        const double room = textWidth() - 40;
        const double width = std::max(UserBubbleWidth::width(room, m_canvas->bodySize() - 2) - 2 * UserBubbleWidth::hPadding, 1.0);
        // The user's markdown in the bubble's colour; past 20 wrapped lines
        // or 2,000 characters folded behind "Show N more lines", which
        // becomes "Show less" once unfolded.
        UserBubbleFold fold;
        fold.expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        // The fold counts lines at the column's width less the bubble's
        // margins, as the bubble's text wraps inside them.
        const BubbleWrapWidths widths = bubbleWrapWidths(std::max(room, 0.0), m_canvas->bodySize());
        fold.foldable = bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars;
        if (fold.foldable) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            fold.head = folded.head;
            fold.hiddenLines = folded.hiddenLines;
            fold.proseColumns = widths.prose;
        }
        const auto &open = m_blocks->openActions();
        const double size = m_canvas->bodySize();
        auto rich = userBubbleText(text, Uuid::parse(message.id()).value_or(Uuid()), fold, open->renderToken(),
                                   open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), size, size * 0.32,
                                   open->resolvePath, m_dark);
        std::vector<CanvasRow::ImageTile> tiles;
        for (const std::string &image : messageImageBlocks(message)) tiles.push_back({image, std::nullopt, QSizeF(56, 56)});
        QString plain = rich->text();
        const double trim = firstLineExtraLeading(*rich);
        return CanvasRow::Bubble{std::move(plain), width, gap, trim, std::move(tiles), std::move(rich)};
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        if (const auto *thinking = item.as<DisplayItem::Thinking>();
            thinking && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message))
            return reasoningProse(thinking->text, true, gap, 0);
        if (const auto *todos = item.as<DisplayItem::Todos>()) return CanvasRow::Prose{qt(todoText(todos->items)), gap, 0, false, 0, 0, {}};
        if (const auto *images = item.as<DisplayItem::Image>()) {
            if (images->images.empty()) return CanvasRow::Hosted{true, {}, gap};
            std::vector<CanvasRow::ImageTile> tiles;
            for (const std::string &image : images->images) tiles.push_back({image, std::nullopt, QSizeF(120, 90)});
            return CanvasRow::Images{std::move(tiles), gap};
        }
        [[fallthrough]];
    }
    case MessageBlock::Kind::Group: {
        const std::string &root = m_blocks->openActions()->resolveToken;
        const std::string text = headerText(block, root);
        if (!headerOnCanvas(block, context.card, message, context.group)) return CanvasRow::Hosted{false, qt(text), gap};
        std::optional<QString> chip;
        std::string symbol;
        int subtitleAt = -1, countsAt = -1;
        bool failed = false;
        if (const auto *single = block.as<MessageBlock::Item>()) {
            const CardHeaderText header = cardHeaderText(single->item, root);
            if (header.pill) chip = qt(*header.pill);
            symbol = header.symbol;
            failed = header.error;
            // Where the faint subtitle and the counts start in the line the header reads.
            if (header.subtitle && !header.subtitle->empty()) subtitleAt = int(qt(header.title).size()) + 1;
            if (header.counts) {
                // The counts follow the title and subtitle after two spaces.
                CardHeaderText before = header;
                before.counts.reset();
                countsAt = int(qt(before.line()).size()) + 2;
            }
        }
        CanvasRow::Header header{qt(text), gap, cardExpanded(block, context.card, message, context.group), chip, context.box, symbol};
        header.subtitleAt = subtitleAt;
        header.countsAt = countsAt;
        header.failed = failed;
        return header;
    }
    case MessageBlock::Kind::BackgroundTask: {
        const BackgroundTaskNotice &notice = block.as<MessageBlock::BackgroundTask>()->notice;
        const auto stats = BackgroundTaskRow::statsLine(notice);
        return CanvasRow::Hosted{false, qt(BackgroundTaskRow::title(notice) + (stats ? "\n" + *stats : std::string())), gap};
    }
    case MessageBlock::Kind::PeerMessage: {
        const PeerMessage &peer = block.as<MessageBlock::Peer>()->message;
        return CanvasRow::Hosted{false, qt(peer.title() + "\n" + peer.text), gap};
    }
    case MessageBlock::Kind::Wakeup: return CanvasRow::Hosted{false, qt(wakeupText(block.as<MessageBlock::Wakeup>()->notice)), gap};
    case MessageBlock::Kind::Failure: return CanvasRow::Hosted{false, qt(block.as<MessageBlock::Failure>()->failure.text), gap};
    case MessageBlock::Kind::FindingsBody: {
        std::string text;
        for (const Finding &finding : block.as<MessageBlock::FindingsBody>()->findings)
            text += (text.empty() ? "" : "\n") + finding.summary + "\n" + findingLocation(finding).toStdString()
                + (finding.failureScenario ? "\n" + *finding.failureScenario : std::string());
        return CanvasRow::Hosted{false, qt(text), gap};
    }
    }
    return CanvasRow::Pending{};
}

std::optional<CanvasRow::Kind> TranscriptView::blockViewKind(const RowContext &context) const
{
    // A sub-agent's report is markdown prose inside its card, its fences
    // code blocks of their own: the card's item makes the body's view.
    const bool report = context.face == RowContext::BodyFace::Report && context.bodyOf;
    const std::optional<MessageBlock> reportBlock = report ? std::optional<MessageBlock>(MessageBlock{MessageBlock::Item{*context.bodyOf}}) : std::nullopt;
    const MessageBlock &block = report ? *reportBlock : context.block;
    const ChatMessage &message = *context.message;
    switch (block.kind()) {
    // Code, reads and diffs are the canvas's own text (selectable, found).
    case MessageBlock::Kind::Code:
    case MessageBlock::Kind::StreamingCode:
    case MessageBlock::Kind::DiffBody:
    case MessageBlock::Kind::ReadBody: return std::nullopt;
    // So is the user's bubble, except in summary mode or without text,
    // where it is its own view.
    case MessageBlock::Kind::UserBubble:
        if (m_mode != TranscriptMode::Summary && !messagePlainText(message).empty()) return std::nullopt;
        break;
    // Prose, settled or streaming, is the canvas's own text as well.
    case MessageBlock::Kind::ProseRun:
    case MessageBlock::Kind::StreamingTail: return std::nullopt;
    // Headers the canvas draws (finished cards) stay there; the rest are hosted.
    case MessageBlock::Kind::Group:
        if (headerOnCanvas(block, context.card, message, context.group)) return std::nullopt;
        break;
    case MessageBlock::Kind::Item:
        if (!report && !block.as<MessageBlock::Item>()->item.as<DisplayItem::Todos>() && headerOnCanvas(block, context.card, message, context.group))
            return std::nullopt;
        break;
    default: break;
    }
    if (const auto *single = block.as<MessageBlock::Item>()) {
        const DisplayItem &item = single->item;
        // Reasoning shown as prose and images stay the canvas's own; reply
        // text handed over whole is markdown prose through the dispatch.
        if (item.as<DisplayItem::Thinking>() && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message)) return std::nullopt;
        if (item.as<DisplayItem::Image>()) return std::nullopt;
    }
    BlockViewContext view;
    view.dark = m_dark;
    view.bodySize = m_canvas->bodySize() - 2;
    view.mode = m_mode;
    view.messageID = message.id();
    view.blockIndex = context.blockIndex;
    view.streaming = message.isStreaming();
    view.cardContent = report;
    // The disclosure scope of the message, and of the group for a member of one.
    view.scope = disclosureScope(message.id(), context.box ? context.group : std::nullopt);
    view.stateID = context.card;
    // A view's motion follows its row, whatever view the row shows.
    view.rowIdentity = context.rowKey;
    view.releaseScrollFollow = releaseScrollFollow(context.rowKey);
    if (m_state) view.find = {m_state->proseFindEngine, context.rowKey};
    // The view reads its card's state from the store itself, under the
    // card's key; the automatic state stands while the store holds none.
    if (block.as<MessageBlock::Item>() || block.as<MessageBlock::Group>()) {
        CardDisclosure disclosure = cardDisclosure(block, context.card, message, context.group);
        view.disclosureKey = std::move(disclosure.key);
        view.expanded = disclosure.automatic;
    }
    view.groupBox = context.box;
    bool wrapped = false;
    if (const auto *single = block.as<MessageBlock::Item>()) {
        // A call's output, and an open member's code body, wrap or scroll
        // sideways as their block chooses. The view makes the key from its
        // scope: a member's under its card's key, a call's output as a code
        // block of the message.
        wrapped = (context.box || single->item.as<DisplayItem::Tool>()) && CodeWrapState::isWrapped(view.wrapKey());
        std::weak_ptr<TranscriptView *> weak = m_self;
        view.setWrapped = [weak](const std::string &key, bool on) {
            if (key.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(on, key);
                (*self)->reloadAllRows();
            }
        };
    }
    if (block.as<MessageBlock::Peer>() || block.as<MessageBlock::Failure>() || report) {
        // A notice's code blocks wrap or scroll sideways each as it chooses,
        // under keys of their own: the row is measured again on a change.
        std::weak_ptr<TranscriptView *> weak = m_self;
        view.setWrapped = [weak, rowKey = context.rowKey](const std::string &key, bool on) {
            if (key.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(on, key);
                (*self)->m_memos.forgetRow(rowKey);
                (*self)->reloadAllRows();
            }
        };
    }
    if (block.as<MessageBlock::UserBubble>()) {
        view.expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        view.bubbleFoldWidth = std::max(textWidth() - 40, 0.0);
        std::weak_ptr<TranscriptView *> weak = m_self;
        const std::string key = blockRowKey(message.id(), context.blockIndex, std::nullopt);
        view.toggleBubble = [weak, key] {
            if (auto self = weak.lock(); self && *self) (*self)->toggleBubble(key);
        };
    }
    // The message's text is put together only when asked for: a streaming
    // reply would otherwise join its whole text for every row at every delta.
    auto open = std::make_shared<AssistantOpenActions>(*m_blocks->openActions());
    open->copyMessage = [weakState = std::weak_ptr<AssistantState>(m_state), id = message.id()] {
        const auto state = weakState.lock();
        if (!state) return;
        for (const auto &shown : state->messages())
            if (shown->id() == id) {
                QGuiApplication::clipboard()->setText(QString::fromStdString(messageCopyText(*shown)));
                return;
            }
    };
    if (m_state) open->expandedBubbles = m_state->expandedUserBubbles();
    view.open = std::move(open);
    // A row's view holds while its message renders the same under the same settings.
    std::string signature;
    signature = m_memos.heldSignature(message.id());
    const std::string identity = message.id() + "#" + std::to_string(context.blockIndex) + "|" + context.card + "|"
        + std::to_string(int(block.kind())) + (context.box ? "|member" : "") + (report ? "|body" : "");
    const std::string stamp = signature + "|" + std::to_string(view.bodySize) + (m_dark ? "|dark" : "|light") + "|"
        + std::to_string(int(m_mode)) + (view.isExpanded() ? "|open" : "|closed") + "|" + std::to_string(DisclosureState::generation())
        + (view.bubbleFoldWidth ? "|w" + std::to_string(*view.bubbleFoldWidth) : std::string())
        + (context.box ? "|box" + std::to_string(int(*context.box)) : std::string())
        + (wrapped ? "|wrapped" : "");
    auto shown = m_blocks->view(identity, stamp, block, message, std::move(view));
    if (!shown) return std::nullopt;
    CanvasRow::Block row{std::move(shown), context.gap};
    if (const auto *code = block.as<MessageBlock::Code>()) row.indent = listItemIndent(code->columns, m_canvas->bodySize());
    if (context.box) {
        const CanvasRow::Block insets = memberInsets(*context.box, MessageRow::rhythmSize());
        row.gap = insets.gap;
        row.indent = insets.indent;
        row.trailing = insets.trailing;
        row.top = insets.top;
        row.bottom = insets.bottom;
    }
    return row;
}

CanvasRow::Block TranscriptView::memberInsets(GroupBoxPosition position, double rhythmSize)
{
    // A member of an open group stands inside the group's box: past the
    // chevron column at the rhythm's size (the box's leading edge) and 10
    // more on the leading side, 10 on the trailing,
    // 6 over it and 10 under the box's last member (6 between members);
    // the first member sits 4 under the group's header, each later one 1
    // under the member before it.
    const bool opens = position == GroupBoxPosition::Only || position == GroupBoxPosition::First;
    const bool closes = position == GroupBoxPosition::Only || position == GroupBoxPosition::Last;
    CanvasRow::Block insets;
    insets.gap = opens ? 4 : 1;
    insets.indent = TranscriptCanvasView::chevronColumnWidth(rhythmSize) + 10;
    insets.trailing = 10;
    insets.top = 6;
    insets.bottom = closes ? 10 : 6;
    return insets;
}

} // namespace tamb
