#include "workspace-tools/view/FileMentionMenuView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include "editor/completion/PopupRowList.h"
#include "workspace-tools/view/FileGlyphs.h"

namespace tamb {

namespace {

bool isDark(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

QFont monospace(bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

} // namespace

FileMentionMenuView::FileMentionMenuView(QWidget *parent) : QWidget(parent), m_list(new PopupRowList(this))
{
    setObjectName(QStringLiteral("fileMentionMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    m_list->paintRow = [this](QPainter &painter, const QRectF &rect, int index) {
        if (index < 0 || size_t(index) >= m_rows.size()) return;
        const WorkspaceFileIndex::Item &item = m_rows[size_t(index)];
        const bool active = m_list->selectedRow() == index;
        const bool dark = isDark(*this);
        PopupRow row;
        row.active = active;
        if (auto folder = item.directory()) row.secondary = QString::fromStdString(*folder);
        row.secondaryMaxWidth = 220;
        row.secondaryTruncation = Qt::ElideLeft;
        row.badgeWidth = 16;
        const std::string path = item.path;
        row.badge = [path, active, dark](QPainter &p, const QRectF &frame) {
            FileGlyphs::paintFileIcon(p, path, std::nullopt, frame.center(), active ? std::optional(QColor(Qt::white)) : std::nullopt, dark);
        };
        const QString name = QString::fromStdString(item.relativePath.substr(item.relativePath.find_last_of('/') + 1));
        const std::vector<int> matched = item.nameMatchedIndices();
        const QColor base = active ? QColor(255, 255, 255) : palette().color(QPalette::WindowText);
        row.label = [name, matched, base](QPainter &p, const QRectF &frame) {
            QColor plain = base, strong = base;
            plain.setAlphaF(base == QColor(255, 255, 255) ? 0.85f : 0.75f);
            strong.setAlphaF(0.95f);
            const QString shown = QFontMetricsF(monospace(false)).elidedText(name, Qt::ElideMiddle, frame.width());
            double x = frame.left();
            const bool elided = shown != name;
            for (int i = 0; i < shown.size(); ++i) {
                const bool bold = !elided && std::find(matched.begin(), matched.end(), i) != matched.end();
                const QFont font = monospace(bold);
                p.setFont(font);
                p.setPen(bold ? strong : plain);
                const QFontMetricsF metrics(font);
                p.drawText(QPointF(x, frame.center().y() + (metrics.ascent() - metrics.descent()) / 2), QString(shown[i]));
                x += metrics.horizontalAdvance(shown[i]);
            }
        };
        row.paint(painter, rect, dark);
    };
    m_list->onTap = [this](int index) {
        if (onSelect && index >= 0 && size_t(index) < m_rows.size()) onSelect(m_rows[size_t(index)]);
    };
    setFixedSize(menuWidth, heightFor(0));
}

FileMentionMenuView::~FileMentionMenuView() = default;

int FileMentionMenuView::heightFor(size_t rows) { return int(std::min<size_t>(rows, visibleRows) * 22 + 8); }

void FileMentionMenuView::setRows(std::vector<WorkspaceFileIndex::Item> rows)
{
    m_rows = std::move(rows);
    setFixedSize(menuWidth, heightFor(m_rows.size()));
    m_list->setGeometry(rect());
    m_list->setRowCount(int(m_rows.size()));
}

void FileMentionMenuView::setSelectedIndex(int index)
{
    if (index >= 0 && size_t(index) < m_rows.size()) {
        m_list->setSelectedRow(index);
        m_list->scrollRowIntoView(index);
    } else {
        m_list->setSelectedRow(std::nullopt);
    }
}

std::optional<int> FileMentionMenuView::highlightedRow() const { return m_list->selectedRow(); }

void FileMentionMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Made on the first paint, when the palette is the one shown.
    if (!m_card) m_card = std::make_unique<PopupCardBackground>(this, cornerRadius, isDark(*this));
    m_card->setDark(isDark(*this));
    m_card->paint(painter, rect());
}

} // namespace tamb
