#pragma once

#include "git/CommitHoverSource.h"
#include "git/GitBlame.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tamb {

class Clock;
class CommitLookupCache;
class WorkItem;

// The card over a commit hash in text. Views that draw hashes call hover()
// while the pointer is over one; after a 0.35 s rest the commit is looked
// up and its card shows above the reference, with an "Open Diff" button
// that hands the commit to the source's `open`. The card stays while the
// pointer is on the reference or the card, closes 0.2 s after it left
// both, and at once on a key press, a scroll or a click elsewhere. The
// card never takes the keyboard focus: when its window becomes the active
// one other than by a click into it, the window holding the reference is
// made active again.
//
// One for the process (shared()); main thread only.
class CommitHover final : public QObject {
public:
    static constexpr int dwellMilliseconds = 350;
    static constexpr int closeMilliseconds = 200;

    // A null cache looks commits up with git; a null clock is the system's.
    explicit CommitHover(std::unique_ptr<CommitLookupCache> cache = nullptr, Clock *clock = nullptr);
    ~CommitHover() override;
    static CommitHover &shared();

    // The pointer is over the reference `sha` drawn at `rect` of `view`.
    void hover(const std::string &sha, QWidget *view, CommitHoverSource source, const QRectF &rect);
    // Closes everything and forgets the reference.
    void dismiss();

    // --- State, for the views' owners and tests ---
    bool hasTarget() const { return m_target.has_value(); }
    bool isMiss() const { return m_target && m_target->isMiss; }
    bool isDwellPending() const;
    bool isClosePending() const;
    bool isMonitoring() const { return m_monitoring; }
    bool isWatchingKeyWindow() const { return bool(m_keyObserver); }
    QWidget *popover() const { return m_popover; }
    const std::optional<BlameCommit> &shownCommit() const { return m_shownCommit; }
    CommitLookupCache &cache() const { return *m_cache; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Target {
        std::string sha;
        QRectF rect;
        QPointer<QWidget> view;
        CommitHoverSource source;
        bool isMiss = false;
    };

    void dwellFired();
    void lookupFinished(std::optional<BlameCommit> commit, const std::string &sha, const QRectF &rect, QWidget *view);
    void show(const BlameCommit &commit);
    void handleEvent(QObject *receiver, QEvent *event);
    bool pointerOnTarget(QObject *receiver, const QPointF &globalPosition) const;
    void scheduleClose();
    void closeFired();
    void setMonitoring(bool on);
    // Follows the card window becoming the active window, for as long as
    // the card shows.
    void watchKeyWindow(QWidget *card, QWidget *owner);

    std::unique_ptr<CommitLookupCache> m_cache;
    Clock *m_clock;
    std::optional<Target> m_target;
    std::shared_ptr<WorkItem> m_dwellWork;
    std::shared_ptr<WorkItem> m_closeWork;
    QPointer<QWidget> m_popover;
    std::optional<BlameCommit> m_shownCommit;
    bool m_monitoring = false;
    QMetaObject::Connection m_keyObserver;
};

} // namespace tamb
