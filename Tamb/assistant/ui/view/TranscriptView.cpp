/*
 * Turns a chat's messages into a column of measured rows on a canvas and holds the reader's place
 * while they change. reloadCanvas lists the rows, finds each one's kind and height, and hands them
 * to applyFeed, which stacks them and scrolls. Signals, resizes and shows are gathered into one
 * deferred reload, while opening a card reloads at once. The first load and a change of mode
 * measure a window of rows, and a timer works through the rest in short slices. Block items, row
 * memos and prose texts outlive a reload through used flags, and finished heights go into the
 * shared chat state.
 */
#include "assistant/ui/view/TranscriptView.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/BubbleFold.h"
#include "assistant/ui/CodeWrapState.h"
#include "assistant/ui/DisclosureState.h"
#include "assistant/ui/GroupSummary.h"
#include "assistant/ui/MessageBlockItems.h"
#include "assistant/ui/MessageRenderSignature.h"
#include "assistant/ui/MessageRow.h"
#include "assistant/ui/TranscriptText.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/view/AssistantOpenActions.h"
#include "assistant/ui/view/TranscriptBlockHost.h"
#include "assistant/ui/view/TranscriptCanvasView.h"
#include "editor/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Graphemes.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace tamb {

namespace {

// Room between a card's header and the first row of its body. Later members of a group get 0, so
// their boxes join up.
constexpr double cardBodyGap = 4;
constexpr double indentUnit = 14;
constexpr double sideMargin = 16;
constexpr double topMargin = 12;
constexpr double bottomMargin = 24;

QString qt(const std::string &text) { return QString::fromStdString(text); }

// A steady clock, so a change of the system time cannot stretch or cut the interval between
// backfill refreshes.
double monotonicSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Gives one line per item, led by a mark for its status. The line break goes in front of an item
// once there is text, so the result has none at the end, and an empty list gives an empty string.
std::string todoText(const std::vector<TodoItem> &items)
{
    std::string text;
    for (const TodoItem &item : items) {
        if (!text.empty()) text += '\n';
        switch (item.status) {
        case TodoItem::Status::Pending: text += "\xE2\x98\x90 "; break;
        case TodoItem::Status::InProgress: text += "\xE2\x97\x90 "; break;
        case TodoItem::Status::Completed: text += "\xE2\x98\x91 "; break;
        }
        text += item.text;
    }
    return text;
}

// The one-line label of a card or group, also used as the text of a row that is not drawn as a
// header. An edit with 3 lines added and 1 removed ends in its +3 and −1 counts. Questions take
// one line each, with the first chosen answer or "Skipped". Blocks that are neither item nor group
// give an empty string.
std::string headerText(const MessageBlock &block)
{
    if (const auto *group = block.as<MessageBlock::Group>()) return groupSummaryPhrase(group->members);
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return {};
    const DisplayItem &item = single->item;
    if (const auto *tool = item.as<DisplayItem::Tool>()) return tool->title + (tool->subtitle ? " " + *tool->subtitle : std::string());
    if (const auto *edit = item.as<DisplayItem::Edit>())
        return edit->verb + " " + edit->file + "  +" + std::to_string(edit->diff.added) + " \xE2\x88\x92" + std::to_string(edit->diff.removed);
    if (const auto *read = item.as<DisplayItem::Read>()) return "Read " + read->file;
    if (item.as<DisplayItem::Thinking>()) return "Thinking";
    if (const auto *findings = item.as<DisplayItem::Findings>())
        return std::to_string(findings->findings.size()) + (findings->findings.size() == 1 ? " finding" : " findings");
    if (const auto *agent = item.as<DisplayItem::Agent>()) return agent->description.value_or("Agent");
    if (const auto *questions = item.as<DisplayItem::Questions>()) {
        std::string text;
        for (const AnsweredQuestion &question : questions->questions) {
            if (!text.empty()) text += '\n';
            text += question.question + "  " + (question.chosen.empty() ? std::string("Skipped") : question.chosen.front());
        }
        return text;
    }
    return item.rowKey();
}

// A group counts as running as soon as one member is. headerOnCanvas uses this to keep a closed
// card with a live tool from becoming a plain header.
bool holdsRunningTool(const MessageBlock &block)
{
    const auto running = [](const DisplayItem &item) {
        const auto *tool = item.as<DisplayItem::Tool>();
        return tool && tool->running;
    };
    if (const auto *single = block.as<MessageBlock::Item>()) return running(single->item);
    if (const auto *group = block.as<MessageBlock::Group>())
        return std::any_of(group->members.begin(), group->members.end(), running);
    return false;
}

// Tells which blocks have a header that can open. The reload asks this before it gives an item a
// body row, and headerOnCanvas before it allows a header.
bool isCardBlock(const MessageBlock &block)
{
    if (block.as<MessageBlock::Group>()) return true;
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return false;
    switch (single->item.kind()) {
    case DisplayItem::Kind::Thinking:
    case DisplayItem::Kind::Tool:
    case DisplayItem::Kind::Edit:
    case DisplayItem::Kind::Read:
    case DisplayItem::Kind::Findings:
    case DisplayItem::Kind::Agent: return true;
    default: return false;
    }
}

} // namespace

// The key is built from the message and the block's place inside it, not from the place in the
// feed. Memos, pins and stored heights therefore still match after messages are added above.
std::string TranscriptView::Row::key() const { return blockRowKey(messageID, index, member); }

TranscriptView::TranscriptView(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QScrollArea(parent)
    , m_state(std::move(state))
    , m_canvas(new TranscriptCanvasView)
    , m_backfillTimer(new QTimer(this))
    , m_blocks(std::make_unique<TranscriptBlockHost>(m_canvas))
    , m_self(std::make_shared<TranscriptView *>(this))
{
    // Single shot, because backfillStep starts the timer again itself when work is left; slices
    // cannot queue up behind a slow one.
    m_backfillTimer->setSingleShot(true);
    connect(m_backfillTimer, &QTimer::timeout, this, [this] { backfillStep(); });
    setFrameShape(QFrame::NoFrame);
    // applyFeed sizes the canvas to its content, so the scroll area must not stretch it to the
    // viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_canvas);
    setDark(dark);
    // The canvas hands back row keys rather than positions. Each handler looks the key up when it
    // runs, so a click on a row that has since gone is ignored.
    m_canvas->onHeaderClick = [this](const std::string &key) { return toggleCard(key); };
    m_canvas->onBubbleClick = [this](const std::string &key) { toggleBubble(key); };
    m_canvas->onRowMenu = [this](const std::string &key, const QPoint &at) { showRowMenu(key, at); };
    {
        // m_self holds a pointer to this view that the destructor sets to null. Callbacks that may
        // outlive the view keep a weak handle and test both the handle and the pointer before they
        // call in.
        std::weak_ptr<TranscriptView *> weak = m_self;
        m_blocks->setRelayout([weak] {
            if (auto self = weak.lock(); self && *self) (*self)->reloadNow();
        });
    }
    if (m_state) {
        m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
            // The connections are renewed first, so messages that have just arrived are watched
            // before the reload shows them.
            if (field == AssistantState::Field::Messages) watchMessages();
            if (field == AssistantState::Field::Messages || field == AssistantState::Field::ExpandedUserBubbles) scheduleReload();
        });
    }
    watchMessages();
    if (m_state) {
        std::weak_ptr<TranscriptView *> weak = m_self;
        // Lets the state ask the live view for its place at any moment. The answer is empty when
        // the view is gone or has not been placed yet.
        m_state->currentScrollPlace = [weak]() -> std::optional<SavedScroll> {
            if (auto self = weak.lock(); self && *self) return (*self)->currentPlace();
            return std::nullopt;
        };
    }
    reloadNow();
}

TranscriptView::~TranscriptView()
{
    // The chat keeps the reader's place for its next mount.
    if (m_state) {
        // currentPlace is empty until the first placement, so a view destroyed before it was ever
        // laid out leaves the saved place as it was.
        if (const auto place = currentPlace()) m_state->savedScroll = *place;
        m_state->currentScrollPlace = nullptr;
    }
    *m_self = nullptr;
}

void TranscriptView::setDark(bool dark)
{
    // Dark is part of the stamps for row memos, prose texts and block views, so a later reload
    // builds them anew in the new colours.
    m_dark = dark;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorPalette::background(dark));
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colours);
    m_canvas->setDark(dark);
}

// Replaces the connections of the whole list in one go. Which property changed does not matter
// here: the render signature decides during the reload whether a row has to be rebuilt.
void TranscriptView::watchMessages()
{
    m_messageChanges.clear();
    if (!m_state) return;
    for (const auto &message : m_state->messages())
        m_messageChanges.push_back(message->changed.connect([this](ChatMessage::Property) { scheduleReload(); }));
}

void TranscriptView::scheduleReload()
{
    // While a reply streams, many changes can arrive before the event loop runs again; they share
    // one reload. reloadCanvas clears the flag as it starts, so a change during the reload asks
    // for another.
    if (m_reloadScheduled) return;
    m_reloadScheduled = true;
    std::weak_ptr<TranscriptView *> weak = m_self;
    QTimer::singleShot(0, this, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->reloadNow();
    });
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new size may alter the text width and with it the row heights, which takes a reload. With
    // the size unchanged, fitting the canvas to the viewport's width is enough.
    if (event->size() != event->oldSize()) scheduleReload();
    else m_canvas->resize(viewport()->width(), m_canvas->height());
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    scheduleReload();
    // Takes up measuring that backfillStep put off while the view was hidden.
    if (m_backfillDeferred) startBackfill();
}

double TranscriptView::textWidth() const
{
    const double bodySize = m_canvas->bodySize();
    // At a canvas body size of 14 the cap is round(16 * 0.47 * 120) + 40 = 942. A viewport of 800
    // gives 768 after the margins, one of 1200 gives 942, and one of 100 is raised to the minimum
    // of 120.
    const double cap = std::round((bodySize + 2) * 0.47 * 120) + 40;
    return std::max(120.0, std::min(double(viewport()->width()) - 2 * sideMargin, cap));
}

// Looks in the pass's scratch map, then in the held items if the signature still matches, then in
// the shared memo. The reference points into what the view holds, so it must not be kept across a
// reload.
const std::vector<MessageBlockItem> &TranscriptView::blockItems(const ChatMessage &message)
{
    // Saves working out the signature again for each row of the same message. It is right only
    // while messages stand still, which is why the passes clear the map when they finish.
    if (auto found = m_blocksScratch.find(message.id()); found != m_blocksScratch.end()) return *found->second;
    // The view holds each message's blocks while its signature holds, so a
    // long chat outgrowing the shared memo does not rebuild every message at
    // every reload.
    std::string signature = messageRenderSignature(message, m_mode, false, false);
    HeldItems &held = m_heldItems[message.id()];
    // Keeps the entry through the sweep in reloadCanvas, which drops what the pass did not ask
    // for.
    held.used = true;
    if (!held.items || held.signature != signature) {
        held.items = cachedMessageBlockItems(message, m_mode, false);
        // Copied rather than moved, since the count below still needs the string and takes it
        // over.
        held.signature = signature;
        if (m_state) {
            AssistantState::BlockCount count{std::move(signature), int(held.items->size()), transcriptRows(*held.items, message, m_mode)};
            auto &stored = m_state->blockCounts[message.id()];
            // Written only when it differs, so an unchanged count leaves the stored one untouched.
            if (!(stored == count)) stored = std::move(count);
        }
    }
    m_blocksScratch.emplace(message.id(), &*held.items);
    return *held.items;
}

// The order of the tests is the rule. A group follows its stored choice and is closed without one,
// even in Verbose. Thinking in Thinking mode is open whatever was stored. Other items need a card
// key, then follow the stored choice, and without one are open only in Verbose.
bool TranscriptView::cardExpanded(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const
{
    if (const auto *box = block.as<MessageBlock::Group>())
        return DisclosureState::value(joinStateKey("m" + message.id(), groupStateID(box->ordinal, box->members))).value_or(false);
    const auto *single = block.as<MessageBlock::Item>();
    if (!single) return false;
    if (single->item.kind() == DisplayItem::Kind::Thinking && m_mode == TranscriptMode::Thinking) return true;
    if (card.empty()) return false;
    if (auto stored = DisclosureState::value(joinStateKey(cardStateID(card, message.id(), group), "block"))) return *stored;
    return m_mode == TranscriptMode::Verbose;
}

// Decides whether an open card's body becomes a canvas row of its own. Group members do not
// qualify, nor does thinking in Thinking mode. Prose qualifies while the message streams, unless
// it is the tail still being written; code, diffs and file contents wait until the message has
// ended.
bool TranscriptView::drawnBodyOnCanvas(const MessageBlock &block, const ChatMessage &message, std::optional<int> group) const
{
    const auto *single = block.as<MessageBlock::Item>();
    if (group || !single) return false;
    if (single->item.kind() == DisplayItem::Kind::Thinking && m_mode == TranscriptMode::Thinking) return false;
    const auto body = single->item.drawnBody();
    if (!body) return false;
    if (body->as<DisplayItem::DrawnBody::Prose>()) return !isStreamingTailBlock(block, &message);
    return !message.isStreaming();
}

// An open card gets its header even while its tool runs, because that test comes first. A closed
// one does not while a tool in it runs or, outside a group, while its message streams, unless its
// body could already stand on the canvas.
bool TranscriptView::headerOnCanvas(const MessageBlock &block, const std::string &card, const ChatMessage &message, std::optional<int> group) const
{
    if (!isCardBlock(block)) return false;
    if (cardExpanded(block, card, message, group)) return true;
    if (drawnBodyOnCanvas(block, message, group)) return true;
    if (holdsRunningTool(block)) return false;
    if (!group && message.isStreaming()) return false;
    return true;
}

// Turns a place in the row list into the block to show there, with its gap, card key and group
// position. It gives nothing when the message or block is no longer found, and callers then
// measure 0, leave the row pending or ignore the click.
std::optional<TranscriptView::RowContext> TranscriptView::rowContext(size_t index)
{
    if (index >= m_rows.size()) return std::nullopt;
    const Row &row = m_rows[index];
    const auto found = m_messagesByID.find(row.messageID);
    if (found == m_messagesByID.end()) return std::nullopt;
    const ChatMessage &message = *found->second;
    const std::vector<MessageBlockItem> &items = blockItems(message);
    // The items may have been rebuilt with fewer blocks since the row was listed, so the stored
    // index is checked again.
    if (row.index < 0 || size_t(row.index) >= items.size()) return std::nullopt;
    const MessageBlockItem &item = items[size_t(row.index)];
    const std::string firstCard = item.cards.empty() ? std::string() : item.cards.front();
    if (!row.member) {
        double gap = item.gapBefore;
        // A message's first block ignores its own gap: it gets the rhythm size, which sets
        // messages apart, or 0 in the transcript's first row, where the top margin already gives
        // room.
        if (row.index == 0) gap = index == 0 ? 0 : MessageRow::rhythmSize();
        return RowContext{item.block, &message, gap, std::nullopt, std::nullopt, firstCard, row.index};
    }
    if (const auto *single = item.block.as<MessageBlock::Item>()) {
        const auto body = single->item.drawnBody();
        // A single card has at most one body row, and that row is listed as member 0.
        if (*row.member != 0 || !body) return std::nullopt;
        MessageBlock shown;
        if (const auto *code = body->as<DisplayItem::DrawnBody::Code>()) shown = {MessageBlock::Code{std::nullopt, truncatedToolOutput(code->text), {}}};
        else if (const auto *prose = body->as<DisplayItem::DrawnBody::Prose>()) shown = {MessageBlock::ReasoningBody{prose->text}};
        else if (const auto *diff = body->as<DisplayItem::DrawnBody::Diff>()) shown = {MessageBlock::DiffBody{diff->diff, diff->url}};
        else if (const auto *read = body->as<DisplayItem::DrawnBody::Read>()) shown = {MessageBlock::ReadBody{read->url, read->content}};
        // The body carries its header's card key, so both rows refer to the same stored state.
        return RowContext{std::move(shown), &message, cardBodyGap, std::nullopt, std::nullopt, firstCard, row.index};
    }
    if (const auto *group = item.block.as<MessageBlock::Group>()) {
        const int member = *row.member;
        if (member < 0 || size_t(member) >= group->members.size()) return std::nullopt;
        const size_t count = group->members.size();
        // In a group of three, member 0 is First, 1 is Middle and 2 is Last; a lone member is
        // Only, with the box closed at both ends.
        const GroupBoxPosition box = count == 1 ? GroupBoxPosition::Only
            : member == 0                       ? GroupBoxPosition::First
            : size_t(member) + 1 == count       ? GroupBoxPosition::Last
                                                : GroupBoxPosition::Middle;
        // There can be fewer card keys than members. A member without one gets an empty key, and
        // toggleCard then has nothing to store for it.
        const std::string card = size_t(member) < item.cards.size() ? item.cards[size_t(member)] : std::string();
        return RowContext{{MessageBlock::Item{group->members[size_t(member)]}}, &message, member == 0 ? cardBodyGap : 0, box, group->ordinal, card, row.index};
    }
    return std::nullopt;
}

// Asks for a block view first. The switch below serves rows the host gives no view for and those
// the canvas draws itself.
CanvasRow::Kind TranscriptView::canvasKind(const RowContext &context) const
{
    if (auto hosted = blockViewKind(context)) return std::move(*hosted);
    const MessageBlock &block = context.block;
    const ChatMessage &message = *context.message;
    const double gap = context.gap;
    const auto code = [&](const std::string &text, const std::string &wrapKey, double indent) -> CanvasRow::Kind {
        // The wrap choice is read as the row is built and passed on inverted: true means the lines
        // are not wrapped.
        return CanvasRow::Code{qt(text), gap, indent, !CodeWrapState::isWrapped(wrapKey), 0};
    };
    // showRowMenu derives the same key for diff and file bodies. The two must stay alike, or the
    // menu would change a setting this row does not read.
    const std::string bodyWrapKey = disclosureBodyKey(joinStateKey(cardStateID(context.card, message.id(), context.group), "block"));
    switch (block.kind()) {
    case MessageBlock::Kind::Seam: {
        const TranscriptSeam &seam = block.as<MessageBlock::Seam>()->seam;
        // Stands for a seam that matches none of the tests below.
        std::string text = "Started a new session";
        if (const auto *compact = std::get_if<CompactSummary>(&seam.value)) text = compactDividerText(*compact);
        else if (const auto *change = std::get_if<ModelChangeNotice>(&seam.value)) text = modelChangeDividerText(*change);
        else if (seam.kind() == TranscriptSeam::Kind::TruncatedReply) text = "The reply was cut short";
        return CanvasRow::Divider{qt(text), gap};
    }
    case MessageBlock::Kind::Code: {
        const auto &value = *block.as<MessageBlock::Code>();
        // Nested code moves in by one unit per column, so two columns give 28.
        const double indent = value.columns.empty() ? 0 : indentUnit * double(value.columns.size());
        return code(value.text, codeWrapKey(message.id(), context.blockIndex), indent);
    }
    case MessageBlock::Kind::StreamingCode: return code(block.as<MessageBlock::StreamingCode>()->text, {}, 0);
    case MessageBlock::Kind::DiffBody: return code(block.as<MessageBlock::DiffBody>()->diff.displayText(), bodyWrapKey, 0);
    case MessageBlock::Kind::ReadBody: {
        const auto [numbers, lines] = stripReadLineNumbers(block.as<MessageBlock::ReadBody>()->content);
        std::string text;
        // Numbers and lines run in parallel. A numbered line becomes its number, two spaces and
        // the text; a line without a number gets no spaces, and the break goes in front of each
        // line but the first.
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + numbers[i] + (numbers[i].empty() ? "" : "  ") + lines[i];
        return code(text, bodyWrapKey, 0);
    }
    case MessageBlock::Kind::ProseRun: {
        // The prose's text as the markdown builder lays it out; its
        // attributes are drawn once the shared typesetter comes.
        const auto &chunks = block.as<MessageBlock::ProseRun>()->chunks;
        const double size = m_canvas->bodySize();
        // The memo holds the chunks it was made from, so their address
        // cannot pass to other chunks while the entry lives.
        ProseMemo &memo = m_proseTexts[chunks.get()];
        // A fresh entry holds no chunks and so fails the first test and is filled. Size and theme
        // count as well, because both go into the attributes.
        if (memo.chunks != chunks || memo.size != size || memo.dark != m_dark) {
            auto rich = std::make_shared<const AttrString>(proseRunAttributedString(*chunks, size, size * 0.32, std::nullopt, m_dark));
            // Braced values are evaluated from left to right, so the text is read before the last
            // one moves the pointer away.
            memo = {chunks, size, m_dark, rich->text(), std::move(rich)};
        }
        // Set after the assignment above, which replaces the whole entry, flag included.
        memo.used = true;
        return CanvasRow::Prose{memo.text, gap, 0, false, 0, 0, memo.rich};
    }
    case MessageBlock::Kind::StreamingTail: return CanvasRow::Prose{qt(block.as<MessageBlock::StreamingTail>()->text), gap, 0, false, 0, 0, {}};
    case MessageBlock::Kind::ReasoningBody:
        return CanvasRow::Prose{qt(block.as<MessageBlock::ReasoningBody>()->text), gap, 0, false, 0, indentUnit, {}};
    case MessageBlock::Kind::SummaryLine: return CanvasRow::Prose{qt(messageSummaryText(message)), gap, 0, false, 2, 0, {}};
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        // In Summary mode, and for a message without text, the row is not drawn as a bubble and
        // skips the folding below.
        if (m_mode == TranscriptMode::Summary || text.empty()) return CanvasRow::Hosted{false, qt(text), gap};
        // A bubble takes four fifths of the column: a text width of 768 gives 614.
        const double width = std::round(textWidth() * 0.8);
        std::string shown = text;
        const bool expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        const BubbleWrapWidths widths = bubbleWrapWidths(width, m_canvas->bodySize());
        // Either limit is enough to fold: many short lines pass the first, one huge paragraph can
        // pass the second. A message the reader has expanded skips both.
        if (!expanded
            && (bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars)) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            // The last line tells how much is hidden, "1 more line" or "5 more lines".
            shown = folded.head + "\n\xE2\x80\xA6 " + std::to_string(folded.hiddenLines) + " more line" + (folded.hiddenLines == 1 ? "" : "s");
        }
        std::vector<CanvasRow::ImageTile> tiles;
        for (const std::string &image : messageImageBlocks(message)) tiles.push_back({image, std::nullopt, QSizeF(56, 56)});
        return CanvasRow::Bubble{qt(shown), width, gap, 0, std::move(tiles)};
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        if (const auto *thinking = item.as<DisplayItem::Thinking>();
            thinking && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message))
            return CanvasRow::Prose{qt(thinking->text), gap, 0, false, 0, indentUnit, {}};
        if (const auto *todos = item.as<DisplayItem::Todos>()) return CanvasRow::Prose{qt(todoText(todos->items)), gap, 0, false, 0, 0, {}};
        // Unlike a bubble's small square tiles, these get 120 by 90 each, and a row without
        // pictures is passed on as hosted.
        if (const auto *images = item.as<DisplayItem::Image>()) {
            if (images->images.empty()) return CanvasRow::Hosted{true, {}, gap};
            std::vector<CanvasRow::ImageTile> tiles;
            for (const std::string &image : images->images) tiles.push_back({image, std::nullopt, QSizeF(120, 90)});
            return CanvasRow::Images{std::move(tiles), gap};
        }
        [[fallthrough]];
    }
    case MessageBlock::Kind::Group: {
        const std::string text = headerText(block);
        // The header's text goes along even when the row is hosted, so the row still has its
        // words.
        if (!headerOnCanvas(block, context.card, message, context.group)) return CanvasRow::Hosted{false, qt(text), gap};
        std::optional<QString> chip;
        // Only an agent that names its kind gets a chip; for groups and other cards it stays
        // empty.
        if (const auto *single = block.as<MessageBlock::Item>())
            if (const auto *agent = single->item.as<DisplayItem::Agent>(); agent && agent->kind) chip = qt(*agent->kind);
        return CanvasRow::Header{qt(text), gap, cardExpanded(block, context.card, message, context.group), chip, context.box};
    }
    case MessageBlock::Kind::BackgroundTask: {
        const BackgroundTaskNotice &notice = block.as<MessageBlock::BackgroundTask>()->notice;
        return CanvasRow::Hosted{false, qt(backgroundTaskTitle(notice) + (notice.detail ? "\n" + *notice.detail : std::string())), gap};
    }
    case MessageBlock::Kind::PeerMessage: {
        const PeerMessage &peer = block.as<MessageBlock::Peer>()->message;
        return CanvasRow::Hosted{false, qt(PeerMessage::senderLabel(peer.fromName.value_or(peer.from)) + " messaged this chat\n" + peer.text), gap};
    }
    case MessageBlock::Kind::Wakeup: return CanvasRow::Hosted{false, qt(wakeupText(block.as<MessageBlock::Wakeup>()->notice)), gap};
    case MessageBlock::Kind::Failure: return CanvasRow::Hosted{false, qt(block.as<MessageBlock::Failure>()->failure.text), gap};
    }
    // Reached for a block kind that no case above returned for; the row then counts as not yet
    // drawn.
    return CanvasRow::Pending{};
}

// No forced bottom and no given pin: a reader at the end stays at the end, another keeps the row
// under the top edge.
void TranscriptView::reloadNow() { reloadCanvas(false, std::nullopt); }

// Gathers what a block's view depends on and asks the host for it. An empty result sends the row
// to the switch in canvasKind.
std::optional<CanvasRow::Kind> TranscriptView::blockViewKind(const RowContext &context) const
{
    const MessageBlock &block = context.block;
    const ChatMessage &message = *context.message;
    if (const auto *single = block.as<MessageBlock::Item>()) {
        const DisplayItem &item = single->item;
        // Reasoning shown as prose and images stay the canvas's own.
        if (item.as<DisplayItem::Thinking>() && m_mode == TranscriptMode::Thinking && !isStreamingTailBlock(block, &message)) return std::nullopt;
        // These items have no block view here. Images become tiles in canvasKind, while text and
        // questions go on to the header branch with their label.
        if (item.as<DisplayItem::Image>() || item.as<DisplayItem::Text>() || item.as<DisplayItem::Questions>()) return std::nullopt;
    }
    BlockViewContext view;
    view.dark = m_dark;
    // The canvas runs 2 above the editor font setting, so this gives the setting back: 12 is
    // stored, the canvas has 14 and the view gets 12.
    view.bodySize = m_canvas->bodySize() - 2;
    view.mode = m_mode;
    view.messageID = message.id();
    view.blockIndex = context.blockIndex;
    view.streaming = message.isStreaming();
    // Adding the card to the scope keeps two cards of one message apart: message 7 with card a
    // gives "m7|a", without a card just "m7".
    view.scope = "m" + message.id() + (context.card.empty() ? std::string() : "|" + context.card);
    if (block.as<MessageBlock::Item>() || block.as<MessageBlock::Group>()) view.expanded = cardExpanded(block, context.card, message, context.group);
    if (block.as<MessageBlock::UserBubble>()) {
        view.expanded = m_state && m_state->expandedUserBubbles().count(message.id());
        std::weak_ptr<TranscriptView *> weak = m_self;
        // The closure keeps the row's key, not its position, which may have shifted by the time
        // the bubble is clicked.
        const std::string key = blockRowKey(message.id(), context.blockIndex, std::nullopt);
        view.toggleBubble = [weak, key] {
            if (auto self = weak.lock(); self && *self) (*self)->toggleBubble(key);
        };
    }
    // Taken as a string now, so the copy action does not have to reach for the message later.
    const std::string copy = messageCopyText(message);
    // The host's actions are copied for this row, so giving it its own copy command leaves the
    // shared set unchanged.
    auto open = std::make_shared<AssistantOpenActions>(*m_blocks->openActions());
    open->copyMessage = [copy] { QGuiApplication::clipboard()->setText(QString::fromStdString(copy)); };
    if (m_state) open->expandedBubbles = m_state->expandedUserBubbles();
    view.open = std::move(open);
    // A row's view holds while its message renders the same under the same settings.
    std::string signature;
    // Found for a context from rowContext, since that went through blockItems, which fills this
    // entry.
    if (const auto held = m_heldItems.find(message.id()); held != m_heldItems.end()) signature = held->second.signature;
    // Names the row. The block kind is part of it because an open card's header and its body share
    // message, index and card.
    const std::string identity = message.id() + "#" + std::to_string(context.blockIndex) + "|" + context.card + "|"
        + std::to_string(int(block.kind())) + (context.box ? "|member" : "");
    // Lists the inputs the view's look depends on. A new setting that changes the drawing belongs
    // in here too, or the stamp would stay the same when that setting changes.
    const std::string stamp = signature + "|" + std::to_string(view.bodySize) + (m_dark ? "|dark" : "|light") + "|"
        + std::to_string(int(m_mode)) + (view.expanded ? "|open" : "|closed") + "|" + std::to_string(DisclosureState::generation());
    auto shown = m_blocks->view(identity, stamp, block, message, std::move(view));
    if (!shown) return std::nullopt;
    double indent = 0;
    if (const auto *code = block.as<MessageBlock::Code>()) indent = code->columns.empty() ? 0 : indentUnit * double(code->columns.size());
    // Members sit inside the group's box, so its indent replaces the one worked out for code.
    if (context.box) indent = indentUnit;
    return CanvasRow::Block{std::move(shown), context.gap, indent};
}

// Collects what a row's kind and height depend on besides its key. The reload reuses a memo only
// if its stamp agrees, so an input missing here would leave old rows on screen.
TranscriptView::RowMemo TranscriptView::rowStamp(size_t index) const
{
    RowMemo stamp;
    const Row &row = m_rows[index];
    if (const auto held = m_heldItems.find(row.messageID); held != m_heldItems.end()) stamp.signature = held->second.signature;
    // A row that stops being the first gains a gap above it, from 0 to the rhythm size, even
    // though its message is the same.
    stamp.first = index == 0;
    // The generation is shared by all cards, so a change to one voids the memos of the others too.
    // That is coarse, but no toggle is missed.
    stamp.disclosure = DisclosureState::generation();
    stamp.width = textWidth();
    stamp.bodySize = m_canvas->bodySize();
    stamp.dark = m_dark;
    stamp.mode = m_mode;
    if (m_state) stamp.bubbleExpanded = m_state->expandedUserBubbles().count(row.messageID) > 0;
    return stamp;
}

// Lays out the row's real content at the current text width; a row that no longer resolves counts
// as 0 high.
double TranscriptView::measureRow(size_t index, const std::string &key)
{
    const auto context = rowContext(index);
    if (!context) return 0;
    return m_canvas->measuredHeight(key, canvasKind(*context), textWidth());
}

// Covers what changes heights across the whole column: width, mode, font size and the expanded
// bubbles. What belongs to one message is checked by its signature instead.
std::string TranscriptView::columnKey() const
{
    size_t bubbles = 0;
    // The multiplier makes the result depend on order, and the set is sorted, so the same expanded
    // bubbles give the same number however they were opened.
    if (m_state)
        for (const std::string &id : m_state->expandedUserBubbles()) bubbles = bubbles * 31 + std::hash<std::string>()(id);
    return std::to_string(textWidth()) + "|" + std::to_string(int(m_mode)) + "|" + std::to_string(m_canvas->bodySize()) + "|"
        + std::to_string(bubbles);
}

// Looks up a height kept from an earlier layout. An empty answer means that the row has to be
// measured, and a column saved under another width or mode is refused as a whole.
std::optional<double> TranscriptView::columnHeight(size_t index, const std::string &key) const
{
    if (!m_state || !m_state->transcriptHeightColumn || index >= m_rows.size()) return std::nullopt;
    const AssistantState::HeightColumn &column = *m_state->transcriptHeightColumn;
    if (column.key != columnKey()) return std::nullopt;
    const auto height = column.heights.find(key);
    if (height == column.heights.end()) return std::nullopt;
    // A height holds only while its message renders as it did when measured.
    const auto message = m_messagesByID.find(m_rows[index].messageID);
    const auto signature = column.signatures.find(m_rows[index].messageID);
    if (message == m_messagesByID.end() || signature == column.signatures.end()) return std::nullopt;
    if (messageRenderSignature(*message->second, m_mode, false, false) != signature->second) return std::nullopt;
    return height->second;
}

void TranscriptView::storeHeightColumn()
{
    // Nothing is saved while placeholders remain, since their heights are not measured. The counts
    // must agree because the loops below use one index for rows, keys and heights.
    if (!m_state || m_rows.empty() || !m_placeholderKeys.empty() || m_heights.size() != m_rows.size()) return;
    // The same key, count and total as the column stored last: nothing to write.
    StoredColumnStamp stamp{columnKey(), 0, 0};
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const auto message = m_messagesByID.find(m_rows[index].messageID);
        // A streaming message still grows, so its rows are left out and do not keep the others
        // from being saved.
        if (message == m_messagesByID.end() || message->second->isStreaming()) continue;
        ++stamp.count;
        stamp.total += m_heights[index];
    }
    // This cheap comparison spares the signatures and maps below on reloads that changed no
    // height.
    if (stamp.count == 0 || stamp == m_storedColumn) return;
    // Stored before the next line moves the key out of the stamp.
    m_storedColumn = stamp;
    AssistantState::HeightColumn column{std::move(stamp.key), {}, {}};
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const auto message = m_messagesByID.find(m_rows[index].messageID);
        if (message == m_messagesByID.end() || message->second->isStreaming()) continue;
        // A message can have many rows but needs one signature, so it is worked out only when its
        // first row adds the entry.
        auto [signature, added] = column.signatures.try_emplace(message->first);
        if (added) signature->second = messageRenderSignature(*message->second, m_mode, false, false);
        column.heights[m_rowKeys[index]] = m_heights[index];
    }
    if (column.heights.empty()) return;
    const auto &stored = m_state->transcriptHeightColumn;
    if (stored && stored->key == column.key && stored->heights == column.heights && stored->signatures == column.signatures) return;
    m_state->transcriptHeightColumn = std::move(column);
}

void TranscriptView::setScrollerHidden(bool hidden)
{
    const Qt::ScrollBarPolicy policy = hidden ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    // The policy is set only when it changes, so repeated calls do not disturb the scroll area's
    // layout.
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
}

// Chooses the rows to measure now, around the anchor if there is one, and marks the others as
// placeholders. It needs m_rows and m_rowKeys to be filled, and callers start the backfill
// afterwards.
void TranscriptView::rebuildLazyWindow(std::optional<size_t> anchor)
{
    // Stopped first, because a pending step would go on from bounds that are about to be replaced.
    m_backfillTimer->stop();
    m_placeholderKeys.clear();
    std::optional<double> screenHeight;
    if (const QScreen *shown = screen()) screenHeight = shown->availableGeometry().height();
    const double budget = LazyWindow::budget(double(viewport()->height()), screenHeight);
    const auto known = [&](size_t index) -> std::optional<double> { return columnHeight(index, m_rowKeys[index]); };
    // Prefers a stored height and lays the row out only without one; the measure function below
    // always lays it out.
    const auto estimate = [&](size_t index) {
        if (const auto height = known(index)) return *height;
        return measureRow(index, m_rowKeys[index]);
    };
    const auto measure = [&](size_t index) { return measureRow(index, m_rowKeys[index]); };
    m_window = LazyWindow::build(m_rows.size(), anchor, budget, estimate, measure);
    // Default bounds mean that no window is needed: there are no placeholders and the scroll bar
    // can show at once.
    if (m_window == LazyWindow::Bounds{}) {
        setScrollerHidden(false);
        return;
    }
    // Hidden while placeholder heights stand in, as the bar's range shifts while rows are
    // measured.
    setScrollerHidden(true);
    const size_t tail = std::min(m_rows.size(), m_window.tail);
    for (size_t index = 0; index < m_rows.size(); ++index) {
        // The window runs from boundary up to but not including tail. With 100 rows and a window
        // of 60 to 80, rows 0 to 59 and 80 to 99 lie outside.
        if (index >= m_window.boundary && index < tail) continue;
        // A row with a stored height needs no placeholder; the reload takes its height from the
        // column.
        if (!known(index)) m_placeholderKeys.insert(m_rowKeys[index]);
    }
}

bool TranscriptView::backfillPending() const { return m_backfillTimer->isActive() || m_backfillDeferred; }

void TranscriptView::startBackfill()
{
    // There is nothing to do without a window, or when it already covers all rows.
    if (m_window.boundary == LazyWindow::none || m_window.spansEverything(m_rows.size())) return;
    m_backfillDeferred = false;
    // Counting from now, the first refresh waits a full interval.
    m_lastBackfillRefresh = monotonicSeconds();
    m_backfillTimer->start(int(LazyWindow::startDelaySeconds * 1000));
}

void TranscriptView::backfillStep()
{
    // The timer is not started again here; showEvent resumes the work through the deferred flag.
    if (!isVisible()) {
        // A view outside any window takes the work up again when shown.
        m_backfillDeferred = true;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const auto realise = [&](size_t index) {
        const std::string &key = m_rowKeys[index];
        // Nothing is erased for a row that had a stored height, and such a row is passed over
        // without measuring.
        if (!m_placeholderKeys.erase(key)) return;
        const double height = measureRow(index, key);
        if (m_state) m_state->transcriptRowHeights[key] = std::ceil(height);
    };
    // The time is checked after a row is done, so each step makes progress even if one row uses up
    // the whole budget. Rows below the window come first, then those above it, going upwards: with
    // 60 to 80 of 100, rows 80 to 99 and then 59 to 0.
    do {
        if (m_window.tail < m_rows.size()) {
            // The tail is exclusive, so its row is measured before the bound moves on. The
            // boundary is inclusive and moves first.
            realise(m_window.tail);
            ++m_window.tail;
        } else if (m_window.boundary >= 1 && m_window.boundary != LazyWindow::none) {
            --m_window.boundary;
            realise(m_window.boundary);
        } else {
            break;
        }
    } while (clock.nsecsElapsed() < qint64(LazyWindow::chunkBudgetSeconds * 1e9));
    // Messages may change before the next step, so the pointers gathered while measuring are
    // dropped.
    m_blocksScratch.clear();
    if (m_window.spansEverything(m_rows.size())) {
        m_window = LazyWindow::Bounds{};
        m_placeholderKeys.clear();
        setScrollerHidden(false);
        // With no placeholders left, this reload gives the remaining rows their real kinds and
        // lets storeHeightColumn save the column.
        reloadCanvas(false, std::nullopt);
        return;
    }
    const double now = monotonicSeconds();
    // A relayout restacks the entire feed, so it runs at intervals and not after each step.
    if (now - m_lastBackfillRefresh > LazyWindow::refreshSeconds) {
        m_lastBackfillRefresh = now;
        relayoutGeometry();
    }
    m_backfillTimer->start(int(LazyWindow::stepSeconds * 1000));
}

std::optional<SavedScroll> TranscriptView::currentPlace() const
{
    const double clipHeight = viewport()->height();
    // Before the first placement the scroll bar says nothing about the reader, and in a viewport
    // without height no row can be found.
    if (!m_settledInitialPosition || clipHeight <= 1) return std::nullopt;
    const QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    SavedScroll place;
    // Within 4 pixels of the end counts as the bottom: with a maximum of 1000, a value of 997
    // does. The untouched place stands for that.
    if (clipY >= bar->maximum() - 4) return place;
    const auto row = m_canvas->rowAt(clipY);
    if (!row) return place;
    place.atBottom = false;
    place.rowKey = row->first;
    // How far the top edge has gone into the row: a row starting at 480 with the view at 500 gives
    // 20.
    place.rowOffset = clipY - row->second;
    // Kept with the row because another mode may list different rows; the next mount needs to know
    // which mode the key came from.
    place.mode = m_mode;
    return place;
}

void TranscriptView::scrollToY(double y)
{
    if (viewport()->height() <= 1) return;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(int(std::round(y)));
}

void TranscriptView::reloadCanvas(bool force, const std::optional<RowPin> &givenPin)
{
    // Cleared even when the view turns out to be hidden; otherwise scheduleReload would refuse the
    // reload that showEvent asks for.
    m_reloadScheduled = false;
    // A view not on screen has no viewport to measure for; showing it reloads.
    if (!isVisible()) return;
    QScrollBar *bar = verticalScrollBar();
    const double clipHeight = viewport()->height();
    const double clipY = bar->value();
    const double frameHeight = m_loaded ? m_canvas->height() : 0;
    // Read from the old layout, before anything moves. A canvas 1000 high in a viewport of 400
    // counts as at the bottom from 596 on, and a canvas not yet loaded always does.
    const bool atBottom = force || frameHeight < 1 || clipY >= std::max(frameHeight - clipHeight, 0.0) - 4;
    const bool initial = isVisible() && clipHeight > 1 && !m_settledInitialPosition;

    m_mode = m_state ? m_state->hub().settings().transcriptMode : TranscriptMode::Normal;
    const double bodySize = appDefaults().number("editorFontSize", 12);
    // Both sizes must be set before rows are built: rowContext takes its gaps from the rhythm
    // size, and textWidth its cap from the canvas's.
    MessageRow::setRhythmSize(bodySize + 2);
    m_canvas->setBodySize(bodySize + 2);

    // The row under the top edge, taken before the rows change.
    std::optional<RowPin> pin;
    // At the first placement the scroll bar has no meaning yet, so the place comes from the saved
    // row, if there is one.
    if (initial) {
        if (m_state && m_state->savedScroll.rowKey)
            pin = rowPin(*m_state->savedScroll.rowKey, m_state->savedScroll.rowOffset, m_state->savedScroll.mode.value_or(m_mode));
    } else if (givenPin) {
        pin = givenPin;
    } else if (!atBottom || (m_measuredMode && *m_measuredMode != m_mode)) {
        if (const auto row = m_canvas->rowAt(clipY)) pin = rowPin(row->first, clipY - row->second, m_mode);
    }

    m_rows.clear();
    m_rowKeys.clear();
    m_rowIndexByKey.clear();
    m_messagesByID.clear();
    m_blocksScratch.clear();
    if (m_state) {
        for (const auto &message : m_state->messages()) {
            // These are plain pointers to messages the state owns, so the map is refilled on each
            // reload and not kept up to date in between.
            m_messagesByID[message->id()] = message.get();
            const std::vector<MessageBlockItem> &items = blockItems(*message);
            for (size_t index = 0; index < items.size(); ++index) {
                // The block's own row comes first and has no member. An open group of three as the
                // second block gives that row and then members 0, 1 and 2, all with index 1.
                m_rows.push_back({message->id(), int(index), std::nullopt});
                const MessageBlockItem &item = items[index];
                const std::string card = item.cards.empty() ? std::string() : item.cards.front();
                if (const auto *group = item.block.as<MessageBlock::Group>()) {
                    if (cardExpanded(item.block, card, *message, std::nullopt))
                        for (size_t member = 0; member < group->members.size(); ++member) m_rows.push_back({message->id(), int(index), int(member)});
                } else if (item.block.as<MessageBlock::Item>() && isCardBlock(item.block) && cardExpanded(item.block, card, *message, std::nullopt)
                           && drawnBodyOnCanvas(item.block, *message, std::nullopt)) {
                    m_rows.push_back({message->id(), int(index), 0});
                }
            }
        }
    }
    // An entry not asked for in this pass belongs to a message that has left the chat. The others
    // have their flag reset for the next pass.
    for (auto it = m_heldItems.begin(); it != m_heldItems.end();) {
        if (!it->second.used) {
            it = m_heldItems.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    for (size_t index = 0; index < m_rows.size(); ++index) {
        m_rowKeys.push_back(m_rows[index].key());
        m_rowIndexByKey.emplace(m_rowKeys.back(), index);
    }
    const double width = textWidth();
    // Must run after the keys and the index above are filled, since it looks for the pinned row in
    // the new list.
    const auto resolved = [&]() -> std::optional<ResolvedPin> {
        if (!pin) return std::nullopt;
        return resolvePin(*pin, m_mode, m_rowKeys, m_rowIndexByKey);
    };

    // The first measured reload and every change of mode measure a window
    // of rows; the rest wait for the backfill.
    if (m_measuredWidth == 0 && width > 1 && !m_rows.empty()) {
        // A chat opening at a saved place measures around that row, so the
        // place is taken among real heights.
        m_measuredWidth = width;
        const auto anchor = initial ? resolved() : std::nullopt;
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt);
        startBackfill();
    } else if (m_measuredMode && *m_measuredMode != m_mode && width > 1 && !m_rows.empty()) {
        // A reader at the bottom needs no anchor; another has the window built around the row they
        // are reading.
        const auto anchor = atBottom && !givenPin ? std::nullopt : resolved();
        rebuildLazyWindow(anchor ? std::optional<size_t>(anchor->row) : std::nullopt);
        startBackfill();
    } else {
        // Rows that left drop their pending measurement.
        for (auto it = m_placeholderKeys.begin(); it != m_placeholderKeys.end();)
            it = m_rowIndexByKey.count(*it) ? std::next(it) : m_placeholderKeys.erase(it);
    }
    m_measuredMode = m_mode;

    // Stays in step with m_rows, one entry per row in the same order. relayoutGeometry relies on
    // that when it matches the two by index.
    std::vector<CanvasRow> feed;
    feed.reserve(m_rows.size());
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const std::string &key = m_rowKeys[index];
        CanvasRow row{key, 0, 0, CanvasRow::Pending{}};
        const bool realised = m_window.boundary == LazyWindow::none
            || (index >= m_window.boundary && index < std::min(m_window.tail, m_rows.size()));
        if (m_placeholderKeys.count(key)) {
            row.height = LazyWindow::placeholderRowHeight;
            feed.push_back(std::move(row));
            continue;
        }
        // A row drawn from the same message signature under the same
        // settings keeps its kind and height.
        const RowMemo stamp = rowStamp(index);
        // Only realised rows use memos. One outside the window may carry a stored height, which
        // must not pass for a measured one.
        if (const auto memo = m_rowMemos.find(key); realised && memo != m_rowMemos.end() && memo->second.sameStamp(stamp)) {
            row.kind = memo->second.kind;
            row.height = memo->second.height;
            memo->second.used = true;
        } else if (const auto context = rowContext(index)) {
            row.kind = canvasKind(*context);
            // Outside the window a stored height spares the layout; without one the row is
            // measured after all.
            const std::optional<double> known = realised ? std::nullopt : columnHeight(index, key);
            row.height = known ? *known : m_canvas->measuredHeight(key, row.kind, width);
            // Code rows follow the process-wide wrap state, which says
            // nothing when it changes: they are routed every time.
            if (realised && !std::holds_alternative<CanvasRow::Code>(row.kind)) {
                RowMemo &memo = m_rowMemos[key];
                // The stamp replaces the whole memo, so kind, height and flag have to be set after
                // it.
                memo = stamp;
                memo.kind = row.kind;
                memo.height = row.height;
                memo.used = true;
            }
        }
        feed.push_back(std::move(row));
    }
    for (auto it = m_rowMemos.begin(); it != m_rowMemos.end();) {
        if (!it->second.used) {
            it = m_rowMemos.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    m_blocksScratch.clear();
    m_blocks->sweep();
    // A row served from its memo does not ask for its prose, so that entry is dropped here; the
    // memo's kind still holds the text.
    for (auto it = m_proseTexts.begin(); it != m_proseTexts.end();) {
        if (!it->second.used) {
            it = m_proseTexts.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    // A given pin wins over being at the bottom, and the first placement wins over both.
    const Placement placement = initial ? Placement::Initial : givenPin || !atBottom ? Placement::Pinned : Placement::Bottom;
    applyFeed(std::move(feed), pin, placement, clipY);
    // Set after the scroll, so from here on currentPlace reports a real position.
    if (initial) m_settledInitialPosition = true;
    // Has to follow applyFeed, which fills m_heights.
    storeHeightColumn();
}

// Stacks the rows, works out where the viewport goes, and then hands everything to the canvas. It
// takes the old scroll position as an argument because resizing the canvas can move the bar.
void TranscriptView::applyFeed(std::vector<CanvasRow> feed, const std::optional<RowPin> &pin, Placement placement, double clipY)
{
    const double clipHeight = viewport()->height();
    m_heights.clear();
    // Rows of 100 and 50 start at 12 and 112, end at 162, and make a content height of 186 with
    // the bottom margin.
    double y = topMargin;
    for (CanvasRow &row : feed) {
        row.y = y;
        y += row.height;
        m_heights.push_back(row.height);
    }
    const double contentHeight = y + bottomMargin;
    // Content of 186 in a viewport of 400 leaves an offset of 214 and a target of 0. Content of
    // 1000 leaves no offset and puts the bottom at 600.
    const double bottomOffset = std::max(clipHeight - contentHeight, 0.0);
    const double bottomTarget = std::max(std::max(contentHeight, clipHeight) - clipHeight, 0.0);

    // Where the viewport goes: the saved place at the first placement, a
    // pinned row, the bottom for a reader who was there, else the row that
    // was under the top edge.
    const auto pinned = [&]() -> std::optional<double> {
        const auto row = pin ? resolvePin(*pin, m_mode, m_rowKeys, m_rowIndexByKey) : std::nullopt;
        if (!row) return std::nullopt;
        std::vector<double> heights = m_heights;
        // The top margin goes in as an extra row at the front, which is why the pinned row's index
        // is raised by one below.
        heights.insert(heights.begin(), topMargin);
        return pinnedScrollY(heights, bottomOffset, bottomTarget, {row->row + 1, row->offset});
    };
    double target = bottomTarget;
    // If the pinned row has gone, the first placement goes to the bottom; a later one stays at the
    // old position, but no further down than the new end.
    if (placement == Placement::Initial) target = pinned().value_or(bottomTarget);
    else if (placement == Placement::Pinned) target = pinned().value_or(std::min(bottomTarget, clipY));
    target = std::max(target, 0.0);

    m_canvas->setFeed(std::move(feed), contentHeight, textWidth(), clipHeight);
    m_canvas->resize(viewport()->width(), int(std::ceil(std::max(contentHeight, clipHeight))));
    // Must come before the scroll, because a scroll bar clamps a new value to its range.
    verticalScrollBar()->setRange(0, int(std::ceil(std::max(contentHeight, clipHeight) - clipHeight)));
    scrollToY(target);
    m_loaded = true;
}

void TranscriptView::relayoutGeometry()
{
    // Rows the backfill measured since the last picture take their kind
    // and height; everything else stays as it is, and so does the reader.
    QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    const bool atBottom = clipY >= bar->maximum() - 4;
    std::optional<RowPin> pin;
    if (!atBottom)
        if (const auto row = m_canvas->rowAt(clipY)) pin = rowPin(row->first, clipY - row->second, m_mode);
    // Starts from the feed on the canvas instead of a new one, so rows already drawn keep their
    // kind and height.
    std::vector<CanvasRow> feed = m_canvas->feed();
    const double width = textWidth();
    for (size_t index = 0; index < feed.size() && index < m_rows.size(); ++index) {
        CanvasRow &row = feed[index];
        // Takes just the rows still drawn as pending whose placeholder is gone, those measured
        // since the last picture.
        if (!std::holds_alternative<CanvasRow::Pending>(row.kind) || m_placeholderKeys.count(row.key)) continue;
        if (const auto context = rowContext(index)) {
            row.kind = canvasKind(*context);
            row.height = m_canvas->measuredHeight(row.key, row.kind, width);
        }
    }
    m_blocksScratch.clear();
    applyFeed(std::move(feed), pin, atBottom ? Placement::Bottom : Placement::Pinned, clipY);
}

// Flips a card or group and reloads at once. It returns false when the row is gone or has nothing
// to open, which tells the canvas that the click did nothing.
bool TranscriptView::toggleCard(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return false;
    const auto context = rowContext(found->second);
    // The context has its own copy of the block, so the scratch map can go before it is used.
    m_blocksScratch.clear();
    if (!context) return false;
    std::string key;
    // These keys have to match the ones cardExpanded reads, or the choice would be stored where it
    // is not looked up.
    if (const auto *group = context->block.as<MessageBlock::Group>())
        key = joinStateKey("m" + context->message->id(), groupStateID(group->ordinal, group->members));
    else if (!context->card.empty())
        key = joinStateKey(cardStateID(context->card, context->message->id(), context->group), "block");
    if (key.empty()) return false;
    // Stores the opposite of what is shown, not of what was stored. In Verbose, where a card is
    // open without a stored choice, the first click stores false.
    DisclosureState::set(key, !cardExpanded(context->block, context->card, *context->message, context->group));
    reloadNow();
    return true;
}

void TranscriptView::toggleBubble(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end() || !m_state) return;
    // Works on a copy and hands the set back whole. The reload then comes from the field change
    // that the constructor listens for.
    std::set<std::string> expanded = m_state->expandedUserBubbles();
    const std::string &id = m_rows[found->second].messageID;
    // Erasing tells whether the message was expanded; if nothing was removed it is added, which
    // makes this a toggle.
    if (!expanded.erase(id)) expanded.insert(id);
    m_state->setExpandedUserBubbles(std::move(expanded));
}

void TranscriptView::showRowMenu(const std::string &rowKey, const QPoint &globalPosition)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return;
    const auto context = rowContext(found->second);
    m_blocksScratch.clear();
    if (!context) return;
    QMenu menu(this);
    // Taken before the menu opens: exec runs an event loop, and a reload or new messages can
    // arrive while the menu is up.
    const std::string copy = messageCopyText(*context->message);
    menu.addAction(QStringLiteral("Copy Message"), [copy] { QGuiApplication::clipboard()->setText(QString::fromStdString(copy)); });
    const auto *code = context->block.as<MessageBlock::Code>();
    // Long lines matter only in code, diffs and file contents, so other rows get just the copy
    // action.
    if (code || context->block.as<MessageBlock::DiffBody>() || context->block.as<MessageBlock::ReadBody>()) {
        // A code block is known by its message and index, a card's body by its card, as in
        // canvasKind.
        const std::string wrapKey = code ? codeWrapKey(context->message->id(), context->blockIndex)
                                         : disclosureBodyKey(joinStateKey(cardStateID(context->card, context->message->id(), context->group), "block"));
        const bool wrapped = m_wrapFlag.isWrapped(wrapKey);
        std::weak_ptr<TranscriptView *> weak = m_self;
        menu.addAction(wrapped ? QStringLiteral("Scroll Long Lines") : QStringLiteral("Wrap Long Lines"), [weak, wrapKey, wrapped] {
            // The view may be destroyed while the menu is open, so the action checks the handle
            // before touching it.
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(!wrapped, wrapKey);
                (*self)->reloadNow();
            }
        });
    }
    menu.exec(globalPosition);
}

} // namespace tamb
