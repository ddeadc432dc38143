/*
 * Shows an agent's permission rules in a dialog and lets the user filter, add, edit and delete
 * them. The sheet owns the model and the filter field, while the list keeps a flat layout of
 * heading and row lines and reads the sections and the selection back from the sheet. Typing in
 * the filter, or a change of the model's snapshot, loading state or write error, ends in refresh,
 * which updates the banners, lays the list out again and chooses between progress bar and empty
 * text. Edits and deletions go from the list to the sheet, through the model, and are followed by
 * a new load. Painting, hit testing and scrolling use the stored lines, so relayout has to run
 * whenever the sections change.
 */
#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "foundation/view/ClearField.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "assistant/config/view/PermissionEditor.h"
#include "assistant/config/view/PermissionsListAccessible.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

namespace {

// Passes the length along with the pointer, because a string_view need not end in a null byte.
QString sheetText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Works on its own copy of the font, so the caller's font stays as it was. Sizes are pixels, not
// points.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor behaviorColor(PermissionRule::Behavior behavior)
{
    switch (behavior) {
    case PermissionRule::Behavior::Deny: return withAlpha(QColor(255, 59, 48), 0.85);
    case PermissionRule::Behavior::Ask: return withAlpha(QColor(255, 149, 0), 0.85);
    case PermissionRule::Behavior::Allow: return withAlpha(QColor(52, 199, 89), 0.85);
    }
    // Reached only by a value outside the three enumerators. With no default case above, a
    // compiler can warn when an enumerator is added and not handled.
    return Qt::gray;
}

const QColor orange(255, 149, 0);

// The padlock of a read-only row, about `size` points tall.
void paintLock(QPainter &painter, QPointF centre, double size, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = size * 0.8;
    const QRectF body(centre.x() - width / 2, centre.y() - size * 0.05, width, size * 0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(body, 1, 1);
    // The stroke never gets thinner than one pixel. At size 9 it is 9 * 0.14 = 1.26.
    QPen shackle(color, std::max(1.0, size * 0.14));
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    const double arc = width * 0.62;
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
    // ellipse. At size 9 the ellipse starts 3.78 above the body and is 6.75 tall, so its middle,
    // where the shackle's legs end, lies about 0.4 above the body's top edge.
    painter.drawArc(QRectF(centre.x() - arc / 2, body.top() - size * 0.42, arc, size * 0.75), 0, 180 * 16);
    painter.restore();
}

// The warning triangle of a banner.
void paintWarning(QPainter &painter, QPointF centre, double size, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(centre.x(), centre.y() - size / 2);
    triangle.lineTo(centre.x() + size / 2, centre.y() + size / 2 - 1);
    triangle.lineTo(centre.x() - size / 2, centre.y() + size / 2 - 1);
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
    painter.setPen(QPen(Qt::white, 1.2));
    painter.drawLine(QPointF(centre.x(), centre.y() - size * 0.15), QPointF(centre.x(), centre.y() + size * 0.18));
    painter.drawPoint(QPointF(centre.x(), centre.y() + size * 0.33));
    painter.restore();
}

// An orange line for one problem, with its triangle.
class ProblemBanner final : public QLabel {
public:
    ProblemBanner(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setPlainText(this, text);
        setFont(sized(font(), 11));
        setWordWrap(true);
        // The left margin keeps the text clear of the triangle that paintEvent draws. That
        // triangle is 11 wide around x = 22, so it ends at 27.5, and the text starts at 32.
        setContentsMargins(16 + 16, 6, 16, 6);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, orange);
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it has ended before QLabel::paintEvent
            // opens another one on the same widget; Qt allows one active painter per device. The
            // order also puts the text on top of the tint.
            QPainter painter(this);
            painter.fillRect(rect(), withAlpha(orange, 0.09));
            paintWarning(painter, QPointF(16 + 6, height() / 2.0), 11, orange);
        }
        QLabel::paintEvent(event);
    }
};

// The rounded field behind the filter; its accent ring shows while the
// field has focus.
class FilterCapsule final : public QWidget {
public:
    explicit FilterCapsule(QWidget *parent) : QWidget(parent) {}
    // Set by the sheet after construction. It may be null until then, which paintEvent checks
    // before asking for focus.
    QLineEdit *field = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel because the focus ring is stroked 2 wide, half of it outside the box.
        // Without the inset the widget's edge would clip the ring.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.06));
        painter.drawRoundedRect(box, 6, 6);
        if (field && field->hasFocus()) {
            painter.setPen(QPen(withAlpha(SidebarStyle::accent(palette()), 0.6), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 6, 6);
        }
        FileGlyphs::paintSymbol(painter, "magnifyingglass", QPointF(8 + 6, height() / 2.0), 12, FileIcon::Weight::Regular,
                                palette().color(QPalette::PlaceholderText));
    }
};

} // namespace

// ---- The list -------------------------------------------------------------

PermissionsListView::PermissionsListView(AssistantPermissionsSheet &sheet) : QAbstractScrollArea(&sheet), m_sheet(sheet)
{
    // Before anything that makes Qt build this widget's interface.
    PermissionsListAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Delivers mouse moves while no button is held, which the hover highlight depends on.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Permission rules"));
}

PermissionsListView::~PermissionsListView()
{
    // Registered interfaces belong to Qt's accessibility cache, so they are removed by id here.
    // They must not outlive the list whose rows they describe.
    for (const auto &[id, registered] : m_accessibleRows) QAccessible::deleteAccessibleInterface(registered);
}

// Returns the row's cached interface or has `make` build one and registers it. The map holds Qt's
// numeric ids instead of pointers, and an entry stays when its row leaves the list, so a row that
// comes back under the same id gets the same interface.
QAccessibleInterface *PermissionsListView::accessibleRow(const std::string &id,
                                                         const std::function<QAccessibleInterface *(const std::string &)> &make)
{
    if (QAccessibleInterface *made = accessibleRowIfMade(id)) return made;
    QAccessibleInterface *made = make(id);
    m_accessibleRows[id] = QAccessible::registerAccessibleInterface(made);
    return made;
}

QAccessibleInterface *PermissionsListView::accessibleRowIfMade(const std::string &id) const
{
    const auto found = m_accessibleRows.find(id);
    // Asks Qt for the interface behind the stored id. If Qt no longer knows that id the result is
    // null, and accessibleRow then makes a new interface and overwrites the entry.
    return found == m_accessibleRows.end() ? nullptr : QAccessible::accessibleInterface(found->second);
}

void PermissionsListView::relayout()
{
    // From here on, pointers handed out earlier by lineAt are dangling, so none may be kept across
    // a relayout.
    m_lines.clear();
    const std::vector<PermissionSection> sections = m_sheet.sections();
    const QFontMetrics heading(sized(font(), 11, QFont::DemiBold));
    int y = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        // 12 above the heading text and 3 below, the same insets paintEvent uses. With a text
        // height of 13 the first heading covers 0 to 28, its rows start at 28 and 52, and a second
        // section would start at 76.
        const int height = 12 + heading.height() + 3;
        m_lines.push_back({y, height, i, std::nullopt});
        y += height;
        for (const PermissionRow &row : sections[i].rows) {
            m_lines.push_back({y, rowHeight, std::nullopt, row});
            y += rowHeight;
        }
    }
    m_contentHeight = y + 8;
    // The scroll value is a pixel offset into the content. Content of 500 in a viewport of 400
    // gives a maximum of 100; content that fits gives 0. When the range shrinks, the scroll bar
    // pulls its current value back into it.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight);
    viewport()->update();
}

void PermissionsListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range and page step depend on the viewport's height, so they are computed again
    // for the new size.
    relayout();
}

// None when the id has no line in the current layout, for instance because the filter hides it. A
// row scrolled out above has a negative top.
std::optional<QRect> PermissionsListView::rowRect(const std::string &id) const
{
    for (const Line &line : m_lines)
        if (line.row && line.row->id == id)
            return QRect(0, line.top - verticalScrollBar()->value(), viewport()->width(), line.height);
    return std::nullopt;
}

void PermissionsListView::scrollToRow(const std::string &id)
{
    // Does nothing for an id without a line. For a row at 240 of height 24, with a viewport of 200
    // scrolled to 0, the bottom edge 264 lies past 200, so the bar moves to 64. A row already in
    // full view leaves the bar alone.
    for (const Line &line : m_lines) {
        if (!line.row || line.row->id != id) continue;
        QScrollBar *bar = verticalScrollBar();
        // Just far enough to show it.
        if (line.top < bar->value())
            bar->setValue(line.top);
        else if (line.top + line.height > bar->value() + viewport()->height())
            bar->setValue(line.top + line.height - viewport()->height());
        return;
    }
}

// Shared by painting and by the tooltip hit test, so both agree on where the badge is. The font
// set here has to match the badge font in paintEvent, or the text would no longer fit its pill.
QRectF PermissionsListView::badgeRect(const QRect &rowBox, PermissionRule::Source source) const
{
    QFont badgeFont = font();
    badgeFont.setPixelSize(11);
    badgeFont.setWeight(QFont::Medium);
    const QFontMetrics metrics(badgeFont);
    const QRect content = rowBox.adjusted(16, 4, -16, -4);
    const double middle = content.center().y() + 0.5;
    const double width = metrics.horizontalAdvance(sheetText(permissionBadge(source))) + 12;
    // QRect::right() is the last pixel inside, hence the + 1. In a row 560 wide the content ends
    // at 544; a text advance of 38 gives a width of 50 and a left edge of 494.
    return QRectF(content.right() + 1 - width, middle - metrics.height() / 2.0 - 2, width, metrics.height() + 4);
}

// Takes viewport coordinates and adds the scroll offset. Each line includes its top and excludes
// its bottom, so a point on a boundary belongs to the lower line. Null below the last line; the
// pointer is good until the next relayout.
const PermissionsListView::Line *PermissionsListView::lineAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    for (const Line &line : m_lines)
        if (y >= line.top && y < line.top + line.height) return &line;
    return nullptr;
}

void PermissionsListView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const int offset = verticalScrollBar()->value();
    const int width = viewport()->width();
    const std::vector<PermissionSection> sections = m_sheet.sections();
    const std::optional<std::string> &selection = m_sheet.model().selection.get();
    const QColor primary = colours.color(QPalette::WindowText);
    const QColor secondary = SidebarStyle::secondaryLabel(colours);
    const QFont headingFont = sized(font(), 11, QFont::DemiBold);
    const QFont countFont = sized(font(), 11);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    const QFont badgeFont = sized(font(), 11, QFont::Medium);
    for (const Line &line : m_lines) {
        const QRect box(0, line.top - offset, width, line.height);
        // Skips lines scrolled out of view, so no text is measured or elided for them.
        if (!box.intersects(viewport()->rect())) continue;
        // The index was stored by the last relayout while `sections` has just been computed, so it
        // is checked against the current size before use.
        if (line.section && *line.section < sections.size()) {
            const PermissionSection &section = sections[*line.section];
            const QRect text = box.adjusted(16, 12, -16, -3);
            painter.setFont(headingFont);
            painter.setPen(SidebarStyle::sectionHeading(colours));
            const QString title = sheetText(section.title);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
            const int after = QFontMetrics(headingFont).horizontalAdvance(title) + 6;
            painter.setFont(countFont);
            painter.setPen(SidebarStyle::tertiaryLabel(colours));
            painter.drawText(text.adjusted(after, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::number(section.rows.size()));
            continue;
        }
        if (!line.row) continue;
        const PermissionRow &row = *line.row;
        // The selection is tested first, so a row both selected and hovered shows the selection
        // colour only. An empty selection equals no row id.
        if (selection == row.id)
            painter.fillRect(box, withAlpha(SidebarStyle::accent(colours), 0.22));
        else if (m_hover == row.id)
            painter.fillRect(box, withAlpha(primary, 0.06));
        const QRect content = box.adjusted(16, 4, -16, -4);
        const double middle = content.center().y() + 0.5;
        double x = content.left();
        // A row without a behaviour is a folder and gets the symbol in place of the dot, in the
        // same 7 pixel column.
        if (row.behavior) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(behaviorColor(*row.behavior));
            painter.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
        } else {
            FileGlyphs::paintSymbol(painter, "folder", QPointF(x + 3.5, middle), 9, FileIcon::Weight::Regular, secondary);
        }
        x += 7 + 8;
        // The badge and the lock, from the trailing edge.
        const QString badge = sheetText(permissionBadge(row.source));
        const QRectF badgeBox = badgeRect(box, row.source);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(primary, 0.10));
        painter.drawRoundedRect(badgeBox, badgeBox.height() / 2, badgeBox.height() / 2);
        painter.setFont(badgeFont);
        painter.setPen(secondary);
        painter.drawText(badgeBox, Qt::AlignCenter, badge);
        double textEnd = badgeBox.left() - 8;
        // The lock sits left of the badge and takes 16 pixels from the text. With the badge at
        // 494, textEnd is 486, the lock is centred at 482, and textEnd drops to 470. The tooltip
        // code in viewportEvent relies on these 16 pixels.
        if (!isEditable(row.source)) {
            paintLock(painter, QPointF(textEnd - 4, middle), 9, secondary);
            textEnd -= 8 + 8;
        }
        painter.setFont(mono);
        painter.setPen(primary);
        // Clamped at zero, since a wide badge could otherwise give a negative width. The text
        // starts at 16 + 7 + 8 = 31, so with textEnd at 470 it gets 470 - 8 - 31 = 431 pixels.
        // Eliding in the middle keeps both ends of a long rule readable.
        const QRectF textBox(x, content.top(), std::max(0.0, textEnd - 8 - x), content.height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(mono).elidedText(sheetText(row.text), Qt::ElideMiddle, int(textBox.width())));
    }
}

void PermissionsListView::keyPressEvent(QKeyEvent *event)
{
    // Up and Down are taken here and move the selection; in the base class they would scroll. Keys
    // not listed, such as Page Up and Page Down, still go to the base class.
    switch (event->key()) {
    case Qt::Key_Up: m_sheet.moveSelection(-1); return event->accept();
    case Qt::Key_Down: m_sheet.moveSelection(+1); return event->accept();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_sheet.editSelected()) return event->accept();
        // Unhandled: the sheet's Done takes it.
        return event->ignore();
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (m_sheet.deleteSelected()) return event->accept();
        // Nothing was deleted, because no visible row is selected or the row is read-only.
        // Ignoring the event lets the parent widget see the key.
        return event->ignore();
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

void PermissionsListView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Other buttons take the focus but leave the selection as it is, so a right click opens a menu
    // without selecting the row.
    if (event->button() != Qt::LeftButton) return;
    if (const Line *line = lineAt(event->position().toPoint()); line && line->row) m_sheet.model().selection.set(line->row->id);
}

void PermissionsListView::mouseMoveEvent(QMouseEvent *event)
{
    const Line *line = lineAt(event->position().toPoint());
    std::optional<std::string> hover = line && line->row ? std::optional<std::string>(line->row->id) : std::nullopt;
    // Repaints only when the pointer reaches another row, not on every move. Headings and the
    // space below the rows count as no row.
    if (hover != m_hover) {
        m_hover = std::move(hover);
        viewport()->update();
    }
}

void PermissionsListView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover) {
        m_hover.reset();
        viewport()->update();
    }
}

QMenu *PermissionsListView::contextMenuFor(const std::string &id, QWidget *parent)
{
    std::optional<PermissionRow> row;
    for (const PermissionRow &candidate : m_sheet.rows())
        if (candidate.id == id) row = candidate;
    // The id is looked up among the rows the filter currently shows, so a hidden or vanished row
    // has no menu.
    if (!row) return nullptr;
    auto *menu = new QMenu(parent);
    if (!isEditable(row->source)) {
        menu->addAction(sheetText(permissionReadOnlyNote(row->source)))->setEnabled(false);
        return menu;
    }
    AssistantPermissionsSheet *sheet = &m_sheet;
    // Copied, because the actions fire later, when a reload may have replaced the row. The sheet
    // is the connections' context object, so they end with it.
    const PermissionRow chosen = *row;
    QObject::connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, sheet, [sheet, chosen] { sheet->edit(chosen.subject); });
    QObject::connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, sheet, [sheet, chosen] { sheet->deleteRow(chosen); });
    return menu;
}

void PermissionsListView::contextMenuEvent(QContextMenuEvent *event)
{
    // The event's position is relative to the list itself, while lineAt expects viewport
    // coordinates.
    const Line *line = lineAt(viewport()->mapFrom(this, event->pos()));
    if (!line || !line->row) return;
    QMenu *menu = contextMenuFor(line->row->id, this);
    if (!menu) return;
    // popup returns at once, so the menu cannot be deleted here and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool PermissionsListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Line *line = lineAt(help->pos());
        if (!line || !line->row) {
            // Hides a tip left over from another row when the pointer now rests on a heading or
            // empty space.
            QToolTip::hideText();
            return true;
        }
        const PermissionRow &row = *line->row;
        QString tip = sheetText(row.tooltip);
        // Over the badge, the lock and the dot, their own tips.
        const QRect box(0, line->top - verticalScrollBar()->value(), viewport()->width(), line->height);
        // The zones are tested from badge to lock to dot, and the row's own tooltip is left for
        // the rest. With the badge at 494 the lock's zone runs from 478 up to 494, and the dot's
        // zone is everything left of 26.
        const QRectF badge = badgeRect(box, row.source);
        if (badge.contains(help->pos()))
            tip = sheetText(permissionBadgeTooltip(row.source));
        else if (!isEditable(row.source) && help->pos().x() >= badge.left() - 16 && help->pos().x() < badge.left())
            tip = QStringLiteral("Read-only");
        else if (row.behavior && help->pos().x() < 16 + 10)
            tip = sheetText(behaviorTitle(*row.behavior));
        QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- The sheet ------------------------------------------------------------

AssistantPermissionsSheet::AssistantPermissionsSheet(std::optional<std::string> workspaceRoot, QWidget *parent, const AgentCLI *cli)
    : QDialog(parent), m_root(std::move(workspaceRoot)), m_model(std::make_unique<PermissionsPanelModel>(cli))
{
    setWindowTitle(QStringLiteral("Permissions"));
    setWindowModality(Qt::WindowModal);
    // The sheet frees itself on closing, so code that may run later has to hold it through a
    // QPointer, as edit does.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(560, 520);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Permissions"), this);
    title->setFont(sized(title->font(), 13, QFont::Bold));
    titles->addWidget(title);
    m_subtitle = new QLabel(this);
    m_subtitle->setFont(sized(m_subtitle->font(), 11));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    setPlainText(m_subtitle, m_root ? QStringLiteral("Project rules apply to ") + QFileInfo(sheetText(*m_root)).fileName()
                                    : QStringLiteral("No folder open \u2014 global rules only"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto *capsule = new FilterCapsule(this);
    m_capsule = capsule;
    auto *capsuleRow = new QHBoxLayout(capsule);
    // The left margin leaves room for the magnifying glass the capsule paints: 12 wide from x = 8,
    // then a gap of 5, so the field starts at 25.
    capsuleRow->setContentsMargins(8 + 12 + 5, 5, 8, 5);
    capsuleRow->setSpacing(5);
    m_filter = new QLineEdit(capsule);
    capsule->field = m_filter;
    m_filter->setFrame(false);
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setFont(sized(m_filter->font(), 12));
    m_filter->setFixedWidth(120);
    m_filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    clearFieldGround(m_filter);
    // Routes the field's events through eventFilter, which handles Escape and repaints the focus
    // ring.
    m_filter->installEventFilter(this);
    capsuleRow->addWidget(m_filter);
    m_clear = new QToolButton(capsule);
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear filter"));
    m_clear->setToolTip(QStringLiteral("Clear filter"));
    m_clear->setFixedSize(8 + 13, 13);
    // A click on the button leaves the keyboard focus in the filter field.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->hide();
    m_clear->installEventFilter(this);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_filter->clear(); });
    capsuleRow->addWidget(m_clear);
    header->addWidget(capsule, 0, Qt::AlignVCenter);
    column->addLayout(header);

    const auto divider = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    };
    column->addWidget(divider());

    m_banners = new QVBoxLayout;
    m_banners->setSpacing(0);
    column->addLayout(m_banners);

    m_list = new PermissionsListView(*this);
    column->addWidget(m_list, 1);
    // This label and the progress bar are children of the list and belong to no layout, so refresh
    // places them by hand.
    m_empty = new QLabel(m_list);
    m_empty->setFont(sized(m_empty->font(), 11));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setAlignment(Qt::AlignCenter);
    // The label covers the whole viewport, so without this it would catch the mouse events meant
    // for the list.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress = new QProgressBar(m_list);
    // An empty range makes the bar show a busy state instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->setAccessibleName(QStringLiteral("Loading"));

    column->addWidget(divider());
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    footer->setSpacing(8);
    m_add = new QPushButton(QStringLiteral("Add\u2026"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and would take over Return
    // while focused. This keeps Done as the default button.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { edit({}); });
    footer->addWidget(m_add);
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_done);
    column->addLayout(footer);

    auto *findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(findShortcut, &QShortcut::activated, this, [this] { m_filter->setFocus(Qt::ShortcutFocusReason); });
    // Filtering works on the snapshot already held, so typing lays the list out again without
    // asking the agent.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_observed.push_back(m_model->snapshot.changed.connect([this](const auto &, const auto &) { refresh(); }));
    m_observed.push_back(m_model->loading.changed.connect([this](const auto &, const auto &) { refresh(); }));
    m_observed.push_back(m_model->writeError.changed.connect([this](const auto &, const auto &) { refresh(); }));
    // A new selection changes no line, so it needs only scrolling and a repaint, not a full
    // refresh.
    m_observed.push_back(m_model->selection.changed.connect([this](const auto &, const auto &now) {
        if (now) m_list->scrollToRow(*now);
        m_list->viewport()->update();
    }));
    // Has to come after all widgets are built, since refresh touches the list, the label, the
    // progress bar and the clear button.
    refresh();
    m_list->setFocus(Qt::OtherFocusReason);
}

AssistantPermissionsSheet::~AssistantPermissionsSheet()
{
    // The connections go first, while the model and the widgets their handlers use still exist.
    m_observed.clear();
}

PermissionEditor *AssistantPermissionsSheet::editor() const
{
    return m_editor;
}

std::string AssistantPermissionsSheet::filter() const
{
    return m_filter->text().toStdString();
}

// Nothing is cached: each call filters the current snapshot again. Callers that need a consistent
// view should keep the returned vector.
std::vector<PermissionSection> AssistantPermissionsSheet::sections() const
{
    return permissionSections(m_model->snapshot.get(), filter());
}

std::vector<QString> AssistantPermissionsSheet::banners() const
{
    std::vector<QString> texts;
    for (QLabel *label : m_bannerLabels) texts.push_back(label->text());
    return texts;
}

QString AssistantPermissionsSheet::emptyText() const
{
    // isVisibleTo asks whether the label would show if the list did, so the answer is right even
    // before the sheet is on screen.
    return m_empty->isVisibleTo(m_list) ? m_empty->text() : QString();
}

bool AssistantPermissionsSheet::showsProgress() const
{
    return m_progress->isVisibleTo(m_list);
}

void AssistantPermissionsSheet::refresh()
{
    m_clear->setVisible(!m_filter->text().isEmpty());
    const std::vector<std::string> problems = m_model->problems();
    // Compares texts in order, so the banners are rebuilt only when the problems really changed
    // and not on every keystroke in the filter.
    const bool same = problems.size() == m_bannerLabels.size()
        && std::equal(problems.begin(), problems.end(), m_bannerLabels.begin(),
                      [](const std::string &text, QLabel *label) { return label->text() == sheetText(text); });
    if (!same) {
        // Deleting a label also takes it out of the banner layout.
        for (QLabel *label : m_bannerLabels) delete label;
        m_bannerLabels.clear();
        for (const std::string &problem : problems) {
            auto *banner = new ProblemBanner(sheetText(problem), this);
            m_banners->addWidget(banner);
            m_bannerLabels.push_back(banner);
        }
    }
    m_list->relayout();
    const bool loading = m_model->loading.get();
    const bool noRows = sections().empty();
    // While loading, the bar shows, over any rows from an earlier load, and the empty text stays
    // hidden. Once loaded, the text shows only if the filter leaves no section.
    m_progress->setVisible(loading);
    m_empty->setVisible(!loading && noRows);
    m_empty->setText(trimmed(filter(), WhiteSpace::SpacesAndTabs).empty() && m_filter->text().isEmpty()
                         ? QStringLiteral("No rules yet \u2014 everything asks.")
                         : QStringLiteral("No match."));
    // The viewport's geometry is in the list's coordinates, the same ones its two child widgets
    // are placed in.
    const QRect area = m_list->viewport()->geometry();
    m_empty->setGeometry(area);
    m_progress->move(area.center() - QPoint(m_progress->width() / 2, m_progress->height() / 2));
}

void AssistantPermissionsSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refresh();
    // The first load waits for the first show, and later shows only refresh. The flag is set
    // before load is called, so a show event arriving meanwhile cannot start a second one.
    if (m_loadStarted) return;
    m_loadStarted = true;
    // The root is handed over first, so the load already runs with the chat's folder.
    m_model->root = m_root;
    m_model->load();
}

bool AssistantPermissionsSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Escape works in two steps: with text in the field it clears the filter, and with an empty
    // field it closes the sheet. Returning true keeps the key from the field and the dialog, which
    // would otherwise also react to it.
    if (watched == m_filter && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (!m_filter->text().isEmpty())
            m_filter->clear();
        else
            reject();
        return true;
    }
    // The ring is painted by the capsule, which gets no focus event of its own and has to be told
    // to repaint. The event is not consumed, so the field still handles it.
    if (watched == m_filter && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) m_capsule->update();
    // Replaces the button's whole painting with the symbol; returning true keeps QToolButton from
    // drawing its own look on top.
    if (watched == m_clear && event->type() == QEvent::Paint) {
        QPainter painter(m_clear);
        FileGlyphs::paintSymbol(painter, "xmark.circle.fill", QPointF(8 + 6.5, m_clear->height() / 2.0), 11, FileIcon::Weight::Regular,
                                palette().color(QPalette::PlaceholderText));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Moves among the rows the filter shows. Setting the selection runs the handler from the
// constructor, which scrolls the new row into view.
void AssistantPermissionsSheet::moveSelection(int delta)
{
    m_model->selection.set(movedSelection(rows(), m_model->selection.get(), delta));
}

bool AssistantPermissionsSheet::editSelected()
{
    for (const PermissionRow &row : rows())
        if (row.id == m_model->selection.get()) {
            edit(row.subject);
            return true;
        }
    // No row is selected, or the filter hides the selected one. The list then leaves Return to the
    // sheet's default button.
    return false;
}

bool AssistantPermissionsSheet::deleteSelected()
{
    for (const PermissionRow &row : rows())
        if (row.id == m_model->selection.get()) {
            // A read-only row reports false just like a missing selection, and nothing is written.
            if (!isEditable(row.source)) return false;
            deleteRow(row);
            return true;
        }
    return false;
}

void AssistantPermissionsSheet::edit(const PermissionSubject &subject)
{
    // One editor at a time: further requests are dropped until the open one has finished.
    if (m_editor) return;
    QPointer<AssistantPermissionsSheet> self(this);
    // The callback holds its own copy of the subject, as the caller's may be gone by then (Add
    // passes a temporary). The QPointer turns null if the sheet is destroyed first, and the result
    // is then dropped.
    m_editor = new PermissionEditor(subject, [self, subject](const PermissionEditResult &result) {
        if (self) self->commitEdit(subject, result);
    }, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // Closed is gone for the sheet, before the deferred delete.
    // The keyboard comes back to the sheet's list, whichever window the
    // editor's closing handed it to.
    connect(m_editor, &QDialog::finished, this, [this] {
        m_editor = nullptr;
        activateWindow();
        m_list->setFocus(Qt::OtherFocusReason);
    });
    m_editor->open();
}

void AssistantPermissionsSheet::deleteRow(const PermissionRow &row)
{
    // The next selection is worked out before the removal, while rows() can still contain the row
    // and its neighbours.
    m_model->selection.set(selectionAfterDeleting(rows(), row.id, m_model->selection.get()));
    // The outcome of the removal is recorded in the model, and the reload follows whether or not
    // it succeeded, so the list shows what the agent reports and not what was attempted.
    m_model->recordWrite(m_model->remove(row.subject));
    reload();
}

// Runs from the editor's callback, for new and changed rules alike; an added one arrives with the
// empty subject given by the Add button.
void AssistantPermissionsSheet::commitEdit(const PermissionSubject &subject, const PermissionEditResult &result)
{
    m_model->recordWrite(m_model->save(subject, result));
    reload();
}

void AssistantPermissionsSheet::reload()
{
    m_model->load();
}

} // namespace tamb
