#pragma once

#include "assistant/ui/chatview/StatusGlyph.h"
#include "foundation/Date.h"
#include "foundation/Observable.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tamb {

class AssistantState;
class ChatMessage;
class WorkItem;

// The stats of a running turn at a moment: the elapsed time, the live
// token count, the phase's words, and whether to offer "Check status".
struct TurnStatsLine {
    std::vector<std::string> items;
    bool checkStatus = false;
};
TurnStatsLine turnStats(const ChatMessage &message, bool backgroundWorkRunning, Date now);

// The agent service's public status page for a chat's agent; the link
// opens only an https address.
QUrl statusPageURL(const AssistantState &state);
bool openStatusPage(const QUrl &url);

// The stats row of the strip: shown while the reply streams; after it
// ends it stays 3 s and fades over 0.6 s, unless a new stream begins; a
// turn the user stopped hides it at once. While it shows on screen it
// reads the stats again on each whole second of the message's age, on the
// motion clock; hidden or faded it wakes for nothing.
class FadingStats : public QWidget {
public:
    // `bodySize`: the chat's text size, which its host gives.
    FadingStats(std::shared_ptr<AssistantState> state, std::shared_ptr<ChatMessage> message, double bodySize, QWidget *parent = nullptr);
    ~FadingStats() override;
    void setStreaming(bool streaming, bool stoppedManually);
    double opacity() const;
    int fadeGeneration() const { return m_fadeGeneration; }
    const TurnStatsLine &shownStats() const { return m_stats; }
    // The size the stats are drawn at: the chat's text size.
    double bodySize() const { return m_bodySize; }
    void refresh();
    // Whether a next second's reading is due.
    bool ticking() const { return bool(m_tickItem); }
    // The "Check status" link's tooltip, "Open " and the status page's
    // host, over the link only.
    std::optional<QString> toolTipAt(QPointF point) const;
    // The width the whole line takes; a narrower row cuts its last words
    // with an ellipsis, "Check status" kept whole at its end.
    double naturalWidth() const;
    QSize sizeHint() const override;
    // One drawn text of the line and where it starts.
    struct Piece {
        QString text;
        double x = 0;
        double width = 0;
        bool link = false;
    };
    // The line laid out in `room` points.
    std::vector<Piece> pieces(double room) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QFont statsFont() const;
    void scheduleTick();
    void stopTicking();
    std::shared_ptr<AssistantState> m_state;
    std::shared_ptr<ChatMessage> m_message;
    double m_bodySize = 12;
    bool m_streaming = false;
    bool m_visible = false;
    int m_fadeGeneration = 0;
    std::optional<double> m_fadeStart;
    std::shared_ptr<WorkItem> m_fadeItem;
    MotionTicker::Token m_fadeTick;
    std::shared_ptr<WorkItem> m_tickItem;
    TurnStatsLine m_stats;
    QRectF m_checkRect;
};

// The turn status strip: the spinning glyph, then the stats. The copy
// lifted into the overlay is always opaque; the copy in the transcript
// hides its glyph and stats while lifted ones show.
class TurnStatusContent : public QWidget {
public:
    TurnStatusContent(std::shared_ptr<AssistantState> state, std::shared_ptr<ChatMessage> message, bool isLiftedCopy, double bodySize,
                      std::function<void()> onTap = {}, QWidget *parent = nullptr);
    ~TurnStatusContent() override;
    void refresh();
    CommandGlyphView *glyph() const { return m_glyph; }
    FadingStats *stats() const { return m_stats; }
    bool glyphShown() const { return m_glyphOpacity > 0; }
    // "Scroll to bottom" over a glyph that takes the tap. The glyph lets
    // the mouse through, so the strip answers for it.
    std::optional<QString> toolTipAt(QPoint point) const;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
    std::shared_ptr<ChatMessage> m_message;
    bool m_lifted = false;
    std::function<void()> m_onTap;
    CommandGlyphView *m_glyph = nullptr;
    FadingStats *m_stats = nullptr;
    double m_glyphOpacity = 1;
    std::vector<Connection> m_connections;
};

} // namespace tamb
