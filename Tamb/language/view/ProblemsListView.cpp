/*
 * Shows the active document's diagnostics as a scrolling list, or a message when there are no rows
 * to show. Changes to the workspace's panes, the document or the diagnostics state lead to
 * refresh(), which chooses what to show, takes a copy of the results and hands the row offsets to
 * the rows' area. That area turns mouse and key events into row numbers and calls back into the
 * list, which moves the selection or asks the workspace to reveal, open or fix something. The
 * selected index and the focus record live in DiagnosticsState, so code handles a missing state
 * and an index that fits no row. `m_results` and the offsets must change together, because
 * painting and hit-testing index one by the other.
 */
#include "language/view/ProblemsListView.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "language/LSPState.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/view/ProblemRowView.h"
#include "language/view/ProblemsWorkspace.h"

namespace tamb {

namespace {

QColor secondaryOf(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

// The state message's and the banner's symbol.
class MessageMark final : public QWidget {
public:
    // The fixed size matches the 16 pixels of a row's mark box; the 1.5 inset in paintEvent()
    // leaves the same 13-pixel mark.
    explicit MessageMark(QWidget *parent) : QWidget(parent) { setFixedSize(16, 16); }
    // An empty symbol hides the widget, and the layout gives its room to the text, as with the
    // "Linting" message. A name that paintEvent() does not know keeps its room but draws nothing.
    void setSymbol(QString symbol)
    {
        m_symbol = std::move(symbol);
        setVisible(!m_symbol.isEmpty());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor secondary = secondaryOf(palette());
        if (m_symbol == QLatin1String("checkmark.circle")) {
            paintProblemMark(painter, ProblemMark::Clean, box);
        } else if (m_symbol == QLatin1String("exclamationmark.triangle")) {
            paintProblemMark(painter, ProblemMark::Warning, box);
        } else if (m_symbol == QLatin1String("checkmark.seal")) {
            paintProblemMark(painter, ProblemMark::Clean, box, secondary);
        } else if (m_symbol == QLatin1String("ellipsis")) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(secondary);
            // The centres lie at 2, 6.5 and 11 in a box 13 wide, so the middle dot is centred.
            for (int dot = 0; dot < 3; ++dot) painter.drawEllipse(QPointF(box.left() + 2 + dot * 4.5, box.center().y()), 1.3, 1.3);
        } else if (m_symbol == QLatin1String("doc")) {
            painter.setPen(QPen(secondary, 1.2));
            painter.drawRoundedRect(box.adjusted(2, 0, -2, 0), 1.5, 1.5);
        }
    }

private:
    QString m_symbol;
};

} // namespace

// ---- The rows ----

ProblemRowsArea::ProblemRowsArea(ProblemsListView &list) : QAbstractScrollArea(&list), m_list(list)
{
    setObjectName(QStringLiteral("problemRows"));
    setFrameShape(QFrame::NoFrame);
    // Takes the keyboard by click as well as by Tab; the arrow keys and the accent-coloured
    // selection depend on it.
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is held and the rule link would not
    // underline under the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// `tops` holds one entry more than there are rows: entry i is where row i starts and entry i + 1
// where it ends, without the inset or the scroll offset. Rows with 0 and 2 related places give 0,
// 42, 118.
void ProblemRowsArea::setRows(std::vector<int> tops)
{
    m_tops = std::move(tops);
    // With at least one entry, back() in syncScrollRange() is valid for an empty list too.
    if (m_tops.empty()) m_tops.push_back(0);
    // The hovered row is kept as an index, which may now belong to another diagnostic. The next
    // mouse move finds it again.
    m_hoveredRule.reset();
    syncScrollRange();
    viewport()->update();
}

void ProblemRowsArea::syncScrollRange()
{
    // The last offset is the height of all rows together; the inset is added once above them and
    // once below. Content shorter than the view gives a range of 0, and nothing scrolls.
    const int content = m_tops.back() + 2 * stackInset;
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(ProblemRow::lineHeight);
}

void ProblemRowsArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    syncScrollRange();
}

// In viewport coordinates, with the scroll offset taken off, so the result holds only until the
// next scroll. An index without a row gives an empty rectangle.
QRect ProblemRowsArea::rowRect(int index) const
{
    if (index < 0 || index + 1 >= int(m_tops.size())) return {};
    const int top = stackInset + m_tops[size_t(index)] - verticalScrollBar()->value();
    return QRect(stackInset, top, viewport()->width() - 2 * stackInset, m_tops[size_t(index) + 1] - m_tops[size_t(index)]);
}

std::optional<int> ProblemRowsArea::rowAt(const QPoint &point) const
{
    const int y = point.y() + verticalScrollBar()->value() - stackInset;
    if (y < 0 || point.x() < stackInset || point.x() >= viewport()->width() - stackInset) return std::nullopt;
    // upper_bound finds the first offset beyond `y`, and the row is the one before it. With
    // offsets 0, 42, 118, a `y` of 41 gives row 0 and 42 gives row 1; 118 lies past the last row,
    // finds the end and gives none.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    if (after == m_tops.begin() || after == m_tops.end()) return std::nullopt;
    return int(after - m_tops.begin()) - 1;
}

// Scrolls no further than needed: a row above the view comes to its top edge, one below it to its
// bottom edge, and one in full view leaves the bar alone.
void ProblemRowsArea::scrollToRow(int index)
{
    if (index < 0 || index + 1 >= int(m_tops.size())) return;
    const int top = stackInset + m_tops[size_t(index)];
    const int bottom = stackInset + m_tops[size_t(index) + 1];
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
}

void ProblemRowsArea::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const std::vector<Diagnostic> &results = m_list.results();
    if (results.empty()) return;
    const int offset = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Only rows that meet the dirty area are drawn. The binary search finds the first and the loop
    // stops at the first row below, so the cost follows what is visible and not the length of the
    // list.
    const int firstY = dirty.top() + offset - stackInset;
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), firstY);
    // A dirty area that begins in the inset above the rows has no offset before it; the result of
    // -1 is raised to row 0.
    int index = std::max(0, int(first - m_tops.begin()) - 1);
    const DiagnosticsState *state = m_list.m_model->diagnostics();
    // Without a state the index is -1, which equals no row, so none is drawn as active.
    const int64_t selected = state ? state->selectedIndex() : -1;
    const bool focused = hasFocus();
    for (; index < int(results.size()); ++index) {
        const QRect rect = rowRect(index);
        if (rect.top() > dirty.bottom()) break;
        const bool active = index == selected;
        // The selection takes the accent colour only while the rows hold the keyboard; otherwise
        // it has the muted background.
        ProblemRow(results[size_t(index)], active, active && focused).paint(painter, rect, palette(), m_hoveredRule == index);
    }
}

// Acts on the press, not the release. A press in the inset or below the last row does nothing.
void ProblemRowsArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const auto row = rowAt(event->position().toPoint());
    if (!row) return;
    // The active and emphasized flags affect only painting, so a row built for hit-testing can
    // leave both false.
    const ProblemRow drawn(m_list.results()[size_t(*row)], false, false);
    const ProblemRow::Hit hit = drawn.hitTest(rowRect(*row), event->position().toPoint());
    // The rule link and a related place act alone; the row's own click
    // is the list's.
    if (hit.part == ProblemRow::Part::Rule) m_list.openRule(*row);
    else if (hit.part == ProblemRow::Part::Related) m_list.relatedTapped(*row, hit.related);
    else m_list.rowTapped(*row);
}

void ProblemRowsArea::mouseMoveEvent(QMouseEvent *event)
{
    std::optional<int> hovered;
    if (const auto row = rowAt(event->position().toPoint())) {
        const ProblemRow drawn(m_list.results()[size_t(*row)], false, false);
        // hitTest() reports Part::Rule only for a rule with a link, so plain rule text never
        // counts as hovered.
        if (drawn.hitTest(rowRect(*row), event->position().toPoint()).part == ProblemRow::Part::Rule) hovered = row;
    }
    // Repaints only when the hovered link changes, not on each pixel the pointer moves.
    if (hovered != m_hoveredRule) {
        m_hoveredRule = hovered;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ProblemRowsArea::leaveEvent(QEvent *event)
{
    if (m_hoveredRule) {
        m_hoveredRule.reset();
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

// Tooltips are answered here because the rows are not widgets and have none of their own. The
// headline shows its text uncut, which helps when the row had to shorten it, and a rule link shows
// its address.
bool ProblemRowsArea::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString tip;
        if (const auto row = rowAt(help->pos())) {
            const Diagnostic &diagnostic = m_list.results()[size_t(*row)];
            const ProblemRow drawn(diagnostic, false, false);
            const ProblemRow::Hit hit = drawn.hitTest(rowRect(*row), help->pos());
            // Plain text: a tool's message never renders as markup.
            if (hit.part == ProblemRow::Part::Headline) tip = plainToolTip(QString::fromStdString(diagnostic.messageHead()));
            else if (hit.part == ProblemRow::Part::Rule) tip = plainToolTip(ProblemRow::rule(diagnostic)->toolTip);
        }
        // Moving onto a part without a tip takes the previous one down. Returning true keeps the
        // base class from handling the event as well.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

int ProblemRowsArea::pageRows() const
{
    // Rows are alike in height but for their related lines: a page is
    // what the first row's height fits into the view, less one row that
    // stays in sight.
    const int rowHeight = std::max(1, rowRect(0).height());
    // A view 300 high with a first row of 42 fits 7 rows and moves by 6. The lower bounds keep the
    // division valid for an empty list and make a page at least one row.
    return std::max(1, viewport()->height() / rowHeight - 1);
}

void ProblemRowsArea::keyPressEvent(QKeyEvent *event)
{
    // Combinations with Control, Alt or Meta are left to the base class. Shift is not among them,
    // so Shift with an arrow moves the selection as the arrow alone does.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up: m_list.moveSelection(-1); break;
    case Qt::Key_Down: m_list.moveSelection(1); break;
    // The selection moves as far as it can; it stops at either end.
    case Qt::Key_Home: m_list.moveSelection(std::numeric_limits<int>::min() / 2); break;
    case Qt::Key_End: m_list.moveSelection(std::numeric_limits<int>::max() / 2); break;
    case Qt::Key_PageUp: m_list.moveSelection(-pageRows()); break;
    case Qt::Key_PageDown: m_list.moveSelection(pageRows()); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: m_list.activateSelection(); break;
    // Returns before accept(), so a key the list has no use for is not claimed by it.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void ProblemRowsArea::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // rowTapped() reads the focus time from this same state to tell the click that brings the
    // keyboard from a later one.
    if (DiagnosticsState *state = m_list.m_model->diagnostics()) state->noteListFocus(true);
    // The active row changes between the accent and the muted background with the focus.
    viewport()->update();
}

void ProblemRowsArea::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (DiagnosticsState *state = m_list.m_model->diagnostics()) state->noteListFocus(false);
    viewport()->update();
}

void ProblemRowsArea::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    if (DiagnosticsState *state = m_list.m_model->diagnostics()) state->noteListFocus(false);
}

void ProblemRowsArea::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu works on the row under the pointer and leaves the selection where it is.
    if (const auto row = rowAt(event->pos())) m_list.showContextMenu(*row, event->globalPos());
}

// ---- The panel ----

ProblemsListView::ProblemsListView(std::shared_ptr<ProblemsWorkspace> model, QWidget *parent) : QFrame(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("problemsList"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_message = new QWidget(this);
    auto *messageRow = new QHBoxLayout(m_message);
    messageRow->setContentsMargins(14, 14, 14, 14);
    messageRow->setSpacing(8);
    m_messageMark = new MessageMark(m_message);
    m_messageText = new QLabel(m_message);
    m_messageText->setObjectName(QStringLiteral("problemsMessage"));
    // The text may be a linter's failure message, which must appear as written and not be read as
    // markup.
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setWordWrap(true);
    m_messageText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageRow->addWidget(m_messageMark, 0, Qt::AlignTop);
    messageRow->addWidget(m_messageText, 1, Qt::AlignTop);
    column->addWidget(m_message, 0, Qt::AlignTop);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("problemsBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 10, 12, 4);
    bannerRow->setSpacing(6);
    auto *bannerMark = new MessageMark(m_banner);
    bannerMark->setSymbol(QStringLiteral("exclamationmark.triangle"));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    QFont small = font();
    small.setPixelSize(11);
    m_bannerText->setFont(small);
    // Holds the banner to two lines of its small font, so a long failure message cannot push the
    // rows out of the panel.
    m_bannerText->setMaximumHeight(2 * QFontMetrics(small).lineSpacing());
    bannerRow->addWidget(bannerMark, 0, Qt::AlignTop);
    bannerRow->addWidget(m_bannerText, 1, Qt::AlignTop);
    column->addWidget(m_banner);

    m_rows = new ProblemRowsArea(*this);
    // Under a message the rows' area is empty: it yields the panel's fixed
    // height to a message of several lines rather than squeezing it.
    m_rows->setMinimumHeight(1);
    column->addWidget(m_rows, 1);

    if (DiagnosticsState *state = m_model->diagnostics())
        m_stateChanged = state->changed.connect([this](DiagnosticsState::Field field) {
            // A focus request only moves the keyboard. A lint that starts or ends, or a new
            // selection, needs a refresh: the first can switch between the "Linting" and "Not
            // linted yet" messages, the second changes the row drawn as active.
            if (field == DiagnosticsState::Field::PendingFocus) consumePendingFocus();
            else if (field == DiagnosticsState::Field::RunningTabID || field == DiagnosticsState::Field::SelectedIndex) refresh();
        });
    m_modelChanged = m_model->watchPanes([this](ProblemsWorkspace::PaneChange change) {
        if (change == ProblemsWorkspace::PaneChange::ActivePane || change == ProblemsWorkspace::PaneChange::ActiveDocumentPane ||
            change == ProblemsWorkspace::PaneChange::Panes)
            watchDocument();
    });
    // Comes after all widgets exist, because the refresh it runs writes to the message, the banner
    // and the rows. It also fills `m_results`, from which the next line takes the height.
    watchDocument();
    setFixedSize(panelWidth, estimatedHeight(m_results));
}

ProblemsListView::~ProblemsListView() = default;

// 14 plus the height of each row, held between 120 and 360. Two plain rows give 98 and are raised
// to 120, five give 224, and nine give 392 and are cut to 360. The 42 and 17 repeat
// ProblemRow::height() and must change with it.
int ProblemsListView::estimatedHeight(const std::vector<Diagnostic> &results)
{
    if (results.empty()) return 120;
    int64_t total = 14;
    for (const Diagnostic &diagnostic : results) {
        total += 42 + 17 * int64_t(diagnostic.related.size());
        // Stops as soon as the limit is passed, so a list of thousands is not walked to its end.
        if (total > 360) return 360;
    }
    return int(std::clamp<int64_t>(total, 120, 360));
}

ProblemsListView::Shows ProblemsListView::showsFor(bool hasDocument, const std::optional<DocumentDiagnostics> &record, bool lintingThisTab)
{
    if (!hasDocument) return Shows::NoDocument;
    // An existing record wins over a running lint: its rows or message stay up while the document
    // is linted again, and "Linting" shows only for a document without any record.
    if (!record) return lintingThisTab ? Shows::Linting : Shows::NotLinted;
    switch (record->outcome) {
    case DocumentDiagnostics::Outcome::NoLinter: return Shows::NoLinter;
    case DocumentDiagnostics::Outcome::Completed: return record->results.empty() ? Shows::Clean : Shows::Rows;
    // A failed run can still carry results. They are then listed under the banner with the failure
    // text; without any, that text becomes the message.
    case DocumentDiagnostics::Outcome::Failed: return record->results.empty() ? Shows::FailedMessage : Shows::FailedWithRows;
    }
    return Shows::NotLinted;
}

// The symbol must be a name that MessageMark::paintEvent() draws. The two states with rows return
// an empty message, whose widget refresh() hides.
ProblemsListView::Message ProblemsListView::messageFor(Shows shows, const std::optional<DocumentDiagnostics> &record)
{
    switch (shows) {
    case Shows::NoDocument: return {std::nullopt, QStringLiteral("doc"), QStringLiteral("Open a file to see its problems.")};
    case Shows::Linting: return {std::nullopt, {}, QStringLiteral("Linting\u2026")};
    case Shows::NotLinted: return {std::nullopt, QStringLiteral("ellipsis"), QStringLiteral("Not linted yet.")};
    case Shows::NoLinter: return {std::nullopt, QStringLiteral("checkmark.seal"), QStringLiteral("No linter configured for this file.")};
    case Shows::Clean: return {ProblemMark::Clean, QStringLiteral("checkmark.circle"), QStringLiteral("No problems found.")};
    case Shows::FailedMessage:
        return {ProblemMark::Warning, QStringLiteral("exclamationmark.triangle"),
                record ? QString::fromStdString(record->failureMessage) : QString()};
    case Shows::Rows:
    case Shows::FailedWithRows: break;
    }
    return {};
}

void ProblemsListView::watchDocument()
{
    auto document = m_model->diagnosticsDocumentTab();
    // The subscription is renewed only when another tab becomes the document, and dropped when
    // there is none. The refresh below runs either way.
    if (document != m_document) {
        m_document = std::move(document);
        m_documentChanged = m_document ? m_document->changed.connect([this] { refresh(); }) : Connection();
    }
    refresh();
}

void ProblemsListView::refresh()
{
    const DiagnosticsState *state = m_model->diagnostics();
    std::optional<DocumentDiagnostics> record = m_document ? m_document->diagnostics() : std::nullopt;
    // The state names a single running tab; a lint of some other tab does not count as linting
    // here.
    const bool linting = m_document && state && state->runningTabID() == m_document->id;
    m_shows = showsFor(bool(m_document), record, linting);
    const bool rows = m_shows == Shows::Rows || m_shows == Shows::FailedWithRows;
    // Offsets are rebuilt only when the record differs from the last one shown. A refresh caused
    // by a mere change of selection thus keeps the rows and the hovered link and costs no new
    // layout.
    if (!record || !(record == m_record)) {
        m_results = rows && record ? record->results : std::vector<Diagnostic>{};
        std::vector<int> tops{0};
        tops.reserve(m_results.size() + 1);
        // Each offset is the previous one plus that row's height, which leaves the total as the
        // last entry, as setRows() expects.
        for (const Diagnostic &diagnostic : m_results) tops.push_back(tops.back() + ProblemRow::height(diagnostic));
        m_rows->setRows(std::move(tops));
    } else if (!rows) {
        m_results.clear();
        m_rows->setRows({0});
    }
    // Replaced only after the comparison above, which needs the old record; the message and banner
    // below read the new one.
    m_record = std::move(record);
    const Message message = messageFor(m_shows, m_record);
    m_message->setVisible(!rows);
    static_cast<MessageMark *>(m_messageMark)->setSymbol(message.symbol);
    m_messageText->setText(message.text);
    // The dimmed colour is derived again from the panel's palette at each refresh.
    QPalette secondary = m_messageText->palette();
    secondary.setColor(QPalette::WindowText, secondaryOf(palette()));
    m_messageText->setPalette(secondary);
    m_banner->setVisible(m_shows == Shows::FailedWithRows);
    if (m_record) m_bannerText->setText(QString::fromStdString(m_record->failureMessage));
    m_bannerText->setPalette(secondary);
    // The rows' area stays (empty under a message): it holds the keyboard
    // whatever the panel shows, so the focus it took survives a lint.
    m_rows->viewport()->update();
}

void ProblemsListView::rowTapped(int64_t position)
{
    DiagnosticsState *state = m_model->diagnostics();
    if (!state || position < 0 || position >= int64_t(m_results.size())) return;
    state->setSelectedIndex(position);
    // Qt focuses the rows before it delivers the press, so on the click that brings the keyboard
    // the focus time is almost now. With focus gained at 10.0, a click at 10.05 only selects, and
    // one at 10.5 also reveals the problem in the editor.
    const auto since = state->listFocusedSince();
    if (since && state->now() - *since > 0.2) {
        m_model->revealDiagnostic(m_results[size_t(position)]);
        return;
    }
    // The click that brings the list the keyboard only selects.
    takeKeyboard(Qt::MouseFocusReason);
}

void ProblemsListView::moveSelection(int step)
{
    DiagnosticsState *state = m_model->diagnostics();
    if (!state || m_results.empty()) return;
    const int64_t last = int64_t(m_results.size()) - 1;
    // Added in 64 bits, so the huge steps of Home and End cannot overflow.
    const int64_t next = state->selectedIndex() + step;
    // Clamped to the list: with 5 rows, index 3 and a page of 6 the sum 9 becomes 4. From no
    // selection (-1) a step of 1 gives row 0, and so does any step up.
    const int64_t position = next < 1 ? 0 : std::min(next, last);
    state->setSelectedIndex(position);
    m_rows->scrollToRow(int(position));
    // Kept: the list keeps the keyboard while the editor follows.
    const Diagnostic diagnostic = m_results[size_t(position)];
    // A copy is passed, so it stays valid even if a refresh replaces `m_results` during the call.
    m_model->revealDiagnostic(diagnostic);
}

void ProblemsListView::activateSelection()
{
    const DiagnosticsState *state = m_model->diagnostics();
    // The index belongs to the shared state and not to this list: it can be -1 or lie beyond the
    // current results, and Return then does nothing.
    if (!state || state->selectedIndex() < 0 || state->selectedIndex() >= int64_t(m_results.size())) return;
    const Diagnostic diagnostic = m_results[size_t(state->selectedIndex())];
    m_model->revealDiagnostic(diagnostic);
}

void ProblemsListView::consumePendingFocus()
{
    DiagnosticsState *state = m_model->diagnostics();
    // While the panel is hidden the request is left standing, and showEvent() comes back for it.
    if (!state || !state->pendingFocus() || !isVisible()) return;
    // Cleared before the keyboard moves, so a further call finds no request and the focus is taken
    // once.
    state->setPendingFocus(false);
    takeKeyboard(Qt::OtherFocusReason);
}

// The panel's window takes the keyboard and the rows hold it there.
void ProblemsListView::takeKeyboard(Qt::FocusReason reason)
{
    m_rows->setFocus(reason);
    // Qualified because the member function of the same name hides the free one.
    tamb::takeKeyboard(this);
}

void ProblemsListView::relatedTapped(int row, int related)
{
    if (row < 0 || row >= int(m_results.size())) return;
    const Diagnostic &diagnostic = m_results[size_t(row)];
    if (related < 0 || related >= int(diagnostic.related.size())) return;
    // Copied out of the results for the same reason as in moveSelection(): the path must outlive a
    // change of the list during the call.
    const Diagnostic::RelatedInfo place = diagnostic.related[size_t(related)];
    m_model->revealLocation(place.path, place.line, place.column);
}

void ProblemsListView::openRule(int row)
{
    if (row < 0 || row >= int(m_results.size())) return;
    const auto shown = ProblemRow::rule(m_results[size_t(row)]);
    // Only a web address, and through the window.
    if (shown && shown->url) m_model->openWebURL(shown->url->toString(QUrl::FullyEncoded).toStdString());
}

// Builds the entries without showing them. Each `run` holds its own copy of the diagnostic or
// action and only a weak pointer to the workspace, since it is called after the menu has closed,
// when the row or the workspace may be gone.
std::vector<ProblemsListView::MenuItem> ProblemsListView::menuItems(const Diagnostic &diagnostic) const
{
    std::vector<MenuItem> items;
    const std::weak_ptr<ProblemsWorkspace> weak = m_model;
    // The document's own pane, which need not be the one holding the keyboard.
    const auto pane = m_model->diagnosticsDocumentPane();
    // With no code action or just one there is a single "Fix" entry; from two on, each action gets
    // an entry under its own title.
    if (diagnostic.codeActions.size() < 2) {
        // Any one of three things enables the entry: the pane says it can fix this diagnostic,
        // there is exactly one code action, or the source is among those LSPState owns. The pane's
        // hook may be unset and is tested before it is called.
        const bool enabled = (pane && pane->canApplyDiagnosticFix && pane->canApplyDiagnosticFix(diagnostic)) ||
                             diagnostic.codeActions.size() == 1 || LSPState::ownedSources().count(diagnostic.source);
        items.push_back({QStringLiteral("Fix"), enabled, [weak, diagnostic] {
                             if (const auto model = weak.lock()) model->fixDiagnostic(diagnostic);
                         }});
    } else {
        for (const LSPCodeAction &action : diagnostic.codeActions)
            items.push_back({QString::fromStdString(action.title), true, [weak, action] {
                                 const auto model = weak.lock();
                                 if (!model) return;
                                 // The pane is looked up again when the entry runs, because the
                                 // document may have changed panes or closed meanwhile. A missing
                                 // pane, an unset hook or a refused action ends in a beep.
                                 const auto pane = model->diagnosticsDocumentPane();
                                 if (!pane || !pane->applyCodeAction || !pane->applyCodeAction(action)) {
                                     model->beepForProblems();
                                 }
                             }});
    }
    // The entry is listed even when the pane cannot ignore the diagnostic, but is then disabled.
    const bool canIgnore = pane && pane->canApplyDiagnosticIgnore && pane->canApplyDiagnosticIgnore(diagnostic);
    items.push_back({QStringLiteral("Ignore"), canIgnore, [weak, diagnostic] {
                         const auto model = weak.lock();
                         if (!model) return;
                         const auto pane = model->diagnosticsDocumentPane();
                         if (!pane || !pane->applyDiagnosticIgnore || !pane->applyDiagnosticIgnore(diagnostic)) {
                             model->beepForProblems();
                         }
                     }});
    return items;
}

void ProblemsListView::showContextMenu(int row, const QPoint &globalPoint)
{
    if (row < 0 || row >= int(m_results.size())) return;
    // At most one menu is open; a second request closes the first. Each menu deletes itself on
    // closing.
    if (m_menu) m_menu->close();
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    for (MenuItem &item : menuItems(m_results[size_t(row)])) {
        QAction *action = m_menu->addAction(literalTitle(item.title));
        action->setEnabled(item.enabled);
        // After the menu closed: the action may change the list under it.
        connect(action, &QAction::triggered, this, [run = std::move(item.run)] { QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection); });
    }
    // Closed, the menu gives the keyboard back to the rows it was opened
    // on, before its action runs: left to the window system, a menu closed
    // on a busy machine can leave the keyboard in no window at all (the
    // menu's own activation arrives after it has gone).
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            // The panel may have been hidden between the menu's closing and this queued call, and
            // a hidden panel must not pull the keyboard from the editor.
            if (isVisible()) takeKeyboard(Qt::PopupFocusReason);
        }, Qt::QueuedConnection);
    });
    m_menu->popup(globalPoint);
}

void ProblemsListView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The height is settled at the first show and kept from then on. Results that arrive later
    // scroll inside it instead of resizing the panel under the pointer.
    if (!m_frozenHeight) {
        m_frozenHeight = estimatedHeight(m_results);
        setFixedSize(panelWidth, *m_frozenHeight);
    }
    // Queued, so that a waiting focus request is served once the show event has finished.
    QMetaObject::invokeMethod(this, [this] { consumePendingFocus(); }, Qt::QueuedConnection);
}

void ProblemsListView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Reported here as well as from the rows' own hide event, so the state does not go on counting
    // the list as focused.
    if (DiagnosticsState *state = m_model->diagnostics()) state->noteListFocus(false);
    // Called last, so nothing here touches the panel after the owner's callback has run.
    if (dismissed) dismissed();
}

void ProblemsListView::paintEvent(QPaintEvent *event) { QFrame::paintEvent(event); }

} // namespace tamb
