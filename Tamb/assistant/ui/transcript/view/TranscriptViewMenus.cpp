// The transcript view: a row's menu, what it copies, and opening links.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "look/scroll/ChromeInsetScrollView.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QUrl>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace tamb {

namespace {

// The text after an edit: its context and added lines.
std::string diffNewText(const EditDiff &diff)
{
    std::string text;
    bool first = true;
    for (const EditDiff::Line &line : diff.lines) {
        if (line.kind == EditDiff::LineKind::Remove) continue;
        if (!first) text += '\n';
        text += line.text;
        first = false;
    }
    return text;
}

void copyText(const std::string &text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

} // namespace

void TranscriptView::showRowMenu(const std::string &rowKey, const QPoint &globalPosition, const std::optional<QString> &selection,
                                 const std::optional<QString> &link, const std::function<void(QMenu &)> &lead)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return;
    const auto context = rowContext(found->second);
    m_messages.endPass();
    // The entries are gathered here, and shown in the canvas's menu; they
    // answer to this one while it lives.
    QMenu menu;
    std::weak_ptr<TranscriptView *> weak = m_self;
    // The chat's own entries: what a link offers in the window, and asking
    // the assistant about the selection, first.
    const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
    const auto adopt = [&menu](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            action->setParent(&menu);
            menu.addAction(action);
        }
        return !actions.isEmpty();
    };
    if (lead) {
        lead(menu);
    } else if (link) {
        const QString target = *link;
        if (!(open && adopt(open->linkMenuItems(target.toStdString())))) {
            menu.addAction(QStringLiteral("Open Link"), [weak, target] {
                if (auto self = weak.lock(); self && *self) (*self)->openLink(target, false);
            });
            menu.addAction(QStringLiteral("Copy Link"), [target] { QGuiApplication::clipboard()->setText(target); });
        }
    } else if (selection) {
        if (open && adopt(open->selectionAskItems())) menu.addSeparator();
        const QString text = *selection;
        QAction *copy = menu.addAction(QStringLiteral("Copy"), [text] { QGuiApplication::clipboard()->setText(text); });
        copy->setObjectName(QStringLiteral("edit-copy"));
    }
    stripStandardTextMenuItems(menu);
    // Then the block's entries, merged into it.
    std::vector<BlockMenuItem> items;
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    const CanvasRow *row = nullptr;
    for (const CanvasRow &candidate : feed)
        if (candidate.key == rowKey) row = &candidate;
    std::shared_ptr<AssistantBlockView> blockView;
    if (row)
        if (const auto *hosted = std::get_if<CanvasRow::Block>(&row->kind)) blockView = hosted->view;
    if (blockView) items = blockView->menuItems();
    else if (context) items = blockMenuItems(*context);
    QMenu tail;
    if (lead && !menu.isEmpty() && !items.empty()) {
        // Over a picture its entries keep the top: the block's follow
        // after a separator.
        mergeBlockMenuItems(tail, items, false);
    } else {
        // After a text menu's Copy, or, over a link (whose menu has no Copy
        // of its text), at the top above a separator.
        mergeBlockMenuItems(menu, items, false);
    }
    const auto shown = TranscriptCanvasView::makeMenu(this, menu.actions(), tail.actions());
    // The block draws its open state while its menu shows.
    if (blockView) blockView->setMenuOpen(true);
    if (!items.empty()) m_canvas->setMenuRow(rowKey);
    m_canvas->update();
    if (!shown->isEmpty()) shown->exec(globalPosition);
    if (blockView) blockView->setMenuOpen(false);
    // The menu ran its own event loop: the chat may have closed meanwhile.
    if (const auto self = weak.lock(); !self || !*self) return;
    m_canvas->setMenuRow(std::nullopt);
    m_canvas->update();
}

std::vector<BlockMenuItem> TranscriptView::blockMenuItems(const RowContext &row)
{
    const RowContext *context = &row;
    std::vector<BlockMenuItem> items;
    std::weak_ptr<TranscriptView *> weak = m_self;
    const std::shared_ptr<const AssistantOpenActions> &open = m_blocks->openActions();
    const MessageBlock &block = context->block;
    std::optional<std::string> blockText;
    std::optional<std::string> language;
    std::optional<std::string> fileURL;
    bool wraps = false;
    // A tool's wrap entry, after the call's own entries: its output's wrap choice.
    const auto toolWrapEntry = [&](const std::string &wrapKey) {
        const bool wrapped = !wrapKey.empty() && m_wrapFlag.isWrapped(wrapKey);
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapped, [weak, wrapKey, wrapped] {
            if (wrapKey.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                (*self)->m_wrapFlag.setWrapped(!wrapped, wrapKey);
                (*self)->reloadAllRows();
            }
        }));
    };
    // A tool's output is its block's body: it offers the call's entries, as
    // its header does, and the wrap toggle when it is program output.
    if (const auto *tool = context->bodyOf ? context->bodyOf->as<DisplayItem::Tool>() : nullptr; tool && open && block.as<MessageBlock::Code>()) {
        items = toolCallMenuItems(tool->call.get(), tool->name, tool->call ? QString() : QString::fromStdString(tool->result.value_or(tool->title)), *open);
        if (context->face == RowContext::BodyFace::Code) toolWrapEntry(wrapKeyOf(*context));
        return items;
    }
    if (const auto *code = block.as<MessageBlock::Code>()) {
        blockText = code->text;
        language = code->language.value_or("");
        wraps = true;
    } else if (const auto *streaming = block.as<MessageBlock::StreamingCode>()) {
        blockText = streaming->text;
        language = std::string();
        wraps = true;
    } else if (const auto *diff = block.as<MessageBlock::DiffBody>()) {
        blockText = diffNewText(diff->diff);
        fileURL = diff->url;
        wraps = true;
    } else if (const auto *read = block.as<MessageBlock::ReadBody>()) {
        const auto [numbers, lines] = stripReadLineNumbers(read->content);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        blockText = text;
        fileURL = read->url;
        wraps = true;
    } else if (const auto *single = block.as<MessageBlock::Item>()) {
        if (const auto *thinking = single->item.as<DisplayItem::Thinking>()) blockText = thinking->text;
        // A tool's header drawn on the canvas offers the call's own menu, as its view would.
        if (const auto *tool = single->item.as<DisplayItem::Tool>(); tool && open) {
            items = toolCallMenuItems(tool->call.get(), tool->name, tool->call ? QString() : QString::fromStdString(tool->result.value_or(tool->title)), *open);
            // Program output wraps or scrolls as its body row chooses: a
            // card's body row is keyed as a code block of the message.
            const auto body = single->item.drawnBody();
            if (body && body->as<DisplayItem::DrawnBody::Code>() && !toolOutputIsProse(tool->name))
                toolWrapEntry(context->box ? wrapKeyOf(*context) : codeWrapKey(context->message->id(), context->blockIndex));
        }
    }
    if (blockText) {
        const std::string text = *blockText;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [text] { copyText(text); }));
    }
    if (language && open) {
        const std::string text = *blockText;
        const std::string extension = fenceLanguageExtension(*language).value_or("txt");
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open in Editor"), "arrow.up.forward.square", [open, text, extension] {
            if (open->openInEditor) open->openInEditor(text, extension);
        }));
    }
    if (fileURL && !fileURL->empty()) {
        const QString target = QString::fromStdString(*fileURL);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open File"), "doc.text", [weak, target] {
            if (auto self = weak.lock(); self && *self) (*self)->openLink(target, false);
        }));
    }
    if (wraps) {
        const auto *code = block.as<MessageBlock::Code>();
        const std::string wrapKey = code || block.as<MessageBlock::StreamingCode>() ? codeWrapKey(context->message->id(), context->blockIndex)
            : disclosureBodyKey(joinStateKey(cardStateID(context->card, context->message->id(), context->group), "block"));
        const bool wrapped = !wrapKey.empty() && m_wrapFlag.isWrapped(wrapKey);
        // The toggle releases its row's following, as a block view's own does.
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapKey.empty() || wrapped,
                                              [weak, wrapKey, wrapped, rowKey = context->rowKey] {
            if (wrapKey.empty()) return;
            if (auto self = weak.lock(); self && *self) {
                CodeWrapFlag((*self)->releaseScrollFollow(rowKey)).setWrapped(!wrapped, wrapKey);
                (*self)->reloadAllRows();
            }
        }));
    }
    const bool toolItem = block.as<MessageBlock::Item>() && block.as<MessageBlock::Item>()->item.as<DisplayItem::Tool>();
    if (!toolItem) {
        const std::string copy = messageCopyText(*context->message);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "text.bubble", [copy] { copyText(copy); }));
    }
    return items;
}

std::optional<QString> TranscriptView::rowCopyText(const std::string &rowKey)
{
    const auto found = m_rowIndexByKey.find(rowKey);
    if (found == m_rowIndexByKey.end()) return std::nullopt;
    const auto context = rowContext(found->second);
    m_messages.endPass();
    if (!context) return std::nullopt;
    const CanvasRow::Kind kind = canvasKind(*context);
    if (const auto *header = std::get_if<CanvasRow::Header>(&kind)) return header->text;
    if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&kind)) return hosted->text;
    if (const auto *divider = std::get_if<CanvasRow::Divider>(&kind)) return divider->text;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind); bubble && !bubble->text.isEmpty()) return bubble->text;
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text;
    if (const auto *block = std::get_if<CanvasRow::Block>(&kind)) return block->view->plainText();
    return std::nullopt;
}

void TranscriptView::openLink(const QString &target, bool otherPane)
{
    // Only web, mail and file targets leave the transcript; a file opens in
    // the editor, never runs.
    const QUrl url(target);
    const QString scheme = url.scheme().toLower();
    const bool allowed = scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
    if (!allowed) return;
    m_blocks->openActions()->openLink(target.toStdString(), otherPane ? OpenLanding::otherPane : OpenLanding::here);
}

} // namespace tamb
