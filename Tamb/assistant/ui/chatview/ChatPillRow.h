#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "foundation/Date.h"

#include "assistant/ui/chatview/ChatMenus.h"
#include "foundation/Observable.h"

class QMenu;

namespace tamb {

class AnchoredMenu;
class AppearanceMask;
class AssistantState;
class TambGlass;

// A pill of the chat's floating row that pops its menu up on mouse-down.
// The menu is built at each press, so it shows the chat as it is then; a
// press while it is open closes it. Main thread.
class PillMenuButton final : public QWidget {
public:
    PillMenuButton(const QString &text, std::function<QMenu *(QWidget *parent)> build, QWidget *parent = nullptr);
    ~PillMenuButton() override;

    void setText(const QString &text);
    QString text() const { return m_text; }
    // Where the row is too narrow the label gives way by whole words: the
    // first `count` words and an ellipsis ("Opus…"), or the ellipsis alone
    // at 0; the whole label at its word count or more.
    int wordCount() const;
    void showWords(int count);
    int shownWords() const { return m_shownWords; }
    // The label as drawn.
    QString shownText() const;
    // Semibold, as the account pill's provider name is set.
    void setBold(bool bold);
    // The "bolt.fill" symbol after the text (the model pill while fast mode
    // is on), 9 points, 3 points after it.
    void setBolt(bool bolt);
    bool showsBolt() const { return m_bolt; }
    void setFixedWidthHint(int width) { m_fixedWidth = width; updateGeometry(); }
    void setIconPainter(std::function<void(QPainter &, const QRectF &)> paint) { m_icon = std::move(paint); update(); }
    // The menu while it is open.
    QMenu *openMenu() const;
    // Presses as a click would: opens the menu, or closes the open one.
    void press();
    void setDark(bool dark) { m_dark = dark; update(); }
    // The hover fill's insets in the pill (vertical, leading, trailing):
    // 3, 0, 0 unless told.
    void setHoverInsets(double vertical, double leading, double trailing);
    // Room after the label, still the pill's (its clicks and its menu): the
    // last selector of a capsule reaches the capsule's edge this way, its
    // hover fill kept clear of it.
    void setTrailingPadding(double padding);
    double trailingPadding() const { return m_trailingPadding; }
    // Told each change of the pointer over the pill, after the fill took it.
    void setHoverReporting(std::function<void(bool)> reporting) { m_reporting = std::move(reporting); }
    // How much of the hover fill shows now, 0 to 1.
    double hoverPresence() const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_text;
    int m_shownWords = std::numeric_limits<int>::max();
    std::function<void(QPainter &, const QRectF &)> m_icon;
    std::unique_ptr<AnchoredMenu> m_menu;
    void setHovering(bool hovering);
    HeaderHoverFade m_hover;
    MotionTicker::Token m_hoverTick;
    std::function<void(bool)> m_reporting;
    double m_hoverInsets[3] = {3, 0, 0};
    bool m_bold = false;
    bool m_bolt = false;
    bool m_dark = false;
    int m_fixedWidth = 0;
    double m_trailingPadding = 0;
};

class ActionsPill;
class BackgroundTasksPopover;

// The leading segment of the background-work pill: one glyph and count per
// kind of running work (a schedule's next fire time for schedules), the
// help text of the work, the seam where the trailing control begins, and a
// click that opens or closes the popover of the tasks. Drawn by the pill at
// its animated size on the pill's glass. Main thread.
class BackgroundTasksSegment final : public QWidget {
public:
    explicit BackgroundTasksSegment(ActionsPill *pill);
    ~BackgroundTasksSegment() override;
    // The label's width: the entries, their insets and the 31 points that
    // lie under the trailing control.
    double naturalWidth() const;
    // "2 agents, 1 shell running in the background; a wake-up scheduled
    // for 3:45 PM".
    static QString helpText(const std::vector<AssistantBackgroundTask> &tasks);
    // Each entry's text, in kind order: a count, or a schedule's time.
    static std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> entries(const std::vector<AssistantBackgroundTask> &tasks);
    // Where each entry's glyph begins, from the label's leading edge, and
    // the label's natural width (as naturalWidth gives it).
    struct Placed {
        AssistantBackgroundTask::Kind kind;
        QString text;
        double x = 0;
    };
    static std::vector<Placed> place(const std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> &entries);
    static double naturalWidth(const std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> &entries);
    BackgroundTasksPopover *popover() const;
    void togglePopover();
    void refreshPopover();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ActionsPill *m_pill;
    QPointer<BackgroundTasksPopover> m_popover;
};

// The background-work pill: the chat actions control, and while the chat's
// agent works in the background or a schedule waits, a segment at its
// leading side that slides out from under the control and joins it in one
// capsule. The segment opens 0.4 s after work starts (work that ends sooner
// never shows), docks 0.24 s later and shows its seam 0.12 s after that;
// after the last task ends it stays 1.2 s, undocks, closes 0.21 s later and
// goes 0.44 s after that. Motion runs on the shared ticker's clock. Main
// thread.
class ActionsPill final : public QWidget {
public:
    struct Work {
        // The background tasks, then the schedule rows.
        std::vector<AssistantBackgroundTask> tasks;
        // Changes with the per-kind counts and the first schedule's time.
        std::string signature;
        std::vector<AssistantBackgroundTask> justEnded;
        std::set<std::string> stopping;
        friend bool operator==(const Work &, const Work &) = default;
    };
    // The segment reaches this far (a signed spacing) under the trailing control.
    static constexpr double pillOverlap = -32;

    // Where the segment stands for an openness and a docking (each 0…1,
    // 1 at rest when open or docked) and a natural width.
    struct Geometry {
        double opacity = 0;
        double scale = 0.8;
        double offset = 32;
        double width = 12;
        double height = 16;
        double trailingSpace = -18;
        friend bool operator==(const Geometry &, const Geometry &) = default;
    };
    static Geometry segmentGeometry(double openness, double docking, double natural);
    // v on whole device pixels (halves away from zero); rounded to whole
    // points when the scale is 0.
    static double snap(double value, double scale);
    // A snapped frame: the width never below 1.
    static QSizeF snappedFrame(double width, double height, double scale);

    ActionsPill(std::function<void(const std::string &id)> onStop, std::function<Date()> now, QWidget *trailing,
                QWidget *parent = nullptr);
    ~ActionsPill() override;

    void setWork(Work work);
    const Work &work() const { return m_work; }
    // The tasks the segment shows: the running ones, else (until the
    // segment is dropped) the ones that just ended.
    const std::vector<AssistantBackgroundTask> &shownTasks() const;
    // The chat's record of whether its pill is open, which outlives this
    // view: a pill made again for a chat whose pill was open comes back
    // open at once. Null: nothing remembered.
    void setPresentation(bool *expanded);
    bool isOpen() const { return m_open; }
    bool isDocked() const { return m_docked; }
    bool isDropped() const { return m_dropped; }
    bool seamShown() const { return m_seamShown; }
    bool seamVisible() const;
    // Told each change of `open`.
    std::function<void(bool open)> onOpenChanged;
    BackgroundTasksSegment *segment() const { return m_segment; }
    QWidget *trailing() const { return m_trailing; }
    // The segment's geometry now (animated), before snapping.
    Geometry currentGeometry() const;
    // What the segment's label is drawn with: the geometry and natural
    // width now, or those it had when it began to go.
    Geometry labelGeometry() const { return m_departing ? m_departedGeometry : currentGeometry(); }
    double labelNatural() const { return m_departing ? m_departedNatural : currentNatural(); }
    // Runs the presentation steps and the motion that are due now (the
    // shared ticker does it every frame; tests after stepping its clock).
    void advance();
    // Whether a step of the presentation is still waiting.
    bool sequencePending() const { return !m_steps.empty(); }
    // Each change of the work's signature moves the pill's layout with a
    // spring (0.44 s): the width, the entries to their new places, a text
    // that changed cross-fading to the new one. How far that move is, 0 to
    // 1 (1 at rest), and the entries it moves from.
    static constexpr double layoutSeconds = 0.44;
    double layoutProgress() const;
    const std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> &layoutFrom() const { return m_layoutFrom; }
    // The entries the segment's label shows: those of the shown tasks, or
    // while the segment goes, the last ones it showed.
    const std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> &labelEntries() const { return m_labelEntries; }
    // A segment that comes or goes while it can be seen grows out of the
    // trailing control's glass, or sinks back into it, as its content fades
    // (the layout spring's 0.44 s): 1 while it stands, 0 when it is gone.
    double presence() const;
    bool departing() const { return m_departing; }
    void setDark(bool dark);
    bool dark() const { return m_dark; }
    void setHoveringCounts(bool hovering);
    void setHoveringActions(bool hovering);
    void stop(const std::string &id) { if (m_onStop) m_onStop(id); }
    Date now() const { return m_now ? m_now() : Date{}; }

    // The one glass the segment and the trailing control share, in the
    // pill's coordinates: both capsules as they stand now, and while they
    // stand apart by less than `glassMergeReach` a neck that narrows as
    // they part, so the surface morphs as the segment slides out and docks.
    QPainterPath glassOutline() const;
    static constexpr double glassMergeReach = 8;
    const TambGlass &glass() const { return *m_glass; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Motion {
        double from = 0, to = 0, start = 0, duration = 0;
        int curve = 0;
        double value(double now) const;
        bool moving(double now) const { return now < start + duration && from != to; }
    };
    struct Step {
        double sleep;
        // Runs after the sleep; false ends the run. `cancelled` tells a
        // step that checks whether its run was cancelled meanwhile.
        std::function<bool(bool cancelled)> act;
    };
    void startRun();
    void finishCancelledRun();
    void runDue(double now);
    void animate(Motion &motion, double to, double duration, int curve);
    void setOpen(bool open, bool animated);
    void relayout();
    void follow();
    void followWork(const std::string &previousSignature, bool existed);
    void followPresence(bool exists);
    // Where the parts stand now: the segment's frame (or the ghost of one
    // that goes), the trailing control's x and the pill's width.
    struct Placement {
        QRect segment;
        int trailingX = 0;
        int width = 0;
        bool segmentShown = false;
    };
    Placement placement() const;
    double currentNatural() const;
    double clockNow() const;

    std::function<void(const std::string &)> m_onStop;
    std::function<Date()> m_now;
    QWidget *m_trailing = nullptr;
    BackgroundTasksSegment *m_segment = nullptr;
    QWidget *m_seam = nullptr;
    TambGlass *m_glass = nullptr;
    AppearanceMask *m_mask = nullptr;
    bool *m_presentation = nullptr;
    Work m_work;
    bool m_dark = false;
    // The seam's opacity as last set, in hundredths.
    double m_seamInk = -1;
    bool m_started = false;
    bool m_dropped = false, m_docked = false, m_open = false, m_seamShown = false;
    bool m_hoveringCounts = false, m_hoveringActions = false;
    Motion m_openness, m_docking, m_seamFade, m_natural, m_layout, m_presence;
    std::vector<std::pair<AssistantBackgroundTask::Kind, QString>> m_labelEntries, m_layoutFrom;
    // A segment on its way out: where it last stood.
    bool m_departing = false;
    bool m_exists = false;
    bool m_restored = false;
    QRectF m_departedFrom;
    Geometry m_departedGeometry;
    double m_departedNatural = 0;
    std::vector<Step> m_steps;
    size_t m_nextStep = 0;
    double m_stepDue = 0;
    std::shared_ptr<void> m_tick;
};

// The chat's usage gauge: a ring of the larger of how full the context
// window was at the last reply and how much of the plan the chat's model
// has used. A click, or Space or Return once Tab has brought the keyboard
// here, opens or closes the usage popover. It follows the chat's last reply
// and the account's usage entry, limits and rate-limit reports. Main thread.
class UsageGaugeButton final : public QWidget {
public:
    // What the ring shows: the larger of the context fill and the plan fill
    // of the chat's model, its level, and the tooltip with the numbers
    // behind it ("Context 90k/200k (45%) • Showing Session 60% • Weekly 10%").
    struct Face {
        double fill = 0;
        UsageGauge::Level level = UsageGauge::Level::Normal;
        std::string help;
        friend bool operator==(const Face &, const Face &) = default;
    };
    // The last reply's input over its context window, at most 1; 0 without
    // statistics or a window below 1.
    static double contextFill(const std::optional<TurnStats> &stats);
    // `plan`: the account's live plan; `limits`: its active limits;
    // `status`: its last rate-limit report where it concerns `model`.
    static Face face(const std::optional<PlanUsage> &plan, const std::vector<UsageActiveLimit> &limits,
                     const std::optional<RateLimitStatus> &status, const std::optional<TurnStats> &stats, const std::string &model);

    // The ring's 22 × 28 frame, with 3 points of room before it that are
    // the button's too; the 11 × 11 ring is centred in the frame.
    static constexpr double frameWidth = 22;
    static constexpr double leadingRoom = 3;
    static QRectF ringBox();
    // The hover fill, which is also the focus mark's shape: 3 points clear
    // above, below and before the frame.
    static QPainterPath hoverShape();

    UsageGaugeButton(std::shared_ptr<AssistantState> state, std::function<void()> toggle, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The face for the chat's account, model and last reply now.
    Face currentFace() const;
    double ratio() const { return currentFace().fill; }
    void setDark(bool dark) { m_dark = dark; update(); }
    // Reads the face again: the tooltip, and a repaint.
    void refresh();
    // How much of the hover fill shows now, 0 to 1.
    double hoverPresence() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    std::shared_ptr<AssistantState> m_state;
    std::function<void()> m_toggle;
    bool m_dark = false;
    HeaderHoverFade m_hover;
    MotionTicker::Token m_hoverTick;
    std::vector<Connection> m_usageChanged;
};

// The floating row of pills over the transcript's lower edge: the chat
// actions button on the left, then one capsule with the usage gauge, the
// account pill, the model menu and, when the model offers levels, the
// reasoning-effort menu. Main thread.
class ChatPillRow final : public QWidget {
public:
    ChatPillRow(std::shared_ptr<AssistantState> state, ChatActions actions, std::function<void()> toggleUsage,
                QWidget *parent = nullptr);
    ~ChatPillRow() override;

    PillMenuButton *actionsButton() const { return m_actions; }
    // The background-work pill, which hosts the chat actions button.
    ActionsPill *actionsPill() const { return m_work; }
    UsageGaugeButton *gauge() const { return m_gauge; }
    PillMenuButton *accountPill() const { return m_account; }
    PillMenuButton *modelPill() const { return m_model; }
    // Absent (hidden) for an API chat and for a model without levels.
    PillMenuButton *effortPill() const { return m_effort; }
    // The capsule's rectangle in the row.
    QRect capsuleRect() const;
    // Both groups of pills, in the row.
    QRect pillsRect() const;
    void setDark(bool dark);
    void refresh();
    void refreshWork();
    // Told whenever a group of pills moves or changes size within the row
    // (the background-work pill opening or growing, a label changing its
    // selector's width), which happens without the row itself moving.
    std::function<void()> onPillsMoved;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The selectors' labels give way by whole words until the pills fit
    // the row's width.
    void fitPills();
    // Only the pills take the pointer: the row spans the chat's width, and
    // the transcript's text under its empty part keeps its clicks.
    void followPills();
    std::shared_ptr<AssistantState> m_state;
    ChatActions m_chatActions;
    PillMenuButton *m_actions = nullptr;
    ActionsPill *m_work = nullptr;
    UsageGaugeButton *m_gauge = nullptr;
    PillMenuButton *m_account = nullptr;
    PillMenuButton *m_model = nullptr;
    PillMenuButton *m_effort = nullptr;
    QWidget *m_capsule = nullptr;
    QWidget *m_group = nullptr;
    bool m_dark = false;
    bool m_fitting = false;
    Connection m_changed;
};

} // namespace tamb
