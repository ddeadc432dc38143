/*
 * Keeps the process-wide list of claiming views and supplies a child view that covers its host to
 * claim a cursor for it. CursorClaim::apply finds or makes that child and hands it the cursor and
 * resolver; the child registers itself and follows its parent's size through an event filter.
 */
#include "foundation/view/CursorClaim.h"

#include <QtCore/QEvent>

#include <algorithm>

namespace tamb {

bool isHitTestTarget(const QWidget &view, const QPoint &globalPoint)
{
    QWidget *window = view.window();
    if (!window || window == &view) return true;
    QWidget *hit = window->childAt(window->mapFromGlobal(globalPoint));
    // A descendant lying over the view still counts as the view; a sibling that covers it does
    // not.
    return hit && (hit == &view || view.isAncestorOf(hit));
}

namespace CursorClaimRegistry {

namespace {
std::vector<QPointer<QWidget>> &registry()
{
    static std::vector<QPointer<QWidget>> views;
    return views;
}
} // namespace

void add(QWidget *view)
{
    auto &views = registry();
    std::erase_if(views, [](const QPointer<QWidget> &held) { return !held; });
    // Duplicates are refused because a claim view adds itself again at each change of parent.
    if (view && std::find(views.begin(), views.end(), view) == views.end()) views.emplace_back(view);
}

std::vector<QPointer<QWidget>> views()
{
    auto &views = registry();
    std::erase_if(views, [](const QPointer<QWidget> &held) { return !held; });
    // Callers get a copy, so views added later do not disturb their loop.
    return views;
}

} // namespace CursorClaimRegistry

CursorClaimView::CursorClaimView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cursorClaim"));
    setFocusPolicy(Qt::NoFocus);
    // Moves with no button held reach it, and go on to its host (it takes
    // no event itself): a host that tracks the pointer still sees them.
    setMouseTracking(true);
    if (parent) {
        parent->installEventFilter(this);
        coverParent();
        lower();
    }
    if (parent) CursorClaimRegistry::add(this);
}

void CursorClaimView::setClaimsHits(bool claims)
{
    m_claimsHits = claims;
    // childAt skips widgets with this attribute, so a view that claims no hits is reached through
    // the overlay list and not as the hit view.
    setAttribute(Qt::WA_TransparentForMouseEvents, !claims);
}

std::optional<Qt::CursorShape> CursorClaimView::cursorAt(QPointF point) const
{
    // An empty answer from the resolver falls back to the fixed cursor; if that is empty too, the
    // view claims nothing.
    if (resolve)
        if (const std::optional<Qt::CursorShape> resolved = resolve(point)) return resolved;
    return cursor;
}

bool CursorClaimView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (QWidget *parent = parentWidget()) {
            parent->installEventFilter(this);
            coverParent();
            lower();
        }
        CursorClaimRegistry::add(this);
    }
    return QWidget::event(event);
}

bool CursorClaimView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter stays installed on a former parent, whose resizes are ignored by this comparison.
    if (watched == parentWidget() && event->type() == QEvent::Resize) coverParent();
    return QWidget::eventFilter(watched, event);
}

void CursorClaimView::coverParent()
{
    if (QWidget *parent = parentWidget()) setGeometry(parent->rect());
}

CursorClaimView *CursorClaim::of(const QWidget *host)
{
    // Searching direct children only keeps a nested host's claim view from being taken for this
    // one's.
    return host ? host->findChild<CursorClaimView *>(QStringLiteral("cursorClaim"), Qt::FindDirectChildrenOnly) : nullptr;
}

CursorClaimView *CursorClaim::apply(QWidget *host) const
{
    if (!host) return nullptr;
    CursorClaimView *view = of(host);
    if (!view) {
        view = new CursorClaimView(host);
        // A child created after its parent was shown stays hidden until it is shown itself.
        view->show();
    }
    view->cursor = cursor;
    view->resolve = resolve;
    view->setClaimsHits(claimsHits);
    return view;
}

} // namespace tamb
