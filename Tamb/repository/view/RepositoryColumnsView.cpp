/*
 * Arranges the four given widgets for the rung that RepositoryState reports and keeps the resize
 * handles on their boundaries. A drag passes from the handle through RepositoryColumns, which
 * turns the distance into a width or a fraction, into the defaults store; relayout then reads the
 * store back and records the resulting widths as the base for the next drag. On a resize the state
 * has to get the new width before relayout reads its rung.
 */
#include "repository/view/RepositoryColumnsView.h"

#include <QtGui/QPainter>

#include <cmath>

#include "foundation/DefaultsStore.h"
#include "repository/RepositoryColumns.h"
#include "repository/view/ColumnResizeHandle.h"
#include "look/palette/WindowCanvas.h"

namespace tamb {

namespace {

constexpr std::string_view kNavigatorWidthKey = "repositoryNavigatorWidth";
// Wide and medium share this one fraction, so a drag or reset in either also changes the list in
// the other.
constexpr std::string_view kListFractionKey = "repositoryListFraction";

// The one-point rule under the narrow stack's list; dark, it keeps a
// point clear at each end.
class SeparatorRule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int pad = isDarkScheme(*this) ? 1 : 0;
        // Dark, a rule 300 wide is filled from 1 to 299.
        painter.fillRect(QRect(pad, 0, width() - 2 * pad, height()), palette().color(QPalette::Mid));
    }
};

int px(double value) { return int(std::lround(value)); }

} // namespace

RepositoryColumnsView::RepositoryColumnsView(RepositoryState &state, QWidget *navigator, QWidget *scopeBar, QWidget *list,
                                             QWidget *detail, QWidget *parent)
    : QWidget(parent), m_state(state), m_navigator(navigator), m_scopeBar(scopeBar), m_list(list), m_detail(detail)
{
    setObjectName(QStringLiteral("repositoryColumns"));
    // All four are dereferenced here and in relayout, so none may be null.
    for (QWidget *column : {m_navigator, m_scopeBar, m_list, m_detail}) column->setParent(this);
    m_separator = new SeparatorRule(this);
    m_separator->setObjectName(QStringLiteral("repositoryListSeparator"));
    m_navigatorHandle = new ColumnResizeHandle(this);
    m_navigatorHandle->setObjectName(QStringLiteral("repositoryNavigatorHandle"));
    m_listHandle = new ColumnResizeHandle(this);
    m_listHandle->setObjectName(QStringLiteral("repositoryListHandle"));

    m_navigatorHandle->onDrag = [this](double distance) {
        // The distance counts from the boundary as last placed, hence the base m_navigatorWidth.
        // If 220 is dragged by 10 and ends up as 230, relayout moves the handle and the base
        // there, and the next distance counts from 230.
        store().setDouble(kNavigatorWidthKey, RepositoryColumns::draggedNavigatorWidth(m_navigatorWidth, distance, width()));
        relayout();
    };
    m_navigatorHandle->onReset = [this] {
        store().setDouble(kNavigatorWidthKey, RepositoryColumns::defaultNavigatorWidth);
        relayout();
    };
    m_listHandle->onDrag = [this](double distance) {
        if (m_state.rung() == RepositoryState::Rung::Wide) {
            const std::optional<double> fraction =
                RepositoryColumns::draggedWideListFraction(m_listWidth, distance, width(), m_navigatorWidth);
            // No fraction came out of this drag, so the stored one and the layout stay as they
            // are.
            if (!fraction) return;
            store().setDouble(kListFractionKey, *fraction);
        } else {
            // The list starts at the left edge here, so no navigator width enters the sum. The
            // narrow rung hides this handle.
            store().setDouble(kListFractionKey, RepositoryColumns::draggedMediumListFraction(m_listWidth, distance, width()));
        }
        relayout();
    };
    m_listHandle->onReset = [this] {
        store().setDouble(kListFractionKey, RepositoryColumns::defaultListFraction);
        relayout();
    };
}

// Read at each use, so a store assigned later takes effect from the next relayout; assigning it
// doesn't lay out anything by itself.
DefaultsStore &RepositoryColumnsView::store() const { return defaults ? *defaults : appDefaults(); }

double RepositoryColumnsView::storedNavigatorWidth() const
{
    // The value as chosen: relayout fits it to the present width without writing it back, so a
    // window made small for a while doesn't lose the choice.
    return store().number(kNavigatorWidthKey, RepositoryColumns::defaultNavigatorWidth);
}

double RepositoryColumnsView::storedListFraction() const
{
    return store().number(kListFractionKey, RepositoryColumns::defaultListFraction);
}

void RepositoryColumnsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_state.layout(width());
    relayout();
}

void RepositoryColumnsView::relayout()
{
    const double w = width();
    const double h = height();
    const RepositoryState::Rung rung = m_state.rung();
    const int handleWidth = int(RepositoryColumns::handleWidth);
    auto placeHandle = [&](ColumnResizeHandle *handle, double boundary) {
        // The handle straddles its boundary: one 8 wide at 220 starts at 216. It is raised because
        // it overlaps the columns on both sides and must get the pointer first.
        handle->setGeometry(px(boundary - RepositoryColumns::handleWidth / 2), 0, handleWidth, int(h));
        handle->show();
        handle->raise();
    };
    // Only the narrow rung shows it again; otherwise it would linger after the view has widened.
    m_separator->hide();
    switch (rung) {
    case RepositoryState::Rung::Wide: {
        const double navigator = RepositoryColumns::navigatorWidth(storedNavigatorWidth(), w);
        const double list = RepositoryColumns::wideListWidth(storedListFraction(), w, navigator);
        m_navigatorWidth = navigator;
        m_listWidth = list;
        m_scopeBar->hide();
        m_navigator->setGeometry(0, 0, px(navigator), int(h));
        m_navigator->show();
        // The width is the difference of two rounded edges, so neighbours meet. A navigator of
        // 200.4 and a list of 300.4 have edges at 200 and 501, thus a list of 301; rounding 300.4
        // by itself would leave a gap of one before the detail.
        m_list->setGeometry(px(navigator), 0, px(navigator + list) - px(navigator), int(h));
        m_detail->setGeometry(px(navigator + list), 0, std::max(0, int(w) - px(navigator + list)), int(h));
        placeHandle(m_navigatorHandle, navigator);
        placeHandle(m_listHandle, navigator + list);
        break;
    }
    case RepositoryState::Rung::Medium: {
        const double list = RepositoryColumns::mediumListWidth(storedListFraction(), w);
        // No navigator takes up width in this rung, so the recorded base is zero.
        m_navigatorWidth = 0;
        m_listWidth = list;
        m_navigator->hide();
        m_navigatorHandle->hide();
        const int bar = int(RepositoryColumns::scopeBarHeight);
        m_scopeBar->setGeometry(0, 0, px(list), bar);
        m_scopeBar->show();
        // The bar takes its height off the list, which stops at zero in a very low view.
        m_list->setGeometry(0, bar, px(list), std::max(0, int(h) - bar));
        m_detail->setGeometry(px(list), 0, std::max(0, int(w) - px(list)), int(h));
        placeHandle(m_listHandle, list);
        break;
    }
    case RepositoryState::Rung::Narrow: {
        m_navigator->hide();
        m_navigatorHandle->hide();
        m_listHandle->hide();
        const int bar = int(RepositoryColumns::scopeBarHeight);
        const int listHeight = px(RepositoryColumns::narrowListHeight(h));
        m_scopeBar->setGeometry(0, 0, int(w), bar);
        m_scopeBar->show();
        m_list->setGeometry(0, bar, int(w), listHeight);
        // With a bar of 30 and a list of 200, the rule sits at 230 and the detail begins at 231.
        m_separator->setGeometry(0, bar + listHeight, int(w), 1);
        m_separator->show();
        const int detailTop = bar + listHeight + 1;
        m_detail->setGeometry(0, detailTop, int(w), std::max(0, int(h) - detailTop));
        break;
    }
    }
    m_list->show();
    m_detail->show();
}

} // namespace tamb
