#pragma once

#include "assistant/model/TranscriptMode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

struct PendingMessage;

// What the chat's screen last told its transcript, derived from the chat
// and the settings: the turn's state, the detail level and reading size,
// the queue, the unread anchor and its reveal request, whether the window
// is the key one and the pane the active one, the column's measure and the
// chrome above and below the rows. The transcript reads none of these from
// anywhere else. Each setter takes a value once and says whether it was a
// change, so the view acts only on changes. Main thread.
class TranscriptInputs {
public:
    using Queue = std::shared_ptr<const std::vector<PendingMessage>>;

    bool setResponding(bool responding) { return take(m_responding, responding); }
    bool setPaused(bool paused) { return take(m_paused, paused); }
    bool setWorkingInBackground(bool working) { return take(m_workingInBackground, working); }
    bool responding() const { return m_responding; }
    bool paused() const { return m_paused; }
    // The agent works on in the background and nothing waits for the user.
    bool workingInBackground() const { return m_workingInBackground && !m_paused; }

    bool setMode(TranscriptMode mode) { return take(m_mode, mode); }
    // A size that is not positive is no reading size: it is not taken.
    bool setBodySize(double size);
    TranscriptMode mode() const { return m_mode; }
    double bodySize() const { return m_bodySize; }

    // An empty queue is no queue. A queue that holds the same messages (by
    // their ids, texts, selections and pictures) under the same hold is no change.
    bool setQueue(Queue queued, bool held);
    const Queue &queue() const { return m_queued; }
    bool queueHeld() const { return m_queueHeld; }
    bool hasVisibleQueue() const { return m_queued && !m_queued->empty(); }

    bool setPendingUnreadAnchor(std::optional<std::string> id) { return take(m_pendingUnreadAnchor, std::move(id)); }
    bool setRevealAnchorRequest(std::optional<std::string> id) { return take(m_revealAnchorRequest, std::move(id)); }
    const std::optional<std::string> &pendingUnreadAnchor() const { return m_pendingUnreadAnchor; }
    const std::optional<std::string> &revealAnchorRequest() const { return m_revealAnchorRequest; }
    void setUnreadTopContext(double points) { m_unreadTopContext = points; }
    double unreadTopContext() const { return m_unreadTopContext; }

    bool setWindowKey(bool key) { return take(m_windowKey, key); }
    bool setPaneActive(bool active) { return take(m_paneActive, active); }
    bool windowKey() const { return m_windowKey; }
    bool paneActive() const { return m_paneActive; }

    // The count of the chat's selection drops: the first is where the chat
    // stands; whether this one is a new drop after it.
    bool takeSelectionDrop(int count);

    bool setFullWidth(bool full) { return take(m_fullWidth, full); }
    bool setResizing(bool resizing) { return take(m_resizing, resizing); }
    bool fullWidth() const { return m_fullWidth; }
    bool resizing() const { return m_resizing; }

    bool setStatusMessageID(std::optional<std::string> id) { return take(m_statusMessageID, std::move(id)); }
    const std::optional<std::string> &statusMessageID() const { return m_statusMessageID; }
    bool setStreamingTick(int64_t tick) { return take(m_streamingTick, tick); }
    int64_t streamingTick() const { return m_streamingTick; }
    bool setAwaitingCardID(std::optional<std::string> id) { return take(m_awaitingCardID, std::move(id)); }
    const std::optional<std::string> &awaitingCardID() const { return m_awaitingCardID; }

    // Insets are never negative: a negative one is taken as none.
    bool setTopInset(double inset) { return take(m_topInset, inset < 0 ? 0.0 : inset); }
    bool setBottomInset(double inset) { return take(m_bottomInset, inset < 0 ? 0.0 : inset); }
    double topInset() const { return m_topInset; }
    double bottomInset() const { return m_bottomInset; }

private:
    template <typename T, typename U>
    static bool take(T &field, U &&value)
    {
        if (field == value) return false;
        field = std::forward<U>(value);
        return true;
    }

    bool m_responding = false;
    bool m_paused = false;
    bool m_workingInBackground = false;
    TranscriptMode m_mode = TranscriptMode::Normal;
    double m_bodySize = 12;
    Queue m_queued;
    bool m_queueHeld = false;
    std::optional<std::string> m_pendingUnreadAnchor;
    std::optional<std::string> m_revealAnchorRequest;
    double m_unreadTopContext = 0;
    bool m_windowKey = true;
    bool m_paneActive = false;
    std::optional<int> m_selectionDrop;
    bool m_fullWidth = false;
    bool m_resizing = false;
    std::optional<std::string> m_statusMessageID;
    int64_t m_streamingTick = 0;
    std::optional<std::string> m_awaitingCardID;
    double m_topInset = 0;
    double m_bottomInset = 0;
};

} // namespace tamb
