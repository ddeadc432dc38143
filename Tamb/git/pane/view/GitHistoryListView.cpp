/*
 * Shows commits in a list whose model items carry a row's kind and height, while the commits
 * themselves stay in a vector indexed by row number. New data enters through apply, which updates
 * the vector and the item rows together, then restores the selection and the top margin. Painting
 * reads the vector back: drawRow copies a kept picture of a row or has drawCommit make one, and
 * drawing the last row asks the owner for more. Clicks, keys and menu choices leave through the
 * owner's closures. Two flags, raised around selection changes made by code or by a right press,
 * keep those changes from being reported as the user's choice.
 */
#include "git/pane/view/GitHistoryListView.h"

#include "foundation/view/PlainText.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/PerfLog.h"
#include "git/avatar/AvatarStore.h"
#include "git/view/AvatarView.h"
#include "sidebar/SidebarListKeys.h"
#include "look/lists/SidebarStyle.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

constexpr double contentLeft = 18;
constexpr double contentRightInset = 17;
constexpr double chipMaxWidth = 90;
constexpr double authorMinWidth = 54;
// Set on each item so that apply can tell which rows must change kind and height. Painting goes by
// the row number instead.
constexpr int moreRole = Qt::UserRole + 1;

QFont historyFont(double pixels, QFont::Weight weight = QFont::Normal) { return appFontInPixels(pixels, weight); }

QFont hashFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized in pixels because drawCommit places the text in boxes of fixed pixel height.
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    return font;
}

// The colour of tag decorations: the system teal in the dark, the teal
// darkened by three tenths in the light.
QColor repositoryTagColor(bool dark)
{
    if (dark) return QColor(64, 200, 224);
    const QColor teal(48, 176, 199);
    // 48, 176, 199 become about 34, 123, 139.
    return QColor::fromRgbF(teal.redF() * 0.7f, teal.greenF() * 0.7f, teal.blueF() * 0.7f);
}

} // namespace

GitHistoryListView::GitHistoryListView(AvatarStore *store, QWidget *parent)
    : SidebarListView(parent), m_store(store), m_model(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("gitHistoryList"));
    setModel(m_model);
    setHandler(this);
    // Commit rows are 46 high and the last row 28, so one height for all would misplace rows.
    setUniformRowHeights(false);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The picture store can outlive a list, so the connection is kept as a member. A change
    // without a source may concern every picture and repaints the whole viewport.
    m_avatarChanges = this->store().didChange.connect([this](const std::optional<std::string> &source) {
        if (!source) {
            viewport()->update();
            return;
        }
        // Only rows showing that picture are drawn again.
        const QRect visible = viewport()->rect();
        // Walks down from the row at the viewport's top and stops at the first one below its
        // bottom, so the cost depends on the rows in sight and not on the length of the history.
        for (QModelIndex index = indexAt(visible.topLeft()); index.isValid(); index = indexBelow(index)) {
            const QRect rect = visualRect(index);
            if (rect.top() > visible.bottom()) break;
            const auto commit = commitAt(index.row());
            if (!commit) continue;
            for (const GitPerson &person : people(*commit))
                if (this->store().avatarURL(person.email) == *source) viewport()->update(rect);
        }
    });
}

// The callback queued by requestMore reads this flag before it touches the list.
GitHistoryListView::~GitHistoryListView() { *m_alive = false; }

AvatarStore &GitHistoryListView::store() const { return m_store ? *m_store : AvatarStore::shared(); }

// Returns a copy, or nothing for the "more" row and for a row out of range such as -1. Selecting,
// opening, tooltips and menus all pass through here, which is how they leave the "more" row alone.
std::optional<GitCommit> GitHistoryListView::commitAt(int row) const
{
    if (row < 0 || row >= int(m_commits.size())) return std::nullopt;
    return m_commits[size_t(row)];
}

QString GitHistoryListView::moreText() const
{
    return m_isLoading ? QStringLiteral("Loading more\u2026") : QStringLiteral("More commits\u2026");
}

// The item holds no commit, only its kind and height. The caller must hand it to the model, which
// then owns it.
QStandardItem *GitHistoryListView::makeRow(bool more) const
{
    auto *item = new QStandardItem;
    item->setEditable(false);
    item->setData(more, moreRole);
    item->setSizeHint(QSize(0, more ? moreRowHeight : commitRowHeight));
    return item;
}

// Takes one of three ways: unchanged rows touch only selection and margins, commits added in front
// are inserted as new rows, and anything else is reloaded in place. The order matters: row numbers
// mean something else once m_commits is replaced, so selections cross the change as hashes.
void GitHistoryListView::apply(Inputs inputs)
{
    // Compared before m_inbound is overwritten. With unchanged rows, an owner repeating the same
    // selection must not undo a row the user has picked since.
    const bool sameInbound = inputs.selected == m_inbound;
    m_inbound = inputs.selected;
    applyFocusRequest(inputs.focusRequest);
    // The top inset follows the rows (applyInkTop); the bottom one is set
    // here.
    const QMargins margins = listMargins();
    if (margins.bottom() != inputs.bottomInset) setListMargins(QMargins(0, margins.top(), 0, inputs.bottomInset));

    if (inputs.commits == m_commits && inputs.hasMore == m_hasMore && inputs.isLoading == m_isLoading) {
        if (!sameInbound) applyInbound();
        applyInkTop(inputs.firstRowInkTop, inputs.topInset);
        return;
    }
    // Taken while the old rows still match their numbers.
    const std::optional<GitCommit> selectedBefore = commitAt(selectedRow());
    // Rows prepended in front of the rows shown: the old list is the tail
    // of the new one, hash by hash.
    int prepended = 0;
    // With 50 commits shown and 53 given, the offset is 3, and if the last 50 hashes match the old
    // ones, 3 rows were prepended. A further page at the end, 50 growing to 100, compares the old
    // first commit with the new 51st, fails, and is handled as a reload.
    if (inputs.hasMore == m_hasMore && !m_commits.empty() && inputs.commits.size() > m_commits.size()) {
        const size_t offset = inputs.commits.size() - m_commits.size();
        const bool tail = std::equal(m_commits.begin(), m_commits.end(), inputs.commits.begin() + long(offset),
                                     [](const GitCommit &a, const GitCommit &b) { return a.hash == b.hash; });
        if (tail) prepended = int(offset);
    }
    const int oldRows = m_model->rowCount();
    m_commits = std::move(inputs.commits);
    m_hasMore = inputs.hasMore;
    m_isLoading = inputs.isLoading;
    // The rows are new, so the "more" row may ask again when it is next drawn.
    m_morePending = false;
    m_lastPrepended = prepended;
    // The "more" row counts as one model row after the last commit.
    const int rows = int(m_commits.size()) + (m_hasMore ? 1 : 0);
    QScrollBar *bar = verticalScrollBar();
    m_applyingSelection = true;
    if (prepended == 0) {
        // Reloaded in place: the rows keep their scroll position.
        const int scroll = bar->value();
        ++m_reloads;
        if (oldRows > rows) m_model->removeRows(rows, oldRows - rows);
        // Added as commit rows; the loop below corrects the one that has to be the "more" row.
        for (int row = m_model->rowCount(); row < rows; ++row) m_model->appendRow(makeRow(false));
        for (int row = 0; row < rows; ++row) {
            QStandardItem *item = m_model->item(row);
            const bool more = isMoreRow(row);
            // Only rows that changed kind are touched. When 50 commits grow to 100 with more to
            // come, row 50 turns from "more" into a commit and row 100 becomes the "more" row.
            if (item->data(moreRole).toBool() != more) {
                item->setData(more, moreRole);
                item->setSizeHint(QSize(0, more ? moreRowHeight : commitRowHeight));
            }
        }
        bar->setValue(std::min(scroll, bar->maximum()));
    } else {
        // Rows above the top of a scrolled list push it down by their
        // height, so the rows in sight stay where they were.
        const bool atTop = bar->value() <= 1;
        const int scroll = bar->value();
        for (int row = 0; row < prepended; ++row) m_model->insertRow(row, makeRow(false));
        // Laid out at once so that the scroll bar's range includes the new rows. Otherwise the
        // value set next could be cut off at the old maximum.
        doItemsLayout();
        if (!atTop) {
            // A list scrolled to 200 that gains 3 commits goes to 200 + 3 * 46 = 338.
            bar->setValue(scroll + prepended * commitRowHeight);
        } else {
            // At the top the new rows slide down into place.
            if (!m_slide) {
                // Made once and reused. A second arrival during a slide stops it and starts again
                // from the new distance.
                m_slide = new QVariantAnimation(this);
                m_slide->setDuration(250);
                m_slide->setEasingCurve(QEasingCurve::OutCubic);
                connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                    m_slideOffset = value.toDouble();
                    viewport()->update();
                });
            }
            m_slide->stop();
            m_slide->setStartValue(-double(prepended * commitRowHeight));
            m_slide->setEndValue(0.0);
            // Three new commits start 138 above their places. While the offset is not 0, drawRow
            // paints rows directly and keeps no pictures; the end value of 0 brings the kept
            // pictures back.
            m_slideOffset = -double(prepended * commitRowHeight);
            m_slide->start();
        }
    }
    clearSelection();
    // Lowered before the calls below, since applySelection raises and lowers the same flag itself.
    m_applyingSelection = false;
    viewport()->update();
    m_drawnUnlogged = perfLogEnabled();
    // Putting the old row back first matters when it is also the inbound one: applyInbound then
    // finds it selected and returns before its own scrollTo, so the list is not moved. If the
    // inbound hash is another commit it replaces this row, and if it is empty or not listed the
    // selection is cleared.
    if (selectedBefore) applySelection(selectedBefore->hash, false);
    applyInbound();
    // Comes after the rows are in place, because the ink position counts only when there is a
    // first row.
    applyInkTop(inputs.firstRowInkTop, inputs.topInset);
}

// With an ascent of 12 and capitals 9 high, the ink starts 3 + 6 = 9 into the row, so text wanted
// at 40 needs an inset of 31. A position too close to the top gives 0, never a negative inset.
double GitHistoryListView::insetForInkTop(double inkTop, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // The first row starts at 0; its summary's ink starts 6 below the top
    // plus the room above the capitals.
    return std::max(0.0, inkTop - 0 - (metrics.ascent() - metrics.capHeight() + 6));
}

void GitHistoryListView::applySelected(const std::optional<std::string> &selected)
{
    // Giving the same hash again does nothing, even if the user has moved the selection meanwhile.
    if (selected == m_inbound) return;
    m_inbound = selected;
    applyInbound();
}

void GitHistoryListView::applyInkTop(const std::optional<double> &inkTop, int topInset)
{
    double wanted = topInset;
    // An empty list has no text to line up and keeps the plain top inset.
    if (inkTop && m_model->rowCount() > 0) wanted = insetForInkTop(*inkTop, QGuiApplication::font());
    const QMargins margins = listMargins();
    // Margins are whole numbers while the wanted inset may not be: 31.4 is stored as 31, and the
    // difference of 0.4 must not set the margins again on each apply.
    if (std::abs(margins.top() - wanted) <= 0.5) return;
    const bool atTop = verticalScrollBar()->value() <= 1;
    setListMargins(QMargins(margins.left(), int(std::lround(wanted)), margins.right(), margins.bottom()));
    // A list resting at its top stays there when the margin changes.
    if (atTop) verticalScrollBar()->setValue(0);
}

// Selects by hash without telling the owner. An empty hash, one not in the list and one already
// selected change nothing, and in those cases there is no scrolling either.
void GitHistoryListView::applySelection(const std::optional<std::string> &hash, bool scroll)
{
    if (!hash) return;
    const auto found = std::find_if(m_commits.begin(), m_commits.end(), [&](const GitCommit &c) { return c.hash == *hash; });
    if (found == m_commits.end()) return;
    const int row = int(found - m_commits.begin());
    if (selectedRow() == row) return;
    m_applyingSelection = true;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (scroll) scrollTo(index);
    m_applyingSelection = false;
}

// Makes the selection match m_inbound, clearing it when the hash is empty or not listed. The hash
// is kept all the same, so a later page that contains the commit selects it.
void GitHistoryListView::applyInbound()
{
    const bool found = m_inbound && std::any_of(m_commits.begin(), m_commits.end(),
                                                [&](const GitCommit &c) { return c.hash == *m_inbound; });
    if (found) {
        applySelection(m_inbound, true);
    } else if (selectedRow() >= 0) {
        m_applyingSelection = true;
        clearSelection();
        m_applyingSelection = false;
    }
}

void GitHistoryListView::mousePressEvent(QMouseEvent *event)
{
    // Raised only while the base class handles the press, so that a selection made there by the
    // right button does not open the commit.
    m_rightPress = event->button() == Qt::RightButton;
    SidebarListView::mousePressEvent(event);
    m_rightPress = false;
}

void GitHistoryListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    SidebarListView::selectionChanged(selected, deselected);
    viewport()->update();
    // The repaint above is needed for every change, but only the user's own selections go on to
    // the owner.
    if (m_applyingSelection || m_rightPress) return;
    const std::optional<GitCommit> commit = commitAt(selectedRow());
    if (!commit) return;
    if (onSelect) {
        onSelect(*commit);
    } else if (onOpen) {
        // A selection change carries no mouse or key event, so the modifiers are asked for here.
        const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
        onOpen(*commit, held & (Qt::ControlModifier | Qt::AltModifier));
    }
}

// The caller shows the menu, which deletes itself when it closes. Its actions hold copies of the
// commit or its texts, because apply may replace the rows while the menu is open.
QMenu *GitHistoryListView::menuForRow(int row)
{
    const std::optional<GitCommit> commit = commitAt(row);
    if (!commit) return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (onBranchFrom)
        menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, [this, commit = *commit] {
            // Tested again because the owner may have cleared the closure since the menu was
            // built.
            if (onBranchFrom) onBranchFrom(commit);
        });
    if (onTagAt)
        menu->addAction(QStringLiteral("New Tag Here\u2026"), this, [this, commit = *commit] {
            if (onTagAt) onTagAt(commit);
        });
    if (onBranchFrom || onTagAt) menu->addSeparator();
    const auto copy = [](std::string text) {
        return [text = std::move(text)] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); };
    };
    menu->addAction(QStringLiteral("Copy Commit Hash"), this, copy(commit->hash));
    menu->addAction(QStringLiteral("Copy Short Hash"), this, copy(commit->shortHash));
    menu->addAction(QStringLiteral("Copy Summary"), this, copy(commit->summary));
    return menu;
}

void GitHistoryListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !commitAt(index.row())) return;
    // The row under the pointer is selected, without opening it.
    m_rightPress = true;
    // Selected before the menu opens, so the highlighted row is the one the menu acts on.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_rightPress = false;
    if (QMenu *menu = menuForRow(index.row())) menu->popup(event->globalPos());
}

bool GitHistoryListView::canSelect(int row) { return commitAt(row).has_value(); }

QString GitHistoryListView::toolTipAt(const QPoint &viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    const std::optional<GitCommit> commit = index.isValid() ? commitAt(index.row()) : std::nullopt;
    return commit ? plainToolTip(QString::fromStdString(commit->summary)) : QString();
}

bool GitHistoryListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // Over the "more" row or empty space, a tip left from another row is taken away.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    if (event->type() != QEvent::Paint || !m_drawnUnlogged) return SidebarListView::viewportEvent(event);
    // The developer log says when rows given to the list were first drawn
    // (the benchmarks' clock for a search's final screen).
    const bool handled = SidebarListView::viewportEvent(event);
    // Cleared after the base class has painted, so each apply is logged once, at its first paint.
    m_drawnUnlogged = false;
    perfLog([&] {
        return "[history] drawn " + std::to_string(m_commits.size()) + " rows, loading " + (m_isLoading ? "1" : "0") + " @" +
               PerfLog::fixed(PerfLog::now(), 4);
    });
    return handled;
}

// The selection band and the text on it are coloured by focus.
void GitHistoryListView::focusDidChange() { viewport()->update(); }

void GitHistoryListView::stepIn(int row)
{
    const std::optional<GitCommit> commit = commitAt(row);
    if (!commit) return;
    // With a detail to step into, the step goes there; otherwise the same key opens the commit, as
    // if no modifier were held.
    if (onStepIn) onStepIn();
    else if (onOpen) onOpen(*commit, false);
}

void GitHistoryListView::stepOut(int)
{
    if (onBack) onBack();
}

void GitHistoryListView::activate(int row)
{
    const std::optional<GitCommit> commit = commitAt(row);
    // Return opens the commit even where → steps into a detail beside.
    if (commit && onOpen) onOpen(*commit, false);
}

void GitHistoryListView::escape()
{
    if (onEscape) onEscape();
}

// "HEAD -> main" gives "main", "tag: v1.2" gives "v1.2" marked as a tag, and any other ref is
// shown whole.
std::pair<std::string, bool> GitHistoryListView::chipText(const std::string &ref)
{
    if (const size_t arrow = ref.find(" -> "); arrow != std::string::npos) return {ref.substr(arrow + 4), false};
    if (ref.starts_with("tag: ")) return {ref.substr(5), true};
    return {ref, false};
}

// The author always comes first, so the result is never empty; drawCommit relies on that when it
// subtracts one from the size.
std::vector<GitPerson> GitHistoryListView::people(const GitCommit &commit)
{
    std::vector<GitPerson> out{{commit.author, commit.authorEmail}};
    for (const GitPerson &person : commit.coAuthors) {
        if (out.size() == 3) break;
        out.push_back(person);
    }
    return out;
}

// The authors get their full width first, or at least 54, and chips share what is left. With the
// line from 60 to 300 and authors 70 wide, the room is 240 - 70 - 6 = 164. Refs measuring 40, 100
// and 30 make chips of 50, 90 (capped) and 40, and an ellipsis of 10 makes 20. The first needs 50
// + 4 + 24 = 78 and fits; the second would bring 54 + 118 = 172 and does not. The result is the
// overflow chip, then the first ref.
std::vector<GitHistoryListView::Chip> GitHistoryListView::chips(const std::vector<std::string> &refs, double authorStart,
                                                                double lineEnd, double authorWidth,
                                                                const std::function<double(const std::string &)> &measure)
{
    // The 10 is the padding of 5 on each side that drawCommit leaves around the text.
    const auto widthOf = [&](const std::string &text) { return std::min(std::ceil(measure(text)) + 10, chipMaxWidth); };
    const double overflowWidth = widthOf("\u2026");
    const double room = std::max(0.0, lineEnd - authorStart - std::max(std::ceil(authorWidth), authorMinWidth) - 6);
    std::vector<Chip> taken;
    double used = 0;
    for (size_t i = 0; i < std::min<size_t>(3, refs.size()); ++i) {
        const auto [text, isTag] = chipText(refs[i]);
        const double width = widthOf(text);
        const bool moreFollow = i + 1 < refs.size();
        // While refs remain, a chip must also leave room for the overflow chip; the last ref need
        // not.
        const double need = width + 4 + (moreFollow ? overflowWidth + 4 : 0);
        if (used + need > room) break;
        taken.push_back({text, isTag, false, width});
        used += width + 4;
    }
    std::vector<Chip> out;
    // A looser test than the one above: the overflow chip may take width from long author names as
    // long as 54 remains for them.
    if (taken.size() < refs.size() && lineEnd - authorStart - used - (overflowWidth + 4) >= authorMinWidth)
        out.push_back({"\u2026", false, true, overflowWidth});
    out.insert(out.end(), taken.begin(), taken.end());
    return out;
}

// Called while painting, so the owner is asked on the next turn of the event loop, when it may
// change the rows freely. The pending flag joins repeated paints into one request.
void GitHistoryListView::requestMore() const
{
    if (m_isLoading || m_morePending) return;
    m_morePending = true;
    std::weak_ptr<bool> alive = m_alive;
    auto *self = const_cast<GitHistoryListView *>(this);
    QTimer::singleShot(0, self, [self, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // A page may have started, or the last one arrived, since the request was queued.
        if (self->m_isLoading || !self->m_hasMore) {
            self->m_morePending = false;
            return;
        }
        if (self->onLoadMore) self->onLoadMore();
        // From here on it is the loading state given through apply that holds back another
        // request.
        self->m_morePending = false;
    });
}

void GitHistoryListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    // Spans the viewport whatever the option's left and width are, moved by the slide.
    const QRectF rect(0, option.rect.top() + m_slideOffset, viewport()->width(), option.rect.height());
    if (isMoreRow(row)) {
        drawMore(*painter, rect);
        // Showing the last row asks the owner for the next page.
        requestMore();
        return;
    }
    if (row < 0 || row >= int(m_commits.size())) return;
    const GitCommit &commit = m_commits[size_t(row)];
    const bool selected = row == selectedRow();
    const bool focused = selected && hasFocus() && isActiveWindow();
    const QPaintEngine *engine = painter->paintEngine();
    const bool toPixels = engine && (engine->type() == QPaintEngine::Raster || engine->type() == QPaintEngine::OpenGL2);
    if (m_slideOffset != 0 || !toPixels) {
        // Rows sliding in sit between pixels, and a row drawn into a
        // picture or a print keeps its text as text: drawn as they are.
        drawCommit(*painter, rect, commit, selected, focused);
        return;
    }
    const Date now = this->now ? this->now() : Date::fromReference(Clock::system().secondsSinceReferenceDate());
    // Collects what the picture depends on besides the commit, to be compared with the kept rows
    // and, if none matches, to become the new entry.
    DrawnRow wanted;
    wanted.date = QString::fromStdString(GitCommit::relativeDate(commit.date, now));
    wanted.width = rect.width();
    wanted.scale = painter->device() ? painter->device()->devicePixelRatioF() : devicePixelRatioF();
    wanted.selected = selected;
    wanted.focused = focused;
    wanted.colours = palette().cacheKey();
    wanted.avatars = avatarImages(commit);
    // The cheap hash test comes first and the full comparison last. The latter is still needed,
    // since a commit keeps its hash when a tag or branch is added to it. One commit may have
    // several pictures, such as selected and not selected.
    auto drawn = std::find_if(m_drawnRows.begin(), m_drawnRows.end(),
                              [&](const DrawnRow &kept) { return kept.commit.hash == commit.hash && kept.shows(wanted) && kept.commit == commit; });
    if (drawn == m_drawnRows.end()) {
        // Enough for every row of a tall list, then the oldest go.
        const size_t kept = size_t(std::max(64, 3 * viewport()->height() / commitRowHeight));
        if (m_drawnRows.size() >= kept) m_drawnRows.erase(m_drawnRows.begin(), m_drawnRows.begin() + std::ptrdiff_t(m_drawnRows.size() - kept + 1));
        wanted.commit = commit;
        // Sized in device pixels: a row of 600 by 46 at a scale of 2 takes 1200 by 92.
        wanted.picture = QPixmap((QSizeF(rect.width(), rect.height()) * wanted.scale).toSize());
        wanted.picture.setDevicePixelRatio(wanted.scale);
        wanted.picture.fill(Qt::transparent);
        {
            // The inner block ends this painter before the picture is moved into the list and
            // drawn.
            QPainter picture(&wanted.picture);
            drawCommit(picture, QRectF(0, 0, rect.width(), rect.height()), commit, selected, focused);
        }
        m_drawnRows.push_back(std::move(wanted));
        // Looked up again because push_back may have moved the entries.
        drawn = m_drawnRows.end() - 1;
    }
    painter->drawPixmap(rect.topLeft(), drawn->picture);
}

// Leaves out the commit, which drawRow compares itself.
bool GitHistoryListView::DrawnRow::shows(const DrawnRow &other) const
{
    return date == other.date && width == other.width && scale == other.scale && selected == other.selected &&
           focused == other.focused && colours == other.colours && avatars == other.avatars;
}

// The pointers serve drawRow as part of the comparison. A picture that arrives turns a null into a
// pointer, and switching avatars off turns the entries into an empty list, so either way the row
// is drawn anew.
std::vector<const QImage *> GitHistoryListView::avatarImages(const GitCommit &commit) const
{
    std::vector<const QImage *> images;
    AvatarStore &avatars = store();
    if (!avatars.enabled()) return images;
    for (const GitPerson &person : people(commit)) {
        const std::optional<std::string> url = avatars.avatarURL(person.email);
        images.push_back(url ? avatars.image(*url) : nullptr);
    }
    return images;
}

void GitHistoryListView::drawMore(QPainter &painter, const QRectF &row) const
{
    painter.save();
    painter.setFont(historyFont(11));
    painter.setPen(SidebarStyle::tertiaryLabel(palette()));
    const QRectF label(row.left() + 18, row.center().y() - 7, std::max(0.0, row.width() - 18 - 16), 14);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, moreText());
    painter.restore();
}

// Lays out both lines from the right: the date and the short hash take their full width, and the
// summary, chips and authors are fitted into the rest. It serves both the kept pictures and direct
// painting, so positions are relative to the given row.
void GitHistoryListView::drawCommit(QPainter &painter, const QRectF &row, const GitCommit &commit, bool selected,
                                    bool focused) const
{
    const double x0 = row.left() + contentLeft;
    const double right = row.right() - contentRightInset;
    // The insets take 35, so a row 75 wide or less stays blank.
    if (right - x0 <= 40) return;
    const QPalette &colours = palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // White text is used only on the accent fill; a selected row without focus keeps the normal
    // colours.
    const bool strong = selected && focused;
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(focused ? SidebarStyle::accentFill(colours) : SidebarStyle::unfocusedBand(colours));
        painter.drawRoundedRect(row.adjusted(SidebarSelectionBand::sideInset, 0, -SidebarSelectionBand::sideInset, 0),
                                SidebarSelectionBand::corner, SidebarSelectionBand::corner);
    }
    const double top = row.top();
    const QColor secondary = strong ? withAlpha(Qt::white, 0.85) : SidebarStyle::secondaryLabel(colours);
    const QColor label = strong ? QColor(Qt::white) : SidebarStyle::label(colours);

    // Date, right-aligned.
    const QFont small = historyFont(12);
    const QFontMetricsF smallMetrics(small);
    const Date now = this->now ? this->now() : Date::fromReference(Clock::system().secondsSinceReferenceDate());
    const QString date = QString::fromStdString(GitCommit::relativeDate(commit.date, now));
    const double dateWidth = std::ceil(smallMetrics.horizontalAdvance(date));
    painter.setFont(small);
    painter.setPen(secondary);
    painter.drawText(QRectF(right - dateWidth, top + 8, dateWidth, 14), Qt::AlignRight | Qt::AlignVCenter, date);

    // Summary.
    const QFont body = historyFont(13);
    const QFontMetricsF bodyMetrics(body);
    // In a row 600 wide the content runs from 18 to 583, so a date 60 wide leaves 583 - 18 - 60 -
    // 8 = 497 for the summary.
    const double summaryWidth = std::max(0.0, right - x0 - dateWidth - 8);
    const QString summary =
        commit.summary.empty() ? QStringLiteral("(no message)") : visibleBidiControls(QString::fromStdString(commit.summary));
    painter.setFont(body);
    painter.setPen(label);
    painter.drawText(QRectF(x0, top + 6, summaryWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     bodyMetrics.elidedText(summary, Qt::ElideRight, summaryWidth));

    // Short hash, right-aligned on the second line.
    const QFont mono = hashFont();
    const QString hash = QString::fromStdString(commit.shortHash);
    const double hashWidth = std::ceil(QFontMetricsF(mono).horizontalAdvance(hash));
    painter.setFont(mono);
    painter.setPen(strong ? withAlpha(Qt::white, 0.8) : withAlpha(SidebarStyle::label(colours), 0.45));
    painter.drawText(QRectF(right - hashWidth, top + 26, hashWidth, 14), Qt::AlignRight | Qt::AlignVCenter, hash);
    const double lineEnd = right - hashWidth - 8;

    // Avatars, each after the first behind its left neighbour with a ring
    // of 1.5 left free around it.
    double authorStart = x0;
    AvatarStore &avatars = store();
    if (avatars.enabled()) {
        const std::vector<GitPerson> shown = people(commit);
        // Worked out from the middle of the capitals in the author line, which starts 25 below the
        // row's top, and rounded to a whole unit.
        const double y = top + std::round(25 + smallMetrics.ascent() - smallMetrics.capHeight() / 2 - 9);
        for (size_t i = 0; i < shown.size(); ++i) {
            // Asked for here, so pictures are requested only for commits that get drawn. The
            // store's change signal later repaints the row.
            avatars.request(shown[i].email);
            const QRectF circle(x0 + double(i) * 11, y, AvatarView::side, AvatarView::side);
            painter.save();
            if (i > 0) {
                QPainterPath keep;
                keep.addRect(circle);
                QPainterPath ring;
                ring.addEllipse(circle.translated(-11, 0).adjusted(-1.5, -1.5, 1.5, 1.5));
                // Cuts the left neighbour's circle, grown by 1.5, out of this one, so the gap
                // shows whatever is behind the row, the selection band included.
                painter.setClipPath(keep.subtracted(ring));
            }
            const std::optional<std::string> url = avatars.avatarURL(shown[i].email);
            const QImage *image = url ? avatars.image(*url) : nullptr;
            AvatarView::draw(painter, image, shown[i].name, shown[i].email, circle);
            painter.restore();
        }
        authorStart = x0 + double(shown.size() - 1) * 11 + AvatarView::side + 4;
    }

    // Ref chips from the line's end leftwards, then the authors up to them.
    // Names and refs come from the repository: a control in one would
    // reorder the row after it.
    const QString authors = visibleBidiControls(QString::fromStdString(commit.authorsText()));
    const QFont chipFont = historyFont(11);
    const QFontMetricsF chipMetrics(chipFont);
    const std::vector<Chip> shownChips =
        chips(commit.refs, authorStart, lineEnd, smallMetrics.horizontalAdvance(authors),
              [&](const std::string &text) { return chipMetrics.horizontalAdvance(visibleBidiControls(QString::fromStdString(text))); });
    double chipsStart = lineEnd;
    const bool dark = SidebarStyle::isDark(colours);
    painter.setFont(chipFont);
    for (const Chip &chip : shownChips) {
        // The first chip ends at the line's end and each next one sits 4 further left. From 500,
        // chips of 20 and 50 start at 480 and 426, and the authors may run up to 422.
        chipsStart -= chip.width;
        const QColor tint = strong ? QColor(Qt::white) : chip.isTag ? repositoryTagColor(dark) : SidebarStyle::accent(colours);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(tint, strong ? 0.22 : 0.14));
        painter.drawRoundedRect(QRectF(chipsStart, top + 23, chip.width, 18), 5, 5);
        painter.setPen(tint);
        painter.drawText(QRectF(chipsStart + 5, top + 25, chip.width - 10, 14), Qt::AlignLeft | Qt::AlignVCenter,
                         chipMetrics.elidedText(visibleBidiControls(QString::fromStdString(chip.text)), Qt::ElideRight, chip.width - 10));
        chipsStart -= 4;
    }
    const double authorWidth = std::max(0.0, (shownChips.empty() ? lineEnd : chipsStart) - authorStart);
    painter.setFont(small);
    painter.setPen(secondary);
    painter.drawText(QRectF(authorStart, top + 25, authorWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     smallMetrics.elidedText(authors, Qt::ElideRight, authorWidth));
    painter.restore();
}

} // namespace tamb
