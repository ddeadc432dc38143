/*
 * Turns ref strings into tinted labels and wraps them within the width at hand. The size hint, the
 * height for a width and the final placement in FlowLayout all come from FlowArrangement over the
 * same item sizes, so the height promised to a parent layout matches the rows later placed.
 * RefChips owns no list of its own: its installed layout holds the chips, which setRefs replaces
 * and labels reads back.
 */
#include "repository/view/RefChips.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include "foundation/view/PlainText.h"
#include "look/palette/EditorPalette.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/FlowArrangement.h"
#include "look/palette/WindowCanvas.h"

namespace tamb {

namespace {

// Keeps the items' order, since setGeometry pairs frame i with item i.
std::vector<FlowArrangement::Size> sizesOf(const std::vector<QLayoutItem *> &items)
{
    std::vector<FlowArrangement::Size> sizes;
    sizes.reserve(items.size());
    for (const QLayoutItem *item : items) {
        const QSize hint = item->sizeHint();
        sizes.push_back({double(hint.width()), double(hint.height())});
    }
    return sizes;
}

// One chip: the label on a rounded fill of its colour at 14 %.
class RefChip final : public QLabel {
public:
    // Whether it is a tag is read from the raw ref, before chipText turns that into the shown
    // label.
    RefChip(const std::string &ref, QWidget *parent) : QLabel(parent), m_tag(ref.starts_with("tag: "))
    {
        setObjectName(QStringLiteral("refChip"));
        setTextFormat(Qt::PlainText);
        setText(visibleBidiControls(QString::fromStdString(GitHistoryListView::chipText(ref).first)));
        QFont small = font();
        small.setPointSizeF(11 * 0.75);
        setFont(small);
        // The margins count in the label's size hint and shrink contentsRect, so the text painted
        // there keeps its distance from the fill's edge.
        setContentsMargins(5, 1, 5, 1);
    }
    QColor colour() const
    {
        // Looked up at each paint, so a new palette or scheme shows at the next repaint without
        // rebuilding the chips.
        return m_tag ? RefChips::tagColor(isDarkScheme(*this)) : palette().color(QPalette::Highlight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = colour();
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        painter.setPen(colour());
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    bool m_tag;
};

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int spacing) : ItemListLayout(parent), m_gap(spacing) { setContentsMargins(0, 0, 0, 0); }

QSize FlowLayout::sizeHint() const
{
    // An unbounded width never forces a wrap, so the preferred size is that of a single row.
    const FlowArrangement one = FlowArrangement::arrange(sizesOf(items()), std::numeric_limits<double>::infinity(), m_gap);
    return QSize(int(std::ceil(one.widest)), int(std::ceil(one.height)));
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest chip; the rest wraps.
    int widest = 0;
    for (const QLayoutItem *item : items()) widest = std::max(widest, item->sizeHint().width());
    return QSize(widest, heightForWidth(widest));
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(FlowArrangement::arrange(sizesOf(items()), width, m_gap).height));
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const FlowArrangement flow = FlowArrangement::arrange(sizesOf(items()), rect.width(), m_gap);
    for (size_t i = 0; i < items().size(); ++i) {
        const FlowArrangement::Frame &frame = flow.frames[i];
        // Frames count from the layout's own corner: one at x 44 in a rect starting at 10 lands at
        // 54.
        items()[i]->setGeometry(QRect(rect.x() + int(frame.x), rect.y() + int(frame.y), int(frame.width), int(frame.height)));
    }
}

RefChips::RefChips(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("refChips"));
    // Constructed with this widget as parent, the layout installs itself and is owned here; the
    // other methods reach it through layout().
    new FlowLayout(this, 4);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask for the height at its actual width, which grows as the chips wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RefChips::setRefs(const std::vector<std::string> &refs)
{
    // takeAt hands over the item, and deleting an item doesn't delete its widget, so both go here.
    // Taking index 0 until null empties the layout.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string &ref : refs) layout()->addWidget(new RefChip(ref, this));
}

std::vector<std::string> RefChips::labels() const
{
    std::vector<std::string> labels;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto *chip = qobject_cast<QLabel *>(layout()->itemAt(i)->widget())) labels.push_back(chip->text().toStdString());
    return labels;
}

QColor RefChips::tagColor(bool dark)
{
    const QColor teal = EditorPalette::systemColor(SystemColor::teal, dark);
    if (dark) return teal;
    // Each channel keeps 70 % in the light scheme: 0.5 becomes 0.35.
    return QColor::fromRgbF(teal.redF() * 0.7f, teal.greenF() * 0.7f, teal.blueF() * 0.7f);
}

} // namespace tamb
