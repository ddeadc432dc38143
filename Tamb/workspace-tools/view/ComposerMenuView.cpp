/*
 * Paints the popup card and hosts a PopupRowList child that calls back for each row's drawing and
 * clicks. The callbacks check the index, then go to the subclass through rowAt and choose. A
 * subclass stores its rows first and then calls showRows, which sizes the menu and tells the list
 * the new count.
 */
#include "workspace-tools/view/ComposerMenuView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <algorithm>

#include "editor/completion/PopupRowList.h"

namespace tamb {

ComposerMenuView::ComposerMenuView(QWidget *parent, const QString &objectName, int menuWidth)
    : QWidget(parent), m_menuWidth(menuWidth), m_list(new PopupRowList(this))
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    m_list->paintRow = [this](QPainter &painter, const QRectF &rect, int index) {
        // Subclasses index their row vector unchecked, so an index beyond the current count must
        // stop here.
        if (index < 0 || index >= m_list->rowCount()) return;
        const bool active = m_list->selectedRow() == index;
        const bool dark = isDark();
        PopupRow row = rowAt(index, active, dark);
        row.active = active;
        row.paint(painter, rect, dark);
    };
    m_list->onTap = [this](int index) {
        if (index >= 0 && index < m_list->rowCount()) choose(index);
    };
    setFixedSize(m_menuWidth, heightFor(0));
}

// Defined here because the header only forward-declares PopupCardBackground, and unique_ptr needs
// the complete type to delete it.
ComposerMenuView::~ComposerMenuView() = default;

// Three rows give 3 × 22 + 8 = 74; eight or more give 184, and the list scrolls.
int ComposerMenuView::heightFor(size_t rows) { return int(std::min<size_t>(rows, visibleRows) * 22 + 8); }

std::optional<int> ComposerMenuView::highlightedRow() const { return m_list->selectedRow(); }

void ComposerMenuView::showRows(size_t count)
{
    // The menu is resized first, since the list takes its geometry from the new rect().
    setFixedSize(m_menuWidth, heightFor(count));
    m_list->setGeometry(rect());
    m_list->setRowCount(int(count));
}

void ComposerMenuView::highlight(std::optional<int> row)
{
    m_list->setSelectedRow(row);
    if (row) m_list->scrollRowIntoView(*row);
}

bool ComposerMenuView::isDark() const { return palette().color(QPalette::Window).lightnessF() < 0.5; }

void ComposerMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Made on the first paint, when the palette is the one shown.
    if (!m_card) m_card = std::make_unique<PopupCardBackground>(this, cornerRadius, isDark());
    // Set at each paint, so a palette change after the card was made still shows.
    m_card->setDark(isDark());
    m_card->paint(painter, rect());
}

} // namespace tamb
