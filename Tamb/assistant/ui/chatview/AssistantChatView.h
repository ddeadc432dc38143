#pragma once

#include "assistant/ui/transcript/view/TranscriptView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/Observable.h"

class QAction;
class QMenu;
class QTimer;
class QVBoxLayout;

namespace tamb {

struct ChromeFade;
class AssistantState;
class Clock;
class ChatMessage;
class CardBandView;
class ChatEmptyStateView;
class ChatPillRow;
class ComposerView;
class DefaultsStore;
class LiveResizeReporter;
class QueuedDragGhost;
class StatusGlyphLayerView;
class TranscriptView;
class TurnStatusContent;
struct AssistantOpenActions;
struct BlameCommit;
struct SelectionAskContext;

// A chat tab's screen. Its content fills it: the chat's transcript, or the
// empty state while the chat has no messages. The bottom chrome sits at its
// foot, at most as wide as the reading width and centred: the pill row
// hangs over the transcript's lower edge, then the band of cards, the
// queued messages and the composer. The composer may grow to half the
// screen. Main thread.
//
// The screen reaches its window and pane only through `Host`, whose
// callbacks hold them weakly: after the tab closes they do nothing.
class AssistantChatView final : public QWidget {
public:
    struct Host {
        // The pane's hooks, owned by this tab: the focus hook and the
        // source of the selection to ask about. The unregistering calls
        // clear a hook only while this tab still owns it.
        std::function<void(std::function<void()> focus)> registerFocus;
        std::function<void()> unregisterFocus;
        std::function<void(std::function<std::optional<SelectionAskContext>()> source)> registerSelectionSource;
        std::function<void()> unregisterSelectionSource;
        // Whether the window's active pane is this chat's pane, and making
        // it so.
        std::function<bool()> isPaneActive;
        std::function<void()> activatePane;
        // Whether this chat's tab is still the one its pane shows.
        std::function<bool()> showsTab;
        // The panes are being resized (a divider is dragged).
        std::function<bool()> panesResizing;
        // The clock the window's live resize settles on; the system's when none.
        Clock *clock = nullptr;
        // Calls back on any change of the window model; the connection ends
        // the observation.
        std::function<Connection(std::function<void()>)> observeWindow;
        // A new assistant tab in this chat's pane.
        std::function<void()> newAssistantTab;
        // Shows a commit of the repository holding `url` in the window.
        std::function<void(const BlameCommit &commit, const std::string &url)> showCommit;
        // The window's link-resolution generation (0 without a window).
        std::function<int()> resolveGeneration;
        // The window's entries asking about the pane's selection, and a
        // link's menu entries, as menu actions.
        std::function<QList<QAction *>()> selectionAskItems;
        std::function<QList<QAction *>(const std::string &link)> linkMenuItems;
        // The assistant section of the settings window.
        std::function<void()> openAssistantSettings;
        // The height of the window chrome over the column's top.
        double topInset = 0;
    };

    AssistantChatView(std::shared_ptr<AssistantState> state, Host host, DefaultsStore *defaults, bool dark,
                      QWidget *parent = nullptr);
    ~AssistantChatView() override;

    const std::shared_ptr<AssistantState> &state() const { return m_state; }
    // The height of the window chrome over the screen's top: the chrome over
    // the column's top less how far below the column's top the screen lies
    // (none when the column places the screen below its chrome).
    double topInset() const;
    // The chrome over the column's top changed (a tab strip came or went).
    void setColumnTopInset(double topInset);
    // The content shown now: the transcript, or the empty state.
    QWidget *content() const;
    TranscriptView *transcript() const { return m_transcript; }
    ChatEmptyStateView *emptyState() const { return m_empty; }
    ComposerView *composer() const { return m_composer; }
    // The chip a dragged queued message shows under the pointer.
    QueuedDragGhost *dragGhost() const { return m_ghost; }
    ChatPillRow *pills() const { return m_pills; }
    // The overlay where the transcript lifts the turn's status glyph.
    StatusGlyphLayerView *statusLayer() const { return m_statusLayer; }
    // The turn's status strip (glyph and stats) while the transcript shows
    // it in the status layer: over the status row, or lifted to the foot.
    TurnStatusContent *statusStrip() const;
    // The room between the pill row and the chrome under it.
    static constexpr int pillsGap = 2;
    QWidget *bottomChrome() const { return m_chrome; }
    // The fade behind the chrome, reaching this far above it, and how it
    // paints in a scheme.
    QWidget *chromeFadeView() const { return m_fade; }
    static constexpr int chromeFadeReach = 16;
    static ChromeFade chromeFade(bool dark);
    // Where the band of cards goes: above the queued messages and the
    // composer, below the pill row.
    QVBoxLayout *cardBandSlot() const { return m_bandSlot; }
    CardBandView *cardBand() const { return m_band; }
    // The notice pill while the chat shows a notice, and whether it sits
    // on the pills' line (else it is lifted above them).
    QWidget *noticePill() const;
    // The notice fades in over 0.25 s and out over 0.5 s; its opacity now.
    double noticeOpacity() const;
    static constexpr int noticeFadeInMilliseconds = 250;
    static constexpr int noticeFadeOutMilliseconds = 500;
    bool noticeInline() const { return m_noticeInline; }
    // The usage popover while it is open.
    UsagePopover *usagePopover() const { return m_popover; }
    void setDark(bool dark);

    // What the transcript's rows may do to the chat, its window and its
    // pane, built anew at each update; every action holds them weakly.
    std::shared_ptr<const AssistantOpenActions> openActions() const;

    // The width the transcript lays out at (0 before the first layout) and
    // the width last measured; they differ while a resize goes on.
    double transcriptWidth() const { return m_transcriptWidth; }
    double liveWidth() const { return m_liveWidth; }
    bool resizing() const;
    // The reading width of the chrome; none before the first layout.
    std::optional<double> readingWidth() const;
    double bodySize() const;
    bool fullWidthTranscript() const;
    // The transcript mode the chat shows: the stored mode when its provider
    // offers it, else normal.
    TranscriptMode transcriptMode() const;

    // Opens or closes the usage popover (the gauge's tap).
    void toggleUsage();
    bool showUsage() const;
    // Whether the content is dimmed (its pane is not the active one).
    bool dimmed() const;

    // A press that content inside the transcript took for itself (a link,
    // a picture, a selection; `ProsePressRecords::consumedPressTime`) keeps
    // the next tap within this many seconds from taking the keyboard to
    // the composer.
    static constexpr double handledClickGuard = 1.0;

    // A screen that comes up asks the accounts again once their sign-in
    // labels are this old (seconds).
    static constexpr double accountLabelsMaxAge = 30;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stateChanged(int field);
    void showContent();
    void applyWidth(double width);
    void settleResize();
    void relayout();
    void registerHooks();
    void unregisterHooks();
    void refreshPaneActivity();
    void openUsage();
    void closeUsage();
    void placeNotice(int chromeX, int chromeWidth, int rowBottom);
    void refreshSlashCommands(bool force);
    void runLaunchRefresh();
    void installOpenActions();
    void tap();
    // Tab goes from the composer through the cards above it, top to
    // bottom, then to the transcript's "Resume".
    void orderTabs();
    void placeStatusStrip();
    // Keeps the chat's record of where its pills stand in the window, and
    // the strip placed by it, as they are now.
    void followPillsFrame();
    void watchLastMessage();
    // Everything the transcript shows the chat by; `queue`: its queued
    // messages too (a copy of their pictures, so only when the queue moved).
    void pushTranscriptInputs(bool queue = false);
    // Only what the last message's streaming moves: the status message,
    // the tick and the turn's state (a delta changes nothing else).
    void pushTurnInputs();

    std::shared_ptr<AssistantState> m_state;
    Host m_host;
    DefaultsStore *m_defaults;
    bool m_dark;
    TranscriptView *m_transcript = nullptr;
    ChatEmptyStateView *m_empty = nullptr;
    QWidget *m_chrome = nullptr;
    QWidget *m_dim = nullptr;
    QWidget *m_fade = nullptr;
    StatusGlyphLayerView *m_statusLayer = nullptr;
    class NoticePill;
    NoticePill *m_notice = nullptr;
    class PillFade *m_noticeFade = nullptr;
    bool m_noticeInline = false;
    ChatPillRow *m_pills = nullptr;
    QVBoxLayout *m_bandSlot = nullptr;
    CardBandView *m_band = nullptr;
    QueuedDragGhost *m_ghost = nullptr;
    ComposerView *m_composer = nullptr;
    QPointer<UsagePopover> m_popover;
    LiveResizeReporter *m_liveResize = nullptr;
    double m_transcriptWidth = 0;
    double m_liveWidth = 0;
    bool m_windowResizing = false;
    bool m_lastPanesResizing = false;
    bool m_hooksRegistered = false;
    Connection m_stateChanged;
    Connection m_lastMessageChanged;
    Connection m_windowChanged;
    Connection m_catalogChanged;
    Connection m_agentUpdates;
    Connection m_modeChanged;
    Connection m_fontSizeChanged;
    int m_catalogGeneration = 0;
    // The link-resolution generation of the rows' actions.
    mutable int m_resolveGeneration = 0;
    std::optional<std::string> m_slashContextKey;
};

} // namespace tamb
