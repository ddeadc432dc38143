#pragma once

#include <functional>
#include <optional>
#include <string>

class QObject;
class QTimer;

namespace tamb {

// Whether a transcript follows its end, and the glides that move it: the
// reader keeps to the end until they scroll away; a glide, a selection
// drag, a live scroll (a held scroll bar) or an opening card holds
// following for as long as it lasts. A glide eases out over 0.3 s of the
// view's clock towards the end or towards a row's place, both taken again
// at every step: content that grows meanwhile is reached, and a row that
// rows measured meanwhile moved is met where it stands. The view's own
// scrolls are marked, so they are never taken as the reader's. The timers
// only wake the view to look at its clock. Main thread.
class ScrollFollow {
public:
    static constexpr double glideDuration = 0.3;
    // An opening holds following this long.
    static constexpr double toggleHoldSeconds = 0.35;

    // The timers are the owner's children.
    ScrollFollow(QObject *owner, std::function<void()> glideTick, std::function<void()> toggleHoldFired);

    bool following() const { return m_following; }
    void setFollowing(bool following) { m_following = following; }
    bool held() const { return m_held; }
    void setHeld(bool held) { m_held = held; }
    bool liveScrolling() const { return m_liveScrolling; }
    void setLiveScrolling(bool live) { m_liveScrolling = live; }
    // Following, and nothing holds it.
    bool active() const { return m_following && !m_held && !m_liveScrolling; }

    // The view scrolls itself: the mark before, to put back after.
    bool markOwnScroll(bool own)
    {
        const bool was = m_ownScroll;
        m_ownScroll = own;
        return was;
    }
    bool ownScroll() const { return m_ownScroll; }

    // Following is decided once for a burst of the reader's scroll steps:
    // whether this asks for the evaluation anew; whether one was asked for
    // (which it takes).
    bool scheduleEvaluation();
    bool takeEvaluation();
    bool evaluationScheduled() const { return m_evaluationScheduled; }

    // A card came to wait for the user: while the reader follows the end
    // the view keeps them there as the room under the rows grows for it.
    // A card replacing another, a live scroll or a step away drops that.
    void cardChanged(bool hadCard, bool hasCard) { m_cardReveal = !hadCard && hasCard && active(); }
    bool cardRevealPending() const { return m_cardReveal; }
    void dropCardReveal() { m_cardReveal = false; }
    // The room grew (`grew`): whether that reveals the card, once.
    bool takeCardReveal(bool grew);

    bool gliding() const { return m_glideFrom.has_value(); }
    // A glide to the row `rowKey`'s place (`place`, where it stands now)
    // rather than to the end. The view moves the place as the row moves.
    void setGlideRow(std::string rowKey, double place)
    {
        m_glideRow = std::move(rowKey);
        m_glideTarget = place;
    }
    void setGlideToEnd()
    {
        m_glideRow.reset();
        m_glideTarget.reset();
    }
    // The row a glide goes to (none: the end).
    const std::optional<std::string> &glideRow() const { return m_glideRow; }
    void moveGlideTarget(double place)
    {
        if (m_glideRow) m_glideTarget = place;
    }
    void startGlide(double from, double now);
    struct GlideFrame {
        double y = 0;
        bool done = false;
    };
    // Where the glide stands at `now`, with the end at `bottom`. Gliding only.
    GlideFrame glideFrame(double now, double bottom) const;
    struct GlideEnd {
        bool wasGliding = false;
        std::optional<double> rowTarget;
    };
    // Stops the glide where it is; following is no longer held by it.
    GlideEnd endGlide();

    // An opening holds following from `now` on.
    void holdForToggle(double now);
    // The hold's timer fired: whether the hold ends now by the clock (a
    // clock that has not got there yet is looked at again a frame later).
    bool toggleHoldDue(double now);

private:
    bool m_following = true;
    bool m_held = false;
    bool m_liveScrolling = false;
    bool m_ownScroll = false;
    bool m_evaluationScheduled = false;
    bool m_cardReveal = false;
    QTimer *m_glideTimer = nullptr;
    std::optional<double> m_glideFrom;
    std::optional<std::string> m_glideRow;
    std::optional<double> m_glideTarget;
    double m_glideStarted = 0;
    QTimer *m_toggleHoldTimer = nullptr;
    std::optional<double> m_toggleHoldUntil;
};

} // namespace tamb
