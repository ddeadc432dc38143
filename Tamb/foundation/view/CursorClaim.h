#pragma once

#include "foundation/CursorProviding.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tamb {

// Whether a hit test at a point (global coordinates) made from the view's
// window lands on the view or one of its children: false when another view
// lies over it there, or nothing but the window itself is hit; true for a
// view in no window (or that is its own window).
bool isHitTestTarget(const QWidget &view, const QPoint &globalPoint);

// The process-wide registry of views that claim cursors without taking the
// mouse: a view adds itself when it enters a window and leaves by going
// away (it is held weakly). The cursor arbiter reads it. Main thread.
namespace CursorClaimRegistry {
void add(QWidget *view);
// The views still alive, in the order they joined.
std::vector<QPointer<QWidget>> views();
} // namespace CursorClaimRegistry

// A transparent view behind a view's content that answers the cursor
// arbiter for the area it covers: a fixed cursor, or one computed from the
// pointer's position. With `claimsHits` false it lets clicks (and the
// arbiter's hit test) through to what lies beneath, yet still answers with
// its cursor. It always covers its parent. Main thread.
class CursorClaimView final : public QWidget, public CursorOverlayClaiming {
public:
    // A point in the view's own coordinates (top-left origin) to a cursor,
    // or none to fall back to `cursor`.
    using Resolve = std::function<std::optional<Qt::CursorShape>(QPointF)>;

    explicit CursorClaimView(QWidget *parent = nullptr);

    Qt::CursorShape cursor = Qt::ArrowCursor;
    Resolve resolve;
    bool claimsHits() const { return m_claimsHits; }
    void setClaimsHits(bool claims);

    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void coverParent();

    bool m_claimsHits = true;
};

// What a view states about the cursor over it; `apply` puts (the first time)
// or updates the claim view behind the host's content.
struct CursorClaim {
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool claimsHits = true;
    CursorClaimView::Resolve resolve;

    // The host's claim view, made on first use and updated on every call.
    CursorClaimView *apply(QWidget *host) const;
    // The claim view a host holds, when it has one.
    static CursorClaimView *of(const QWidget *host);
};

} // namespace tamb
