#pragma once

#include <optional>
#include <string>

namespace tamb {

// Where a transcript stands with the reader's place and the chat's unread
// anchor: the place is taken from the chat once (the first placement),
// the transcript is revealed once, and a turn after that the mount has
// settled, from when on scrolls are the reader's. Each unread anchor is
// applied once per view, and the chat hears once that the reader saw it
// (the clear waits a turn, so it stays queued meanwhile). A reveal request
// is served once per request, once the rows show its message. Main thread.
class UnreadAnchorState {
public:
    // The first placement: the chat's saved place is applied.
    bool placed() const { return m_placed; }
    void markPlaced() { m_placed = true; }
    // The first reveal (the first anchor step after the placement); whether this was it.
    bool revealed() const { return m_revealed; }
    bool reveal();
    bool mountSettled() const { return m_mountSettled; }
    void settleMount() { m_mountSettled = true; }
    bool positionSettled() const { return m_positionSettled; }
    void settlePosition() { m_positionSettled = true; }

    // A reveal request: served once placed, and once for each request.
    bool requestWaits(const std::optional<std::string> &request) const { return m_placed && request != m_appliedRequest; }
    void requestServed(const std::string &id) { m_appliedRequest = id; }
    void requestCleared()
    {
        m_appliedRequest.reset();
        m_requestWaitsForRows = false;
    }
    // A request for a message the rows do not show yet (its rows come with
    // the next layout) waits for them, unserved.
    void waitForRows(bool waits) { m_requestWaitsForRows = waits; }
    bool requestWaitsForRows() const { return m_requestWaitsForRows; }
    bool requestServedFor(const std::optional<std::string> &anchor) const { return m_appliedRequest == anchor; }

    // An anchor taken away makes the next one new, even for the same message.
    void anchorTakenAway();
    bool applied(const std::optional<std::string> &anchor) const { return m_appliedAnchor == anchor; }
    void markApplied(const std::optional<std::string> &anchor) { m_appliedAnchor = anchor; }
    // The apply a turn later, once however often it is asked for: whether
    // this asks anew; the apply takes it as it starts.
    bool scheduleApply();
    void applyStarts() { m_applyScheduled = false; }

    // Whether the chat may hear now that `pending` was seen: it has not
    // yet for this anchor, and no clear is still queued.
    bool seenMayBeReported(const std::optional<std::string> &pending) const;
    // Seen: the clear is queued; `seenReported` once it ran.
    void consume(const std::string &anchor);
    void seenReported() { m_seenPending = false; }

private:
    bool m_placed = false;
    bool m_revealed = false;
    bool m_mountSettled = false;
    bool m_positionSettled = false;
    std::optional<std::string> m_appliedRequest;
    bool m_requestWaitsForRows = false;
    std::optional<std::string> m_appliedAnchor;
    bool m_applyScheduled = false;
    std::optional<std::string> m_consumedAnchor;
    bool m_seenPending = false;
};

} // namespace tamb
