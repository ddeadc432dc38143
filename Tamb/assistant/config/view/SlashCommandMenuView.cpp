#include "assistant/config/view/SlashCommandMenuView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <algorithm>

#include "editor/completion/PopupRowList.h"

namespace tamb {

namespace {

bool isDark(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

QFont rowFont(bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

} // namespace

SlashCommandMenuView::SlashCommandMenuView(QWidget *parent) : QWidget(parent), m_list(new PopupRowList(this))
{
    setObjectName(QStringLiteral("slashCommandMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    m_list->paintRow = [this](QPainter &painter, const QRectF &rect, int index) {
        if (index < 0 || size_t(index) >= m_rows.size()) return;
        const SlashCommandRanking::Ranked &row = m_rows[size_t(index)];
        const bool active = m_list->selectedRow() == index;
        const bool dark = isDark(*this);
        PopupRow popup;
        popup.active = active;
        if (row.command.description && !row.command.description->empty())
            popup.secondary = QString::fromStdString(*row.command.description);
        popup.secondaryMaxWidth = 180;
        const QString prefix = QString::fromStdString(row.prefix);
        const QString name = QString::fromStdString(row.command.name);
        const QString hint = row.command.argumentHint ? QString::fromStdString(" " + *row.command.argumentHint) : QString();
        const std::vector<int> matched = row.matchedIndices;
        const QColor base = active ? QColor(255, 255, 255) : palette().color(QPalette::WindowText);
        popup.label = [prefix, name, hint, matched, base](QPainter &p, const QRectF &frame) {
            QColor plain = base, strong = base, faint = base;
            plain.setAlphaF(0.8f);
            strong.setAlphaF(0.95f);
            faint.setAlphaF(0.45f);
            double x = frame.left();
            const double limit = frame.right();
            const auto draw = [&](const QString &text, bool bold, const QColor &color) {
                const QFont font = rowFont(bold);
                const QFontMetricsF metrics(font);
                p.setFont(font);
                p.setPen(color);
                const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, limit - x));
                p.drawText(QPointF(x, frame.center().y() + (metrics.ascent() - metrics.descent()) / 2), shown);
                x += metrics.horizontalAdvance(shown);
            };
            draw(prefix, false, plain);
            // The name letter by letter, the matched ones bold.
            for (int i = 0; i < name.size() && x < limit; ++i) {
                const bool bold = std::find(matched.begin(), matched.end(), i) != matched.end();
                draw(QString(name[i]), bold, bold ? strong : plain);
            }
            if (!hint.isEmpty() && x < limit) draw(hint, false, faint);
        };
        popup.paint(painter, rect, dark);
    };
    m_list->onTap = [this](int index) {
        if (onSelect && index >= 0 && size_t(index) < m_rows.size()) onSelect(m_rows[size_t(index)].command);
    };
    setFixedSize(menuWidth, heightFor(0));
}

SlashCommandMenuView::~SlashCommandMenuView() = default;

int SlashCommandMenuView::heightFor(size_t rows) { return int(std::min<size_t>(rows, visibleRows) * 22 + 8); }

void SlashCommandMenuView::setRows(std::vector<SlashCommandRanking::Ranked> rows)
{
    m_rows = std::move(rows);
    setFixedSize(menuWidth, heightFor(m_rows.size()));
    m_list->setGeometry(rect());
    m_list->setRowCount(int(m_rows.size()));
}

void SlashCommandMenuView::setSelectedIndex(int index)
{
    if (index < 0 || size_t(index) >= m_rows.size()) {
        m_list->setSelectedRow(std::nullopt);
        return;
    }
    // The first row with that command's name is the one shown active.
    const std::string &name = m_rows[size_t(index)].command.name;
    int shown = index;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].command.name == name) {
            shown = int(i);
            break;
        }
    m_list->setSelectedRow(shown);
    m_list->scrollRowIntoView(shown);
}

std::optional<int> SlashCommandMenuView::highlightedRow() const { return m_list->selectedRow(); }

void SlashCommandMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Made on the first paint, when the palette is the one shown.
    if (!m_card) m_card = std::make_unique<PopupCardBackground>(this, cornerRadius, isDark(*this));
    m_card->setDark(isDark(*this));
    m_card->paint(painter, rect());
}

} // namespace tamb
