/*
 * Draws the completion popup's content from the list model and turns clicks back into the model's
 * callback. Three model signals drive it: a change of rows resizes the list and then syncs the
 * selection, a change of selection moves the highlight, and a change of details rebuilds the
 * labels of the pane. The highlight is matched by candidate id, while the row list tracks a plain
 * index, so both are kept in step in one place. Once the content has changed, `fitTo` shares the
 * available height between list and pane.
 */
#include "editor/completion/CompletionListView.h"

#include "editor/completion/CompletionListModel.h"
#include "editor/completion/CompletionRow.h"
#include "editor/completion/PopupRowList.h"
#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/SyntaxThemeObserver.h"
#include "language/HoverSegments.h"
#include "language/InlineMarkdown.h"
#include "language/view/DiagnosticHoverView.h"
#include "look/glass/TambGlass.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

QFont completionPaneFont(bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(11);
    return font;
}

// At most `count` lines of a text.
std::string completionPaneLines(const std::string &text, int count)
{
    // Cuts just before the `count`th newline. With a count of 3, "a\nb\nc\nd" gives "a\nb\nc"; a
    // text with fewer newlines comes back whole.
    size_t at = 0;
    for (int line = 0; line < count; ++line) {
        at = text.find('\n', at);
        if (at == std::string::npos) return text;
        ++at;
    }
    return text.substr(0, at - 1);
}

// A wrapping label shows at most `lines` lines; the rest is cut off.
void limitPaneLines(QLabel *label, int lines)
{
    // The height is taken from the label's current font, so the font has to be set first. Lines
    // made by wrapping count here too, which `completionPaneLines` can't know about: it counts
    // newlines alone.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMaximumHeight(int(std::ceil(QFontMetricsF(label->font()).lineSpacing() * lines)) + 2);
}

void setPaneTextColor(QWidget *widget, QColor color)
{
    // Starts from the widget's own palette so that the other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// The child widgets are made first because the three calls at the end use them: `buildGlass`
// colours the divider, `rowsChanged` sizes the list and `showDetails` fills the pane. Those calls
// are needed because the signals report later changes, while the model may already hold rows and
// details.
CompletionListView::CompletionListView(CompletionListModel &model, bool dark, QWidget *parent)
    : QWidget(parent), m_model(model), m_dark(dark)
{
    setObjectName(QStringLiteral("completionPopup"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new PopupRowList(this);
    m_list->setObjectName(QStringLiteral("completionRows"));
    m_list->paintRow = [this](QPainter &painter, const QRectF &rect, int row) {
        const auto &rows = m_model.rows();
        // The list's row count is a copy and can lag behind the model until the signal arrives, so
        // the index is checked against the model's rows.
        if (row < 0 || row >= int(rows.size())) return;
        const auto &ranked = rows[size_t(row)];
        CompletionRow::paint(painter, rect, ranked, m_selectedID && ranked.item.id == *m_selectedID, m_dark);
    };
    m_list->onTap = [this](int row) {
        const auto &rows = m_model.rows();
        if (row < 0 || row >= int(rows.size()) || !m_model.onRowTap) return;
        // The callback may replace the rows.
        const LSPCompletionItem item = rows[size_t(row)].item;
        m_model.onRowTap(item);
    };
    layout->addWidget(m_list);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("completionDivider"));
    m_divider->setFixedHeight(1);
    // The line is nothing but this background fill; its colour is the Window role that
    // `buildGlass` sets.
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);

    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("completionDocumentation"));
    auto *paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(10, 6, 10, 6);
    paneLayout->setSpacing(3);
    m_detailLabel = new QLabel(m_pane);
    m_detailLabel->setObjectName(QStringLiteral("completionDetail"));
    m_detailLabel->setFont(completionPaneFont(true));
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setTextFormat(Qt::PlainText);
    limitPaneLines(m_detailLabel, 3);
    paneLayout->addWidget(m_detailLabel);
    m_segments = new QVBoxLayout;
    m_segments->setSpacing(3);
    paneLayout->addLayout(m_segments);
    layout->addWidget(m_pane);
    // Takes up spare height, so that rows and pane stay together at the top.
    layout->addStretch(1);

    m_rowsObserver = m_model.rowsChanged.connect([this] { rowsChanged(); });
    m_selectionObserver = m_model.selectionChanged.connect([this] { syncSelection(); });
    m_detailsObserver = m_model.detailsChanged.connect([this] { showDetails(); });
    m_themeObserver = std::make_unique<SyntaxThemeObserver>(
        std::vector<std::string>{"lightSyntaxTheme", "darkSyntaxTheme", "accentColorToken"}, [this] { refresh(); });

    buildGlass();
    rowsChanged();
    showDetails();
}

// Defined here because the header merely declares the types held by `unique_ptr`, and deleting
// them needs their full definitions.
CompletionListView::~CompletionListView() = default;

double CompletionListView::listHeight(size_t rows)
{
    // With no rows the two margins remain, which gives 8.
    return std::min(double(rows) * PopupRow::height + 2 * PopupRowList::margin, listMaxHeight);
}

void CompletionListView::setColorScheme(bool dark)
{
    // The new value is stored before the two calls below, which both read `m_dark`.
    if (!storeIfChanged(m_dark, dark)) return;
    buildGlass();
    refresh();
}

void CompletionListView::refresh()
{
    // The pane's labels carry their colours in palettes and HTML, so they are made again. Rows
    // look their colours up while painting and need just a repaint.
    showDetails();
    m_list->viewport()->update();
    update();
}

void CompletionListView::buildGlass()
{
    if (m_card) m_card->setDark(m_dark);
    else m_card = std::make_unique<PopupCardBackground>(this, cornerRadius, m_dark);
    QPalette dividerPalette = m_divider->palette();
    QColor separator = EditorPalette::resolvedLabelColor(m_dark);
    separator.setAlphaF(0.1f);
    dividerPalette.setColor(QPalette::Window, separator);
    m_divider->setPalette(dividerPalette);
    ++m_schemeGeneration;
}

void CompletionListView::rowsChanged()
{
    // The count goes in before the selection, since the list drops a selected index beyond its
    // count. The full height set next replaces one that `fitTo` had cut, until `fitTo` runs again.
    m_list->setRowCount(int(m_model.rows().size()));
    m_list->setFixedHeight(int(listHeight(m_model.rows().size())));
    syncSelection();
}

void CompletionListView::syncSelection()
{
    // A selection signal can come while the list still has the old count; a new index beyond that
    // count would then be dropped.
    if (m_list->rowCount() != int(m_model.rows().size())) m_list->setRowCount(int(m_model.rows().size()));
    const CompletionRanking::Ranked *selected = m_model.selectedRow();
    const std::optional<int> index = selected ? std::optional(m_model.selectedIndex()) : std::nullopt;
    // Set before the id is compared, because a surviving candidate may have moved: going from row
    // 4 to row 1 changes the index but not the id.
    m_list->setSelectedRow(index);
    const std::optional<Uuid> id = selected ? std::optional(selected->item.id) : std::nullopt;
    if (!storeIfChanged(m_selectedID, id)) return;
    // A row whose identity stayed the same keeps the scroll position.
    if (index) m_list->scrollRowIntoView(*index);
    m_list->viewport()->update();
}

void CompletionListView::showDetails()
{
    // Taking an item out of a layout leaves its widget alive under the pane, so both are deleted.
    // This runs ahead of the early returns below, so no label of the previous candidate stays
    // behind.
    while (QLayoutItem *old = m_segments->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    const auto &detail = m_model.detail();
    const auto &documentation = m_model.documentation();
    const bool shown = detail || documentation;
    m_divider->setVisible(shown);
    m_pane->setVisible(shown);
    if (!shown) return;
    const QColor label = EditorPalette::resolvedLabelColor(m_dark);
    QColor prose = label;
    // Scales the alpha instead of replacing it, so a label colour that is already translucent
    // stays fainter as prose.
    prose.setAlphaF(prose.alphaF() * 0.75f);
    m_detailLabel->setVisible(detail.has_value());
    setPaneTextColor(m_detailLabel, label);
    if (detail) m_detailLabel->setText(QString::fromStdString(completionPaneLines(*detail, 3)));
    if (!documentation) return;
    for (const HoverSegment &segment : hoverSegments(*documentation)) {
        auto *text = new QLabel(m_pane);
        text->setWordWrap(true);
        if (segment.isCode) {
            text->setObjectName(QStringLiteral("completionDocCode"));
            text->setTextFormat(Qt::RichText);
            text->setFont(completionPaneFont(true));
            setPaneTextColor(text, label);
            // Lines are cut in the source text, before it becomes HTML, so no tag can be cut in
            // half.
            text->setText(hoverCodeHtml(completionPaneLines(segment.text, 5), segment.language, m_dark));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        } else {
            text->setObjectName(QStringLiteral("completionDocProse"));
            text->setTextFormat(Qt::RichText);
            text->setFont(completionPaneFont(false));
            setPaneTextColor(text, prose);
            text->setText(styledTextHtml(inlineMarkdownText(completionPaneLines(segment.text, 5)), 11));
        }
        // Has to follow the interaction flags: making a QLabel's text selectable by mouse gives it
        // click focus.
        text->setFocusPolicy(Qt::NoFocus);
        limitPaneLines(text, 5);
        m_segments->addWidget(text);
        // A label added to a card on screen is shown only a turn later, and
        // until then the layout gives it no room: the card would be sized
        // for the detail line alone and the text drawn over the rows.
        text->show();
    }
}

int CompletionListView::fitTo(int maxHeight)
{
    const int list = int(listHeight(m_model.rows().size()));
    int pane = 0;
    // `isHidden` tells whether the pane itself was hidden, so the measure also works before the
    // popup is on screen.
    if (!m_pane->isHidden()) {
        // Brings the layout up to date with labels just added or removed before its height is
        // asked for.
        m_pane->layout()->activate();
        // The 1 is the divider. The labels wrap, so the pane's height depends on the card's width.
        pane = 1 + (m_pane->hasHeightForWidth() ? m_pane->heightForWidth(cardWidth) : m_pane->sizeHint().height());
    }
    // Three rows stay in sight however long the documentation.
    const int kept = std::min(list, int(listHeight(3)));
    // With 10 rows (228) and a pane of 100, a maximum of 250 leaves the list 150. A maximum of 150
    // would leave 50, so the list keeps its three rows (74) and the pane loses the last 24.
    const int shownList = std::max(kept, std::min(list, maxHeight - pane));
    m_list->setFixedHeight(shownList);
    return std::min(maxHeight, shownList + pane);
}

void CompletionListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_card->paint(painter, rect());
}

void CompletionListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The palettes set by this view go to its children, so they don't lead back here.
    if (event->type() == QEvent::PaletteChange && onAppearanceChange) onAppearanceChange();
}

} // namespace tamb
