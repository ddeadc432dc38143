#include "run/view/RunTasksListView.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QFontDatabase>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/DragToken.h"
#include "foundation/view/SpokeSpinner.h"
#include "run/view/RunOutputPopover.h"
#include "run/view/RunTaskEditor.h"
#include "sidebar/SidebarItemDrag.h"
#include "sidebar/SidebarRowGlide.h"
#include "sidebar/view/SidebarStyle.h"
#include "workspace-tools/view/FileGlyphs.h"

namespace tamb {

std::optional<Uuid> RunTasksListView::openOutputTaskID;

namespace {

constexpr const char *tokenMimeType = "application/x-tamb-drag-token";
const QColor systemRed(0xff, 0x3b, 0x30);
const QColor systemGreen(0x34, 0xc7, 0x59);

// The heading's cell: its title lines up with the task rows' symbols.
QRectF headingCell(const QRectF &row)
{
    return row.adjusted(SidebarSelectionBand::sideInset + 8, 0, -SidebarSelectionBand::sideInset, 0);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return color;
}

// Paints every row through the list, which knows the rows.
class RunRowDelegate final : public QStyledItemDelegate {
public:
    explicit RunRowDelegate(RunTasksListView *list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_list->paintRow(*painter, QRectF(0, option.rect.top(), m_list->viewport()->width(), option.rect.height()), index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(0, index.row() == 0 ? RunTasksListView::headingHeight : RunTasksListView::rowHeight);
    }

private:
    RunTasksListView *m_list;
};

} // namespace

RunTasksListView::RunTasksListView(std::shared_ptr<AppModel> model, QWidget *parent)
    : SidebarListView(parent), m_model(std::move(model)), m_items(new QStandardItemModel(this)), m_timer(new QTimer(this)),
      m_output(std::make_unique<RunOutputPopoverPresenter>())
{
    setObjectName(QStringLiteral("runTasksList"));
    setModel(m_items);
    setItemDelegate(new RunRowDelegate(this));
    setHandler(this);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    m_heading.columns = SidebarSectionHeaderCell::Columns::Tasks;
    m_heading.configure("Tasks", false, false,
                        SidebarSectionHeaderCell::Accessory{SidebarSectionHeaderCell::Accessory::Kind::Add, "Add Task",
                                                            [this] { showAddPopover(); }, {}});
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_output->onDismiss = [] { openOutputTaskID.reset(); };
}

RunTasksListView::~RunTasksListView()
{
    *m_alive = false;
    closeOutput();
    if (m_editor) m_editor->deleteLater();
}

double RunTasksListView::now() const
{
    return m_now ? m_now() : Clock::system().secondsSinceReferenceDate();
}

void RunTasksListView::setTopInset(int inset)
{
    m_topInset = inset;
    setListMargins(QMargins(0, inset, 0, 0));
}

const RunRowData *RunTasksListView::taskAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].kind != RunPaneRow::Kind::Task) return nullptr;
    return &*m_rows[size_t(row)].data;
}

int RunTasksListView::rowOfTask(const Uuid &id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].data && m_rows[i].data->task.id == id) return int(i);
    return -1;
}

void RunTasksListView::applyRows(std::vector<RunPaneRow> rows)
{
    if (rows == m_rows) return;
    std::optional<std::string> keep = m_pendingSelectionID;
    m_pendingSelectionID.reset();
    const int selected = selectedRow();
    if (!keep && selected >= 0 && selected < int(m_rows.size())) keep = m_rows[size_t(selected)].id();
    const bool sameShape = rows.size() == m_rows.size() &&
                           std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const RunPaneRow &a, const RunPaneRow &b) {
                               return a.id() == b.id();
                           });
    m_rows = std::move(rows);
    if (!sameShape) {
        ++m_reloads;
        m_items->clear();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            auto *item = new QStandardItem;
            item->setEditable(false);
            item->setDropEnabled(false);
            item->setSizeHint(QSize(0, i == 0 ? headingHeight : rowHeight));
            m_items->appendRow(item);
        }
        if (keep) {
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (m_rows[i].id() == *keep && m_rows[i].isSelectable()) {
                    setCurrentIndex(m_items->index(int(i), 0));
                    break;
                }
        }
    }
    // Forget the fades of tasks that went away.
    std::erase_if(m_fades, [&](const auto &entry) { return rowOfTask(entry.first) < 0; });
    if (openOutputTaskID && rowOfTask(*openOutputTaskID) < 0) closeOutput();
    updateTimer();
    viewport()->update();
}

void RunTasksListView::applyReveal(const std::optional<AppModel::RunTaskReveal> &reveal)
{
    if (!reveal || reveal->seq == m_lastRevealSeq) return;
    m_lastRevealSeq = reveal->seq;
    // On the next turn, so that a reload of the same update comes first.
    QTimer::singleShot(0, this, [this, id = reveal->id] {
        const int row = rowOfTask(id);
        if (row < 0) return;
        setCurrentIndex(m_items->index(row, 0));
        scrollTo(m_items->index(row, 0));
    });
}

QRect RunTasksListView::rowRect(int row) const
{
    return visualRect(m_items->index(row, 0));
}

QRectF RunTasksListView::infoButtonRect(int row) const
{
    const QRect rect = rowRect(row);
    const double right = viewport()->width() - SidebarSelectionBand::sideInset - 4 + 2 - 2;
    return QRectF(right - 17, rect.center().y() + 0.5 - 8.5, 17, 17);
}

std::optional<QRectF> RunTasksListView::addButtonRect() const
{
    const QRect rect = rowRect(0);
    if (!rect.isValid()) return std::nullopt;
    const QRectF cell = headingCell(QRectF(0, rect.top(), viewport()->width(), rect.height()));
    return m_heading.accessoryRect(cell, cell.right());
}

std::optional<RunTasksListView::TaskLook> RunTasksListView::taskLook(int row) const
{
    const RunRowData *data = taskAt(row);
    if (!data) return std::nullopt;
    TaskLook look;
    const double t = now();
    look.spinner = data->isRunning;
    look.symbol = data->hasStarted() ? "bolt.fill" : data->task.showInTerminal ? "apple.terminal.fill" : "bolt.fill";
    if (data->start) {
        const double until = data->end ? data->end->sinceReferenceDate : t;
        look.elapsed = runElapsedText(until - data->start->sinceReferenceDate);
    }
    look.verdict = data->verdict();
    look.infoShown = data->showsInfo();
    const bool succeeded = look.verdict == RunVerdict::Succeeded;
    if (!data->end) {
        m_fades.erase(data->task.id);
        return look;
    }
    auto fade = m_fades.find(data->task.id);
    if (fade == m_fades.end() || fade->second.end != *data->end) {
        // The first look at this run's end starts its fade, if any is left.
        const std::optional<RunFadeSchedule> schedule = runFadeSchedule(t - data->end->sinceReferenceDate);
        if (!schedule) {
            if (fade != m_fades.end()) m_fades.erase(fade);
            return look;
        }
        fade = m_fades.insert_or_assign(data->task.id, Fade{*data->end, t, *schedule}).first;
    }
    const Fade &running = fade->second;
    const double since = t - running.seenAt;
    if (succeeded && running.schedule.glyphFadeIn > 0) look.glyphAlpha = std::clamp(since / running.schedule.glyphFadeIn, 0.0, 1.0);
    const double out = since - running.schedule.delay;
    const double progress = out < 0 ? 0 : running.schedule.fadeOut > 0 ? std::min(out / running.schedule.fadeOut, 1.0) : 1.0;
    look.elapsedAlpha = 1 - progress;
    if (succeeded) {
        look.infoAlpha = 1 - progress;
        if (progress >= 1) look.infoShown = false;
    }
    return look;
}

bool RunTasksListView::animating() const
{
    return m_timer->isActive();
}

void RunTasksListView::updateTimer()
{
    bool needed = false;
    const double t = now();
    for (size_t row = 0; row < m_rows.size() && !needed; ++row) {
        const RunRowData *data = taskAt(int(row));
        if (!data) continue;
        if (data->isRunning) needed = true;
        else if (data->end) {
            auto fade = m_fades.find(data->task.id);
            if (fade == m_fades.end()) needed = bool(runFadeSchedule(t - data->end->sinceReferenceDate));
            else needed = t - fade->second.seenAt < fade->second.schedule.delay + fade->second.schedule.fadeOut + 0.05;
        }
    }
    if (needed && isVisible() && !m_timer->isActive()) m_timer->start();
    if (!needed && m_timer->isActive()) m_timer->stop();
}

void RunTasksListView::tick()
{
    viewport()->update();
    updateTimer();
}

void RunTasksListView::paintRow(QPainter &painter, const QRectF &rect, int row) const
{
    const QPalette &colours = palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (row == 0) {
        SidebarSectionHeaderCell heading = m_heading;
        heading.accessoryHovered = m_headingHovered;
        const QRectF cell = headingCell(rect);
        heading.paint(painter, cell, cell.right(), colours);
        painter.restore();
        return;
    }
    const RunRowData *data = taskAt(row);
    const std::optional<TaskLook> look = taskLook(row);
    if (!data || !look) {
        painter.restore();
        return;
    }
    const bool selected = row == selectedRow();
    const bool emphasized = selected && hasFocus() && isActiveWindow();
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(emphasized ? SidebarStyle::accentFill(colours) : SidebarStyle::unfocusedBand(colours));
        painter.drawRoundedRect(rect.adjusted(SidebarSelectionBand::sideInset, 0, -SidebarSelectionBand::sideInset, 0),
                                SidebarSelectionBand::corner, SidebarSelectionBand::corner);
    }
    const double left = rect.left() + SidebarSelectionBand::sideInset + 8;
    const double midY = rect.center().y();
    const QColor rowColour = data->failed ? (emphasized ? QColor::fromRgbF(1.0f, 0.78f, 0.75f) : systemRed)
                                          : (emphasized ? QColor(Qt::white) : SidebarStyle::label(colours));
    // The symbol, or the spinner while the task runs.
    const QPointF iconCentre(left + 4, midY);
    if (look->spinner) {
        const double size = 13;
        const QColor ink = emphasized || SidebarStyle::isDark(colours) ? QColor(Qt::white) : QColor(Qt::black);
        painter.save();
        painter.translate(iconCentre);
        painter.rotate(SpokeSpinner::rotationAt(now()) * 180.0 / M_PI);
        painter.translate(-size / 2, -size / 2);
        painter.setPen(Qt::NoPen);
        for (const SpokeSpinner::Spoke &spoke : SpokeSpinner::spokes(size)) {
            painter.save();
            painter.translate(spoke.centre);
            painter.rotate(spoke.angle * 180.0 / M_PI);
            painter.setBrush(withAlpha(ink, std::min(1.0, spoke.opacity * 2.2)));
            painter.drawRoundedRect(spoke.bounds, spoke.radius, spoke.radius);
            painter.restore();
        }
        painter.restore();
    } else {
        const double points = look->symbol == "apple.terminal.fill" ? 12 : 13;
        FileGlyphs::paintSymbol(painter, look->symbol, iconCentre, points, FileIcon::Weight::Regular, rowColour);
    }
    // The output button and the elapsed time, from the right.
    const QRectF info = infoButtonRect(row);
    double nameRight = info.left() - 4;
    if (!look->elapsed.empty()) {
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPointSizeF(11);
        digits.setWeight(QFont::Medium);
        painter.setFont(digits);
        const QString text = QString::fromStdString(look->elapsed);
        const double width = QFontMetricsF(digits).horizontalAdvance(text);
        const QRectF box(info.left() - 3 - width, rect.top(), width, rect.height());
        painter.setPen(withAlpha(emphasized ? withAlpha(Qt::white, 0.85) : SidebarStyle::secondaryLabel(colours), look->elapsedAlpha));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        nameRight = box.left() - 4;
    }
    if (look->infoShown) {
        const bool hovering = m_hoveredInfo == data->task.id;
        QColor tint;
        if (emphasized) tint = Qt::white;
        else if (look->verdict == RunVerdict::Succeeded) tint = withAlpha(systemGreen, hovering ? 1 : 0.75);
        else if (look->verdict == RunVerdict::Failed) tint = withAlpha(systemRed, hovering ? 1 : 0.75);
        else tint = hovering ? SidebarStyle::label(colours) : SidebarStyle::secondaryLabel(colours);
        painter.setOpacity(look->infoAlpha);
        if (hovering) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(emphasized ? withAlpha(Qt::white, 0.22) : withAlpha(SidebarStyle::secondaryLabel(colours), 0.15));
            painter.drawRoundedRect(info, 4, 4);
        }
        painter.setOpacity(look->infoAlpha * look->glyphAlpha);
        FileGlyphs::paintSymbol(painter, runVerdictSymbol(look->verdict), info.center(), 13, FileIcon::Weight::Medium, tint);
        painter.setOpacity(1);
    }
    // The name, else the command, fading out over its last 14 points.
    QFont font = data->task.name ? this->font() : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    painter.setFont(font);
    const QRectF nameBox(left + 12, rect.top(), std::max(0.0, nameRight - left - 12), rect.height());
    QLinearGradient fade(nameBox.topLeft(), nameBox.topRight());
    fade.setColorAt(0, rowColour);
    fade.setColorAt(nameBox.width() > 14 ? (nameBox.width() - 14) / nameBox.width() : 0, rowColour);
    fade.setColorAt(1, withAlpha(rowColour, 0));
    const QString title = QString::fromStdString(data->title());
    if (QFontMetricsF(font).horizontalAdvance(title) > nameBox.width()) painter.setPen(QPen(QBrush(fade), 1));
    else painter.setPen(rowColour);
    painter.setClipRect(nameBox);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter.restore();
}

bool RunTasksListView::canSelect(int row)
{
    return taskAt(row) != nullptr;
}

void RunTasksListView::activate(int row)
{
    const RunRowData *data = taskAt(row);
    if (!data || data->isRunning) return;
    if (callbacks.onRun) callbacks.onRun(data->task);
}

void RunTasksListView::deleteRow(int row, bool confirm)
{
    const RunRowData *data = taskAt(row);
    if (!data) return;
    // The row to select once it is gone: the next task, else the previous.
    m_pendingSelectionID.reset();
    if (const RunRowData *next = taskAt(row + 1)) m_pendingSelectionID = "task:" + next->task.id.toString();
    else if (const RunRowData *previous = taskAt(row - 1)) m_pendingSelectionID = "task:" + previous->task.id.toString();
    const RunTask task = data->task;
    if (callbacks.onDelete) callbacks.onDelete(task, confirm);
}

void RunTasksListView::escape()
{
    if (callbacks.onEscape) callbacks.onEscape();
}

void RunTasksListView::closeEditor()
{
    if (!m_editor) return;
    RunTaskEditor *editor = m_editor;
    m_editor.clear();
    editor->hide();
    editor->deleteLater();
    if (isVisible()) setFocus(Qt::OtherFocusReason);
}

void RunTasksListView::showAddPopover()
{
    closeEditor();
    closeOutput();
    QWidget *host = window();
    std::weak_ptr<bool> alive = m_alive;
    auto *editor = new RunTaskEditor(
        std::nullopt,
        [this, alive](const std::string &command, const std::optional<std::string> &name, bool terminal) {
            if (!alive.lock()) return;
            if (callbacks.onAdd) callbacks.onAdd(command, name, terminal);
            QTimer::singleShot(0, this, [this] { closeEditor(); });
        },
        [this, alive] {
            if (alive.lock()) QTimer::singleShot(0, this, [this] { closeEditor(); });
        },
        host);
    m_editor = editor;
    const std::optional<QRectF> button = addButtonRect();
    editor->presentAt(viewport(), button ? button->toAlignedRect() : rowRect(0), RunTaskEditor::Side::Below);
}

void RunTasksListView::edit(int row)
{
    const RunRowData *data = taskAt(row);
    if (!data) return;
    closeEditor();
    closeOutput();
    const RunTask task = data->task;
    std::weak_ptr<bool> alive = m_alive;
    auto *editor = new RunTaskEditor(
        task,
        [this, alive, task](const std::string &command, const std::optional<std::string> &name, bool terminal) {
            if (!alive.lock()) return;
            if (callbacks.onSave) callbacks.onSave(task, command, name, terminal);
            QTimer::singleShot(0, this, [this] { closeEditor(); });
        },
        [this, alive] {
            if (alive.lock()) QTimer::singleShot(0, this, [this] { closeEditor(); });
        },
        window());
    m_editor = editor;
    editor->presentAt(viewport(), rowRect(row), RunTaskEditor::Side::Right);
}

void RunTasksListView::showOutput(int row)
{
    const RunRowData *data = taskAt(row);
    if (!data || data->task.showInTerminal || !window()) return;
    closeEditor();
    const RunTask task = data->task;
    const std::weak_ptr<AppModel> weak = m_model;
    m_output->present(m_model, task, viewport(), rowRect(row), [weak, task] {
        if (auto model = weak.lock()) model->runTask(task);
    });
    openOutputTaskID = task.id;
    // The keyboard stays with the list.
    QTimer::singleShot(0, this, [this] {
        if (window()) window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
}

void RunTasksListView::toggleOutput(const Uuid &taskID)
{
    if (openOutputTaskID == taskID && m_output->popover()) {
        closeOutput();
        return;
    }
    const int row = rowOfTask(taskID);
    if (row < 0) return;
    setCurrentIndex(m_items->index(row, 0));
    if (openOutputTaskID != taskID) showOutput(row);
}

void RunTasksListView::closeOutput()
{
    m_output->close();
}

QMenu *RunTasksListView::menuForRow(int row)
{
    const RunRowData *data = taskAt(row);
    if (!data) return nullptr;
    auto *menu = new QMenu(this);
    const RunTask task = data->task;
    QPointer<RunTasksListView> self(this);
    if (data->isRunning)
        menu->addAction(QStringLiteral("Stop"), this, [self, task] {
            if (self && self->callbacks.onStop) self->callbacks.onStop(task.id);
        });
    else
        menu->addAction(QStringLiteral("Run"), this, [self, task] {
            if (self && self->callbacks.onRun) self->callbacks.onRun(task);
        });
    if (!task.showInTerminal && m_model->headlessRunner().output(task.id))
        menu->addAction(QStringLiteral("Show Output"), this, [self, task] {
            if (self) self->showOutput(self->rowOfTask(task.id));
        });
    menu->addAction(QStringLiteral("Edit…"), this, [self, task] {
        if (self) self->edit(self->rowOfTask(task.id));
    });
    menu->addAction(QStringLiteral("Delete"), this, [self, task] {
        if (self) self->deleteRow(self->rowOfTask(task.id), true);
    });
    return menu;
}

QMimeData *RunTasksListView::dragData(int row) const
{
    const RunRowData *data = taskAt(row);
    if (!data) return nullptr;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(rowMimeType), QByteArray::fromStdString(data->task.id.toString()));
    mime->setData(QString::fromLatin1(tokenMimeType), QByteArray::fromStdString(dragProcessToken()));
    // Only a terminal task can run in a pane.
    if (data->task.showInTerminal)
        mime->setData(QStringLiteral("org.tamb.run-task"), QByteArray::fromStdString(runTaskDragPayload(data->task)));
    return mime;
}

std::optional<std::vector<RunTask>> RunTasksListView::reorderForDrop(const QMimeData &data, QPoint point) const
{
    if (!data.hasFormat(QString::fromLatin1(rowMimeType))) return std::nullopt;
    if (data.data(QString::fromLatin1(tokenMimeType)).toStdString() != dragProcessToken()) return std::nullopt;
    const std::optional<Uuid> id = Uuid::parse(data.data(QString::fromLatin1(rowMimeType)).toStdString());
    if (!id) return std::nullopt;
    std::vector<RunTask> tasks;
    for (const RunPaneRow &row : m_rows)
        if (row.data) tasks.push_back(row.data->task);
    auto dragged = std::find_if(tasks.begin(), tasks.end(), [&](const RunTask &task) { return task.id == *id; });
    if (dragged == tasks.end()) return std::nullopt;
    // Where among the tasks it lands: before the row under the pointer (after
    // it in the row's lower half); on the heading, first; below, last.
    const QModelIndex index = indexAt(point);
    size_t target = tasks.size();
    if (index.isValid()) {
        if (index.row() == 0) target = 0;
        else {
            const QRect rect = rowRect(index.row());
            target = size_t(index.row() - 1) + (point.y() >= rect.center().y() ? 1 : 0);
        }
    }
    const size_t from = size_t(dragged - tasks.begin());
    const RunTask moved = *dragged;
    tasks.erase(dragged);
    if (from < target) --target;
    target = std::min(target, tasks.size());
    tasks.insert(tasks.begin() + long(target), moved);
    return tasks;
}

void RunTasksListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (event->button() == Qt::LeftButton && index.isValid()) {
        if (index.row() == 0) {
            if (const auto button = addButtonRect(); button && button->contains(event->position())) showAddPopover();
            return; // a heading is never selected
        }
        const RunRowData *data = taskAt(index.row());
        if (data) {
            const std::optional<TaskLook> look = taskLook(index.row());
            if (look && look->infoShown && infoButtonRect(index.row()).contains(event->position())) {
                toggleOutput(data->task.id);
                return;
            }
        }
    }
    SidebarListView::mousePressEvent(event);
}

void RunTasksListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // The second press of a quick pair on a button is a press on it
        // again, never a run.
        const std::optional<TaskLook> look = taskLook(index.row());
        const bool onButton = (index.row() == 0 && addButtonRect() && addButtonRect()->contains(event->position())) ||
                              (look && look->infoShown && infoButtonRect(index.row()).contains(event->position()));
        if (onButton || index.row() == 0) {
            mousePressEvent(event);
            return;
        }
        activate(index.row());
        return;
    }
    SidebarListView::mouseDoubleClickEvent(event);
}

void RunTasksListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    std::optional<Uuid> hovered;
    if (index.isValid()) {
        const RunRowData *data = taskAt(index.row());
        const std::optional<TaskLook> look = taskLook(index.row());
        if (data && look && look->infoShown && infoButtonRect(index.row()).contains(event->position())) hovered = data->task.id;
    }
    const std::optional<QRectF> button = addButtonRect();
    const bool onAdd = button && button->contains(event->position());
    if (hovered != m_hoveredInfo || onAdd != m_headingHovered) {
        m_hoveredInfo = hovered;
        m_headingHovered = onAdd;
        viewport()->update();
    }
    SidebarListView::mouseMoveEvent(event);
}

void RunTasksListView::leaveEvent(QEvent *event)
{
    m_hoveredInfo.reset();
    m_headingHovered = false;
    viewport()->update();
    SidebarListView::leaveEvent(event);
}

void RunTasksListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu *menu = menuForRow(index.row());
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void RunTasksListView::startDrag(Qt::DropActions)
{
    const int row = selectedRow();
    QMimeData *data = dragData(row);
    const RunRowData *task = taskAt(row);
    if (!data || !task) return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const std::string symbol = task->task.showInTerminal ? "apple.terminal.fill" : "bolt.fill";
    drag->setPixmap(SidebarStyle::dragImage(QString::fromStdString(task->title()), SidebarStyle::symbolImage(symbol, palette()), palette()));
    SidebarItemDrag::dragActive = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    SidebarItemDrag::dragActive = false;
}

void RunTasksListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (reorderForDrop(*event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
    else event->ignore();
}

void RunTasksListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (reorderForDrop(*event->mimeData(), event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RunTasksListView::dropEvent(QDropEvent *event)
{
    const std::optional<std::vector<RunTask>> tasks = reorderForDrop(*event->mimeData(), event->position().toPoint());
    if (!tasks) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The list moves nothing itself: the new order comes back as rows.
    if (callbacks.onReorder) callbacks.onReorder(*tasks);
}

void RunTasksListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    SidebarListView::selectionChanged(selected, deselected);
    // The output of another task than the selected one closes.
    if (openOutputTaskID) {
        const RunRowData *data = taskAt(selectedRow());
        if (!data || data->task.id != *openOutputTaskID) closeOutput();
    }
    viewport()->update();
}

void RunTasksListView::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    closeOutput();
    closeEditor();
    SidebarListView::hideEvent(event);
}

bool RunTasksListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString tip;
        if (index.isValid() && index.row() == 0) {
            if (const auto button = addButtonRect(); button && button->contains(help->pos())) tip = QStringLiteral("Add Task");
        } else if (const RunRowData *data = index.isValid() ? taskAt(index.row()) : nullptr) {
            const std::optional<TaskLook> look = taskLook(index.row());
            if (look && look->infoShown && infoButtonRect(index.row()).contains(help->pos()))
                tip = QString::fromUtf8(runVerdictLabel(look->verdict));
            else
                tip = QString::fromStdString(data->task.name ? *data->task.name + "\n" + data->task.command : data->task.command);
        }
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return SidebarListView::viewportEvent(event);
}

} // namespace tamb
