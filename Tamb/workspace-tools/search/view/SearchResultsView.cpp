/*
 * Shows the workspace search as a panel: fields and toggles above a list that paints its own rows.
 * What the user changes goes into WorkspaceSearchState, and its changed signal leads back to sync,
 * which writes the state into the controls and refreshes the list. The list builds its rows anew
 * from the current results whenever it needs them, and those rows point into the results, so they
 * must not be used after the results change. The selection is therefore kept by path, line and
 * text, and is moved to the new lines when a new revision arrives. Opening a match, the file menu
 * and leaving the panel go out through callbacks.
 */
#include "workspace-tools/search/view/SearchResultsView.h"
#include "foundation/PathComponents.h"
#include "foundation/view/PlainText.h"

#include "workspace-tools/quick-open/view/MatchedText.h"
#include "workspace-tools/search/SearchMatchDrag.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/FieldFocus.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/lists/SidebarStyle.h"
#include "foundation/view/FocusRing.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tamb {

namespace {

// A flat button of the header that never takes the keyboard.
QToolButton *headerButton(const QString &label, const QString &help, QSize size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(label);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton *toggle(const QString &label, const QString &help, QWidget *parent)
{
    // Being checkable, the button flips itself on a click, but the state decides: sync sets the
    // check mark from it again.
    QToolButton *button = headerButton(label, help, QSize(18, 18), parent);
    button->setCheckable(true);
    button->setFont(listFont(11, QFont::Medium));
    return button;
}

QLineEdit *filterField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setToolTip(QStringLiteral("Patterns separated by commas or spaces. A directory name matches everything inside it. "
                                     "Quote a pattern to keep its spaces: \"My Sources/\""));
    field->setFont(listFont(11));
    return field;
}

} // namespace

// ---- The panel ----

std::string SearchResultsView::countText(int64_t matches, bool capped, int64_t files)
{
    // Gives "1 result in 1 file" or, when capped, "500+ results in 12 files". The plural follows
    // the number alone, whatever the plus says.
    std::string text = std::to_string(matches) + (capped ? "+" : "") + " result" + (matches == 1 ? "" : "s");
    return text + " in " + std::to_string(files) + " file" + (files == 1 ? "" : "s");
}

// The folder shown beside a file's name, relative to the root where it can be. With the root "/w",
// "/w/a.txt" gives an empty text, "/w/src/a.txt" gives "src" and "/other/a.txt" gives "/other".
std::string SearchResultsView::directoryText(const std::string &fileURL, const std::optional<std::string> &rootURL)
{
    const size_t slash = fileURL.rfind('/');
    // A file directly under "/" has its slash at 0, where substr would give an empty folder, so
    // "/" is given instead. A path with no slash has no folder.
    const std::string folder = slash == std::string::npos || slash == 0 ? (slash == 0 ? "/" : "") : fileURL.substr(0, slash);
    if (!rootURL) return folder;
    if (folder == *rootURL) return "";
    // The added slash keeps a sibling such as "/work2" from passing as a folder inside "/work".
    if (folder.starts_with(*rootURL + "/")) return folder.substr(rootURL->size() + 1);
    return folder;
}

SearchResultsView::SearchResultsView(WorkspaceSearchState &search, std::optional<std::string> rootURL, OpenMatch onOpenMatch,
                                     std::function<void()> onEscape, QWidget *parent)
    : QWidget(parent), m_search(search), m_root(std::move(rootURL)), m_onEscape(std::move(onEscape))
{
    setObjectName(QStringLiteral("searchResults"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(9, 4, 9, 4);
    headerLayout->setSpacing(6);
    auto *box = new QWidget(header);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(6, 4, 4, 4);
    boxLayout->setSpacing(8);
    auto *magnifier = new QLabel(QStringLiteral("⌕"), box);
    magnifier->setFixedWidth(13);
    m_query = new QLineEdit(box);
    m_query->setObjectName(QStringLiteral("searchQuery"));
    m_query->setPlaceholderText(QStringLiteral("Search workspace"));
    m_query->setFrame(false);
    // Key presses in the field now go through eventFilter first, which takes Escape and Return
    // from it.
    m_query->installEventFilter(this);
    m_case = toggle(QStringLiteral("Aa"), QStringLiteral("Match Case"), box);
    m_regex = toggle(QStringLiteral(".*"), QStringLiteral("Regular Expression"), box);
    m_filter = headerButton(QStringLiteral("≡"), QStringLiteral("Filters"), QSize(18, 18), box);
    boxLayout->addWidget(magnifier);
    boxLayout->addWidget(m_query, 1);
    boxLayout->addWidget(m_case);
    boxLayout->addWidget(m_regex);
    boxLayout->addWidget(m_filter);
    headerLayout->addWidget(box);

    m_filters = new QWidget(header);
    auto *filtersLayout = new QVBoxLayout(m_filters);
    filtersLayout->setContentsMargins(0, 0, 0, 0);
    filtersLayout->setSpacing(4);
    m_include = filterField(QStringLiteral("Files to include (e.g. *.swift, src/)"), m_filters);
    m_exclude = filterField(QStringLiteral("Files to exclude (e.g. *.lock, Vendor/)"), m_filters);
    // Doubled: a button takes a lone "&" for a mnemonic and hides it.
    m_hidden = new QCheckBox(QStringLiteral("Search ignored && hidden files"), m_filters);
    m_hidden->setFont(listFont(11));
    filtersLayout->addWidget(m_include);
    filtersLayout->addWidget(m_exclude);
    filtersLayout->addWidget(m_hidden);
    // The filter fields are watched as well, so that Escape leaves the panel from them too.
    m_include->installEventFilter(this);
    m_exclude->installEventFilter(this);
    m_filters->hide();
    headerLayout->addWidget(m_filters);

    auto *statusLine = new QWidget(header);
    auto *statusLayout = new QHBoxLayout(statusLine);
    statusLayout->setContentsMargins(7, 0, 0, 0);
    statusLayout->setSpacing(6);
    m_status = new QLabel(statusLine);
    m_status->setObjectName(QStringLiteral("searchStatus"));
    m_status->setFont(listFont(12));
    // Holds the line open while the status is empty, so the list below does not move up and down
    // as texts come and go.
    m_status->setMinimumHeight(14);
    m_rerun = headerButton(QStringLiteral("↻"), QStringLiteral("Files have changed since this search — search again"),
                           QSize(16, 14), statusLine);
    statusLayout->addWidget(m_status, 1);
    statusLayout->addWidget(m_rerun);
    headerLayout->addWidget(statusLine);
    layout->addWidget(header);

    // The list gets its own copy of the root, but the open callback is moved into it: from here on
    // only the list can open matches.
    m_list = new SearchResultsList(search, m_root, std::move(onOpenMatch), this);
    // The panel's own showFileMenu is looked up at the time of the click, so the owner may set it
    // after construction.
    m_list->showFileMenu = [this](const std::string &url, const QPoint &at) {
        if (showFileMenu) showFileMenu(url, at);
    };
    // A match chosen by Return is opened; the keyboard goes on into it as
    // Escape from a field sends it, to what the window shows.
    m_list->onChosen = [this] {
        if (m_onEscape) m_onEscape();
    };
    // Escape in the list goes back to the query field, and a second Escape there leaves the panel.
    m_list->onEscape = [this] {
        m_query->setFocus(Qt::ShortcutFocusReason);
        m_query->selectAll();
    };
    m_empty = new QLabel(QStringLiteral("No results"), this);
    m_empty->setObjectName(QStringLiteral("searchNoResults"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setFont(listFont(17));
    m_empty->setContentsMargins(12, 24, 12, 0);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The list and the "No results" label share the remaining space with equal stretch. Since sync
    // shows exactly one of them, that one fills it.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty, 1);

    // textEdited fires for the user's typing but not for setText, so sync can write to these
    // fields without calling the setters again.
    connect(m_query, &QLineEdit::textEdited, this, [this](const QString &text) { m_search.setQuery(text.toStdString()); });
    connect(m_include, &QLineEdit::textEdited, this, [this](const QString &text) { m_search.setIncludeGlobs(text.toStdString()); });
    connect(m_exclude, &QLineEdit::textEdited, this, [this](const QString &text) { m_search.setExcludeGlobs(text.toStdString()); });
    // toggled, unlike the signals above, also fires when code changes the box, which is why sync
    // blocks its signals.
    connect(m_hidden, &QCheckBox::toggled, this, [this](bool on) { m_search.setSearchHidden(on); });
    // The new value is the opposite of the state's, not the button's check mark, which has already
    // flipped when clicked arrives.
    connect(m_case, &QToolButton::clicked, this, [this] { m_search.setCaseSensitive(!m_search.caseSensitive()); });
    connect(m_regex, &QToolButton::clicked, this, [this] { m_search.setRegex(!m_search.regex()); });
    connect(m_filter, &QToolButton::clicked, this, [this] { m_filters->setVisible(!m_filters->isVisible()); });
    connect(m_rerun, &QToolButton::clicked, this, [this] { m_search.restartSearch(); });

    m_lastFocusRequest = search.focusRequest();
    m_lastScrollReset = search.scrollResetRequest();
    // Noted before connecting, so that the selection is re-anchored only once the revision moves
    // on from the one shown first.
    m_lastRevision = search.resultsRevision();
    // The two requests are single acts and return early. Every other property ends in a full sync,
    // so a new property needs no case of its own here.
    m_changed = search.changed.connect([this](WorkspaceSearchState::Property property) {
        using P = WorkspaceSearchState::Property;
        if (property == P::FocusRequest) {
            focusQuery();
            return;
        }
        if (property == P::ScrollResetRequest) {
            m_list->scrollToTop();
            return;
        }
        // The selected keys move to their new lines before sync refreshes the list, so it is not
        // painted with keys that name the old lines. The revision check keeps this to once per set
        // of results.
        if (property == P::Results && m_search.resultsRevision() != m_lastRevision) {
            m_lastRevision = m_search.resultsRevision();
            m_list->reanchorSelection();
        }
        sync();
    });
    // The state may already hold a query, options and results, and no signal will announce them,
    // so the controls are filled here once.
    sync();
    focusQuery();
}

SearchResultsView::~SearchResultsView() = default;

void SearchResultsView::sync()
{
    // Written only when different: setText moves the cursor to the end and clears the selection
    // and undo history, which would disturb the user on each keystroke that comes back through the
    // state.
    if (m_query->text().toStdString() != m_search.query()) {
        m_query->setText(QString::fromStdString(m_search.query()));
        // A query that arrives while the field has the keyboard (restored
        // with the window, or set by a command) is selected, as a focused
        // field's is, so typing replaces it.
        if (m_query->hasFocus()) m_query->selectAll();
    }
    if (m_include->text().toStdString() != m_search.includeGlobs()) m_include->setText(QString::fromStdString(m_search.includeGlobs()));
    if (m_exclude->text().toStdString() != m_search.excludeGlobs()) m_exclude->setText(QString::fromStdString(m_search.excludeGlobs()));
    {
        // Setting the box would otherwise fire toggled and send the value back into the state that
        // is just being shown.
        const QSignalBlocker quiet(m_hidden);
        m_hidden->setChecked(m_search.searchHidden());
    }
    m_case->setChecked(m_search.caseSensitive());
    m_regex->setChecked(m_search.regex());
    QPalette filterColours = m_filter->palette();
    // The filters button takes the highlight colour while a filter is in effect, which still shows
    // when the filter fields are hidden.
    filterColours.setColor(QPalette::ButtonText, m_search.filtersActive() ? palette().color(QPalette::Highlight)
                                                                          : fadedBy(palette().color(QPalette::WindowText), 0.7));
    m_filter->setPalette(filterColours);

    QString status;
    QColor colour = fadedBy(palette().color(QPalette::WindowText), 0.7);
    // The order sets what wins: a running search hides an old error, and an error hides the count.
    // If none applies, the status is empty.
    if (m_search.showSpinner()) {
        status = QStringLiteral("Searching…");
    } else if (m_search.errorMessage()) {
        status = QString::fromStdString(*m_search.errorMessage());
        colour = QColor(Qt::red);
    } else if (!m_search.query().empty() && !m_search.results().empty()) {
        status = QString::fromStdString(countText(m_search.matchCount(), m_search.capped(), int64_t(m_search.results().size())));
    }
    setPlainText(m_status, status);
    QPalette statusColours = m_status->palette();
    statusColours.setColor(QPalette::WindowText, colour);
    m_status->setPalette(statusColours);
    // Searching again is offered only when the results are stale and neither a running search nor
    // an error has taken the status line.
    m_rerun->setVisible(m_search.resultsAreStale() && !m_search.showSpinner() && !m_search.errorMessage());

    // An empty query or an error leaves the empty list in place; "No results" is kept for a query
    // that truly found nothing.
    const bool nothing = m_search.foundNothing() && !m_search.query().empty() && m_search.results().empty() && !m_search.errorMessage();
    m_empty->setVisible(nothing);
    m_list->setVisible(!nothing);
    // The results may have grown or shrunk, so the scroll range is worked out again on each sync.
    m_list->contentChanged();
}

void SearchResultsView::focusQuery()
{
    // Selects the whole query, so that typing after a focus request replaces the old one.
    focusFieldOnNextTurn(m_query, [](QLineEdit &field) { field.selectAll(); });
}

// Returning true consumes the key, so the field does not see it. Escape works from each watched
// field, but Return only from the query; in the filter fields it goes on to the normal handling.
bool SearchResultsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            if (m_onEscape) m_onEscape();
            return true;
        }
        if (watched == m_query && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            m_search.restartSearch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The rows ----

SearchResultsList::SearchResultsList(WorkspaceSearchState &search, std::optional<std::string> rootURL,
                                     SearchResultsView::OpenMatch onOpenMatch, QWidget *parent)
    : QAbstractScrollArea(parent), m_search(search), m_root(std::move(rootURL)), m_onOpenMatch(std::move(onOpenMatch))
{
    setObjectName(QStringLiteral("searchResultsList"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clear over the sidebar's card.
    viewport()->setAutoFillBackground(false);
    // Move events now also arrive with no button held, so mouseMoveEvent has to check the button
    // itself.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(rowHeight);
}

// Flattens the results into one row per line on screen: a heading, marked by a null match,
// followed by the file's matches unless it is collapsed. Two files with two matches and one make
// five rows, or three with the first collapsed. The pointers lead into the state's results and
// hold only until these change, so callers use a list at once and never store it.
std::vector<SearchResultsList::Row> SearchResultsList::rows() const
{
    std::vector<Row> list;
    for (const SearchFileResult &file : m_search.results()) {
        list.push_back({&file, nullptr});
        if (m_collapsed.contains(file.url)) continue;
        for (const SearchMatch &match : file.matches) list.push_back({&file, &match});
    }
    return list;
}

void SearchResultsList::contentChanged()
{
    // Must be called whenever the number of rows or the viewport's height changes. The 8 extra
    // pixels leave a margin below the last row.
    const int height = int(rows().size()) * rowHeight + 8;
    // Content shorter than the viewport would give a negative maximum, so it stops at 0. A smaller
    // range also pulls the scroll position back within it.
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void SearchResultsList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    contentChanged();
}

void SearchResultsList::scrollToTop() { verticalScrollBar()->setValue(0); }

// Turns a viewport point into a row index, or -1 when it lies above the first row or below the
// last one, as in the bottom margin.
int SearchResultsList::rowAt(const QPoint &point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    const int row = y / rowHeight;
    // The test of y is needed as well as the one of row: division rounds towards zero, so a y just
    // above the content would otherwise count as row 0.
    return y >= 0 && row < int(rows().size()) ? row : -1;
}

// A click on a heading folds or unfolds its file; a click on a match selects and opens it. An
// index past the end is ignored.
void SearchResultsList::clickRow(size_t index, bool extend)
{
    const std::vector<Row> list = rows();
    if (index >= list.size()) return;
    const Row row = list[index];
    if (!row.match) {
        // erase returns 0 when the file was not collapsed, and only then is it inserted, so the
        // two calls together make a toggle.
        if (!m_collapsed.erase(row.file->url)) m_collapsed.insert(row.file->url);
        contentChanged();
        return;
    }
    const MatchKey key{row.file->url, row.match->lineNumber, row.match->lineText};
    // Copies: opening may change the results the rows point into.
    const SearchFileResult file = *row.file;
    const SearchMatch match = *row.match;
    m_cursor = key;
    // A selection stays within one file: an extending click in another file falls through and
    // starts a new selection. Extending to a match that is already selected keeps it selected but
    // opens it again.
    if (extend && m_selectedFile == file.url) {
        m_selected.insert(key);
        viewport()->update();
        if (m_onOpenMatch) m_onOpenMatch(file, match, true);
        return;
    }
    // The selection is complete before the callback runs, so if opening changes the results,
    // reanchorSelection already works on the new selection.
    m_selected = {key};
    m_selectedFile = file.url;
    viewport()->update();
    if (m_onOpenMatch) m_onOpenMatch(file, match, false);
}

void SearchResultsList::reanchorSelection()
{
    if (m_selected.empty()) return;
    std::set<MatchKey> moved;
    for (const MatchKey &key : m_selected) {
        const auto &results = m_search.results();
        const auto file = std::find_if(results.begin(), results.end(), [&](const SearchFileResult &entry) { return entry.url == key.url; });
        if (file == results.end()) {
            moved.insert(key); // not delivered yet: keeps its place
            continue;
        }
        if (const auto line = nearestMatchLine(*file, key.line, key.text)) {
            moved.insert(MatchKey{key.url, *line, key.text});
            // The keys' place moves with its line.
            if (m_cursor && key == *m_cursor) m_cursor = MatchKey{key.url, *line, key.text};
        }
    }
    if (moved != m_selected) m_selected = std::move(moved);
    viewport()->update();
}

// Finds the row the keyboard acts on: the cursor's match if it is selected and visible, otherwise
// the first selected match in the list. Matches of collapsed files have no rows, so with all
// selected ones folded away the answer is nothing.
std::optional<size_t> SearchResultsList::cursorRow(const std::vector<Row> &list) const
{
    std::optional<size_t> firstSelected;
    for (size_t index = 0; index < list.size(); ++index) {
        const Row &row = list[index];
        if (!row.match) continue;
        const MatchKey key{row.file->url, row.match->lineNumber, row.match->lineText};
        if (!m_selected.contains(key)) continue;
        if (m_cursor && key == *m_cursor) return index;
        if (!firstSelected) firstSelected = index;
    }
    return firstSelected;
}

// The index must name a match row, as row.match is used unchecked. This selects without opening,
// so the arrow keys can pass over matches and Return opens one.
void SearchResultsList::selectOnly(const std::vector<Row> &list, size_t index)
{
    const Row &row = list[index];
    const MatchKey key{row.file->url, row.match->lineNumber, row.match->lineText};
    m_selected = {key};
    m_selectedFile = row.file->url;
    m_cursor = key;
    scrollToRow(index);
    viewport()->update();
}

// Scrolls no further than needed to show the whole row. With rows of 20 pixels and a viewport of
// 100, row 7 spans 140 to 160, so from position 0 the bar moves to 60; a row already in full view
// moves nothing.
void SearchResultsList::scrollToRow(size_t index)
{
    const int top = int(index) * rowHeight, bottom = top + rowHeight;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
}

void SearchResultsList::keyPressEvent(QKeyEvent *event)
{
    // Arrow and Enter keys can carry the keypad modifier, which would otherwise make them fail the
    // test for no modifiers below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Other keys, and these five with a modifier, keep the scroll area's own handling.
    if (modifiers != Qt::NoModifier || (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Return &&
                                        key != Qt::Key_Enter && key != Qt::Key_Escape)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    if (key == Qt::Key_Escape) {
        if (onEscape) onEscape();
        return;
    }
    const std::vector<Row> list = rows();
    const std::optional<size_t> current = cursorRow(list);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!current) return;
        // Copies: opening may change the results the rows point into.
        const SearchFileResult file = *list[*current].file;
        const SearchMatch match = *list[*current].match;
        // The match is opened first, because onChosen then sends the keyboard to what the window
        // shows.
        if (m_onOpenMatch) m_onOpenMatch(file, match, false);
        if (onChosen) onChosen();
        return;
    }
    // The next match up or down, past the files' headings; none past the
    // ends, where the selection stays.
    const bool down = key == Qt::Key_Down;
    std::optional<size_t> next;
    // With no current match, Down takes the first match in the list and Up the last one.
    if (!current) {
        for (size_t index = 0; index < list.size(); ++index)
            if (list[down ? index : list.size() - 1 - index].match) {
                next = down ? index : list.size() - 1 - index;
                break;
            }
    } else {
        // The index is unsigned, so the loop tests for room before each step and cannot pass below
        // 0. With the rows heading, match, match, heading, match, Down from row 2 skips the
        // heading at 3 and stops at 4.
        for (size_t index = *current; down ? index + 1 < list.size() : index > 0;) {
            index = down ? index + 1 : index - 1;
            if (list[index].match) {
                next = index;
                break;
            }
        }
    }
    // With no match further on, the current one is scrolled back into view in case the user had
    // scrolled away from it.
    if (next) selectOnly(list, *next);
    else if (current) scrollToRow(*current);
}

void SearchResultsList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Reached by the keyboard with nothing selected: the first match is,
    // so that the list shows it holds the keys and ↓ goes on from there.
    // A click selects what it hits.
    if (m_selected.empty() && event->reason() != Qt::MouseFocusReason) {
        // Headings are passed over; if all files are collapsed, nothing is selected and paintEvent
        // puts the focus ring round the whole list.
        const std::vector<Row> list = rows();
        for (size_t index = 0; index < list.size(); ++index)
            if (list[index].match) {
                selectOnly(list, index);
                break;
            }
    }
    viewport()->update();
}

void SearchResultsList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The ring is drawn only with focus, so it has to be painted away when focus leaves.
    viewport()->update();
}

void SearchResultsList::mousePressEvent(QMouseEvent *event)
{
    // Point and row are noted for a drag that may follow. Folding a heading on this press does not
    // spoil the row, because only rows below it come or go.
    m_pressPoint = event->position().toPoint();
    m_pressRow = rowAt(m_pressPoint);
    if (event->button() != Qt::LeftButton || m_pressRow < 0) return;
    // Control and Shift do the same: each adds the one clicked match, and Shift does not select
    // the rows in between.
    const bool extend = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    clickRow(size_t(m_pressRow), extend);
}

void SearchResultsList::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressRow < 0) return;
    // Small movements of the hand during a click stay below this distance and start no drag.
    if ((event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) return;
    const std::vector<Row> list = rows();
    // The press may have opened a match and so changed the results, so the row is looked up in a
    // fresh list and its index checked.
    if (size_t(m_pressRow) >= list.size()) return;
    const Row row = list[size_t(m_pressRow)];
    // Cleared before the drag starts, so that further moves of the same press do not start a
    // second one.
    m_pressRow = -1;
    startDrag(row);
}

// Drags the file's URL, plus the match's position as JSON when the row is a match, so that a
// target which does not know the JSON still gets the file. The row is read in full before exec,
// which runs its own event loop in which the results may change.
void SearchResultsList::startDrag(const Row &row)
{
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(row.file->url))});
    if (row.match) {
        const std::string json = SearchMatchDrag::of(*row.file, *row.match).encode();
        // The type's length is passed along with its data, so the conversion does not rely on a
        // terminating zero.
        data->setData(QString::fromLatin1(SearchMatchDrag::pasteboardType.data(), qsizetype(SearchMatchDrag::pasteboardType.size())),
                      QByteArray::fromStdString(json));
    }
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt deletes the drag object when it is done, so
    // neither is deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void SearchResultsList::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = rowAt(event->pos());
    const std::vector<Row> list = rows();
    // Only headings have a menu, and only if the owner has set a callback for it.
    if (index < 0 || size_t(index) >= list.size() || list[size_t(index)].match || !showFileMenu) return;
    showFileMenu(list[size_t(index)].file->url, event->globalPos());
}

bool SearchResultsList::viewportEvent(QEvent *event)
{
    // Headings show their file's path as a tooltip, since the painted name and folder may be cut
    // short. Over a match or empty space, a tooltip left from a heading is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = rowAt(help->pos());
        const std::vector<Row> list = rows();
        if (index >= 0 && size_t(index) < list.size() && !list[size_t(index)].match) {
            const std::string &url = list[size_t(index)].file->url;
            // Inside the root the tip is the path relative to it; elsewhere it is the whole path
            // in the platform's form.
            std::string tip = m_root && url.starts_with(*m_root + "/") ? url.substr(m_root->size() + 1)
                                                                       : QDir::toNativeSeparators(QString::fromStdString(url)).toStdString();
            const std::string home = QDir::homePath().toStdString();
            // Only paths outside the root are shortened by the home folder: with "/home/u" as
            // home, "/home/u/x/a.txt" becomes "~/x/a.txt".
            if (!(m_root && url.starts_with(*m_root + "/")) && tip.starts_with(home + "/")) tip = "~" + tip.substr(home.size());
            QToolTip::showText(help->globalPos(), plainToolTip(QString::fromStdString(tip)), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SearchResultsList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette colours = palette();
    const QColor label = colours.color(QPalette::WindowText);
    const QColor secondary = fadedBy(label, 0.6);
    const std::vector<Row> list = rows();
    const int offset = verticalScrollBar()->value();
    // Only rows that touch the viewport are painted, including those cut by its edges. With no
    // rows, last is -1 and the loop does not run.
    const int first = std::max(0, offset / rowHeight);
    const int last = std::min(int(list.size()) - 1, (offset + viewport()->height()) / rowHeight);
    // The keyboard shows as a ring round the match it acts on; with no
    // match to ring, round the list.
    const std::optional<size_t> ringed = hasFocus() ? cursorRow(list) : std::nullopt;
    if (hasFocus() && !ringed) paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(4, 2, -4, -2), 6, colours.color(QPalette::Highlight));
    for (int index = first; index <= last; ++index) {
        const Row &row = list[size_t(index)];
        const QRect rect(0, index * rowHeight - offset, viewport()->width(), rowHeight);
        if (!row.match) {
            painter.fillRect(rect, SidebarStyle::sectionHeadingBackground(colours));
            QRectF content = QRectF(rect).adjusted(16, 0, -16, 0);
            FileGlyphs::paintSymbol(painter, m_collapsed.contains(row.file->url) ? "chevron.right" : "chevron.down",
                                    QPointF(content.left() + 4.5, content.center().y()), 9, FileIcon::Weight::Semibold, fadedBy(label, 0.8));
            // The file's icon as every list composes it, in its 14-wide column
            // (1 of it given back to the spacing before the name).
            FileGlyphs::paintFileIcon(painter, row.file->url, std::nullopt, QPointF(content.left() + 9 + 6 + 7, content.center().y()),
                                      std::nullopt, label.lightnessF() > 0.5);
            // Steps past the chevron (9), a gap (6), the icon (14, less 1) and another gap (6), 34
            // in all, so the name starts 50 pixels from the left edge.
            content.setLeft(content.left() + 9 + 6 + 14 - 1 + 6);
            // The count is placed first, at the right edge, and its width plus a gap of 6 is taken
            // from the space, so a long name cannot run under it.
            const QString count = QString::number(row.file->matches.size());
            painter.setFont(listFont(11));
            painter.setPen(secondary);
            const double countWidth = QFontMetricsF(painter.font()).horizontalAdvance(count);
            painter.drawText(QRectF(content.right() - countWidth, content.top(), countWidth, content.height()), Qt::AlignVCenter, count);
            content.setRight(content.right() - countWidth - 6);
            MatchedText name;
            name.text = QString::fromStdString(lastPathComponent(row.file->url));
            name.font = listFont(12, QFont::Medium);
            name.plain = fadedBy(label, 0.8);
            name.matched = name.plain;
            // The name's painted width decides where the folder may start, 5 pixels after it.
            const double nameWidth = name.paint(painter, content);
            const std::string folder = SearchResultsView::directoryText(row.file->url, m_root);
            const QRectF rest(content.left() + nameWidth + 5, content.top(), content.right() - (content.left() + nameWidth + 5), content.height());
            // The folder is drawn only if its first two characters and an ellipsis fit, such as
            // "sr…" for "src/view"; in less space it is left out.
            const QString stub = QString::fromStdString(folder).left(2) + (folder.size() > 2 ? QStringLiteral("…") : QString());
            if (!folder.empty() && QFontMetricsF(listFont(11)).horizontalAdvance(stub) <= rest.width()) {
                MatchedText directory;
                directory.text = QString::fromStdString(folder);
                directory.font = listFont(11);
                directory.plain = secondary;
                directory.matched = secondary;
                directory.paint(painter, rest);
            }
            continue;
        }
        // Compared by value, since the rows and their pointers are new on each paint.
        const bool active = m_selected.contains(MatchKey{row.file->url, row.match->lineNumber, row.match->lineText});
        if (active) {
            QColor accent = colours.color(QPalette::Highlight);
            accent.setAlphaF(0.22f);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawRoundedRect(QRectF(rect).adjusted(6, 2, -6, -2), 6, 6);
            painter.restore();
            // The ring needs no test outside this block, as cursorRow only returns rows that are
            // selected.
            if (ringed == size_t(index)) paintFocusRing(painter, QRectF(rect).adjusted(6, 2, -6, -2), 6, colours.color(QPalette::Highlight));
        }
        // The ranges must come from the preview, not from the match: the preview drops the
        // indentation and may cut the start, which shifts them.
        const MatchPreview preview = matchPreview(*row.match);
        MatchedText text;
        text.text = QString::fromStdString(preview.text);
        std::vector<int> positions;
        // Spreads each range into single positions, so 4 to 7 becomes 4, 5 and 6, which
        // runsOfPositions turns into the runs to emphasise.
        for (const ByteRange &range : preview.characterRanges)
            for (int64_t at = range.start; at < range.end; ++at) positions.push_back(int(at));
        text.runs = MatchedText::runsOfPositions(text.text, positions);
        text.font = listFont(12);
        text.plain = fadedBy(label, 0.75);
        text.matched = fadedBy(label, 0.95);
        // The left inset of 31 is 16 + 9 + 6, which lines the text up with the icon column of the
        // heading above.
        text.paint(painter, QRectF(rect).adjusted(31, 0, -16, 0));
    }
}

} // namespace tamb
