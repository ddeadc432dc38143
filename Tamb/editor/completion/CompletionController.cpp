#include "editor/completion/CompletionController.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "language/HoverSegments.h"
#include "language/InlineMarkdown.h"
#include "language/view/DiagnosticHoverView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tamb {

namespace {

QFont completionDocFont(bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(11);
    return font;
}

// At most `count` lines of a text.
std::string completionFirstLines(const std::string &text, int count)
{
    size_t at = 0;
    for (int line = 0; line < count; ++line) {
        at = text.find('\n', at);
        if (at == std::string::npos) return text;
        ++at;
    }
    return text.substr(0, at - 1);
}

} // namespace

CompletionController::CompletionController()
    : m_alive(std::make_shared<CompletionController *>(this))
{
}

CompletionController::~CompletionController()
{
    *m_alive = nullptr;
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    if (m_panel) delete m_panel.data();
}

std::optional<LSPCompletionItem> CompletionController::selectedItem() const
{
    if (m_selected < 0 || m_selected >= int(m_rows.size())) return std::nullopt;
    return m_rows[size_t(m_selected)].item;
}

bool CompletionController::isPanelVisible() const { return m_panel && m_panel->isVisible(); }

void CompletionController::filter(const std::string &prefix)
{
    if (!context) return;
    const std::optional<Uuid> kept = selectedItem() ? std::optional(selectedItem()->id) : std::nullopt;
    m_rows = CompletionRanking::rank(items, prefix, CompletionRanking::popupCap);
    if (m_rows.empty()) {
        dismiss();
        return;
    }
    // The selected candidate stays selected while it survives the narrowing.
    m_selected = 0;
    if (kept)
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].item.id == *kept) {
                m_selected = int(i);
                break;
            }
    showRows();
    refreshDetail();
    reposition();
    selectionDidChange();
}

void CompletionController::showRows()
{
    if (!textView || !textView->window()) return;
    if (!m_panel) {
        // A child of the editor's window, so it moves with it and never
        // takes the keyboard from the text.
        m_panel = new QFrame(textView->window());
        m_panel->setObjectName(QStringLiteral("completionPopup"));
        m_panel->setFrameShape(QFrame::StyledPanel);
        m_panel->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_list = new QListWidget(m_panel);
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setUniformItemSizes(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(m_list);
        QObject::connect(m_list, &QListWidget::itemClicked, m_list, [this](QListWidgetItem *clicked) {
            const int row = m_list->row(clicked);
            if (row < 0 || row >= int(m_rows.size()) || !onAccept) return;
            const LSPCompletionItem item = m_rows[size_t(row)].item;
            onAccept(item);
        });
        m_pane = new QWidget(m_panel);
        m_pane->setObjectName(QStringLiteral("completionDocumentation"));
        auto *paneLayout = new QVBoxLayout(m_pane);
        paneLayout->setContentsMargins(10, 6, 10, 6);
        paneLayout->setSpacing(3);
        auto *divider = new QFrame(m_pane);
        divider->setFrameShape(QFrame::HLine);
        paneLayout->addWidget(divider);
        m_detailLabel = new QLabel(m_pane);
        m_detailLabel->setObjectName(QStringLiteral("completionDetail"));
        m_detailLabel->setFont(completionDocFont(true));
        m_detailLabel->setWordWrap(true);
        m_detailLabel->setTextFormat(Qt::PlainText);
        paneLayout->addWidget(m_detailLabel);
        m_segments = new QVBoxLayout;
        m_segments->setSpacing(3);
        paneLayout->addLayout(m_segments);
        layout->addWidget(m_pane);
        m_pane->hide();
    }
    m_list->clear();
    for (const auto &row : m_rows) m_list->addItem(QString::fromStdString(row.item.label));
    m_list->setCurrentRow(m_selected);
}

void CompletionController::refreshDetail()
{
    const auto item = selectedItem();
    std::optional<std::string> detail, documentation;
    if (item) {
        detail = item->detail;
        documentation = item->documentation;
        if (const auto found = resolved.find(item->id); found != resolved.end()) {
            if (found->second.first) detail = found->second.first;
            if (found->second.second) documentation = found->second.second;
        }
    }
    if (detail == m_detail && documentation == m_documentation) return;
    m_detail = std::move(detail);
    m_documentation = std::move(documentation);
    showDetail();
    // The pane's height changed.
    if (isPanelVisible()) reposition();
}

void CompletionController::showDetail()
{
    if (!m_pane) return;
    while (QLayoutItem *old = m_segments->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    if (!m_detail && !m_documentation) {
        m_pane->hide();
        return;
    }
    m_detailLabel->setVisible(m_detail.has_value());
    if (m_detail) m_detailLabel->setText(QString::fromStdString(completionFirstLines(*m_detail, 3)));
    if (m_documentation) {
        const bool dark = m_panel->palette().color(QPalette::Window).lightnessF() < 0.5;
        for (const HoverSegment &segment : hoverSegments(*m_documentation)) {
            auto *label = new QLabel(m_pane);
            label->setWordWrap(true);
            if (segment.isCode) {
                label->setObjectName(QStringLiteral("completionDocCode"));
                label->setTextFormat(Qt::RichText);
                label->setText(hoverCodeHtml(completionFirstLines(segment.text, 5), segment.language, dark));
                label->setFont(completionDocFont(true));
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            } else {
                label->setObjectName(QStringLiteral("completionDocProse"));
                label->setTextFormat(Qt::RichText);
                label->setText(styledTextHtml(inlineMarkdownText(completionFirstLines(segment.text, 5)), 11));
                label->setFont(completionDocFont(false));
            }
            m_segments->addWidget(label);
        }
    }
    m_pane->show();
}

void CompletionController::selectionDidChange()
{
    refreshDetail();
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    m_resolveDebounce.reset();
    const auto item = selectedItem();
    if (!item || !item->canResolve() || resolved.count(item->id) || resolveInFlight.count(item->id)) return;
    // Asked only where the selection rests.
    std::weak_ptr<CompletionController *> alive = m_alive;
    m_resolveDebounce = mainQueue().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(resolveDelay)),
        [alive] {
            auto strong = alive.lock();
            if (strong && *strong) (*strong)->resolveSelected();
        },
        clock);
}

void CompletionController::resolveSelected()
{
    m_resolveDebounce.reset();
    const auto item = selectedItem();
    if (!item || !item->canResolve() || resolved.count(item->id) || resolveInFlight.count(item->id) || !onResolve) return;
    const Uuid id = item->id;
    resolveInFlight.insert(id);
    std::weak_ptr<CompletionController *> alive = m_alive;
    onResolve(*item, [alive, id](LSPCompletionItem::Details details) {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        CompletionController &self = **strong;
        // A list installed since does not know this item.
        if (!self.resolveInFlight.erase(id)) return;
        // Remembered even when empty, so it is not asked again.
        self.resolved[id] = std::move(details);
        self.refreshDetail();
    });
}

void CompletionController::reposition()
{
    if (!textView || !textView->window() || !context || !m_panel) return;
    wordloom::TextLayoutManager *layout = textView->layoutManager();
    const auto anchor = layout ? layout->rectForOffset(wordloom::TextOffset(context->anchor)) : std::nullopt;
    if (!anchor || !textView->visibleRect().intersects(anchor->adjusted(-1, -1, 1, 1))) {
        dismiss();
        return;
    }
    QWidget *window = textView->window();
    const QPoint top = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->topLeft()).toPoint());
    const QPoint bottom = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->bottomLeft()).toPoint());
    const int rowHeight = std::max(m_list->sizeHintForRow(0), 1);
    const int listHeight = rowHeight * int(m_rows.size()) + 2 * m_list->frameWidth();
    int paneHeight = 0;
    if (m_pane->isVisibleTo(m_panel)) {
        m_pane->layout()->activate();
        paneHeight = m_pane->layout()->hasHeightForWidth() ? m_pane->layout()->totalHeightForWidth(panelWidth)
                                                           : m_pane->sizeHint().height();
    }
    const int frame = 2 * m_panel->frameWidth();
    const int height = std::min(panelMaxHeight, listHeight + paneHeight + frame);
    m_list->setFixedHeight(std::max(height - paneHeight - frame, std::min(listHeight, rowHeight * 3)));
    int y = bottom.y() + 4;
    // No room below: the list opens above the line.
    if (y + height > window->height()) y = top.y() - height - 4;
    const int x = std::clamp(top.x() - 30, 0, std::max(window->width() - panelWidth, 0));
    m_panel->setGeometry(x, y, panelWidth, height);
    m_panel->show();
    m_panel->raise();
}

void CompletionController::dismiss()
{
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    m_resolveDebounce.reset();
    context.reset();
    items.clear();
    if (m_panel) m_panel->hide();
}

void CompletionController::moveSelection(int delta)
{
    if (m_rows.empty()) return;
    const int count = int(m_rows.size());
    m_selected = ((m_selected + delta) % count + count) % count;
    if (m_list) m_list->setCurrentRow(m_selected);
    selectionDidChange();
}

} // namespace tamb
