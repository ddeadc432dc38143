#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assistant/ui/BackgroundWork.h"
#include "assistant/ui/view/ChatChrome.h"
#include "assistant/ui/view/StatusGlyph.h"
#include "foundation/Date.h"

#include "assistant/ui/view/ChatMenus.h"
#include "foundation/Observable.h"

class QMenu;

namespace tamb {

class AnchoredMenu;
class AssistantState;

// A pill of the chat's floating row that pops its menu up on mouse-down.
// The menu is built at each press, so it shows the chat as it is then; a
// press while it is open closes it. Main thread.
class PillMenuButton final : public QWidget {
public:
    PillMenuButton(const QString &text, std::function<QMenu *(QWidget *parent)> build, QWidget *parent = nullptr);
    ~PillMenuButton() override;

    void setText(const QString &text);
    QString text() const { return m_text; }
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
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_text;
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

// The background-work pill: while the chat's agent works in the background
// or a schedule waits, what runs ("1 agent · 2 shells", "wakes 3:05 PM"),
// whose menu lists each task with how long it has run, its figures and a
// Stop; right after the work ended, "Done"; and always, at its trailing
// end, the control it hosts (the chat actions button). Main thread.
class ActionsPill final : public QWidget {
public:
    struct Work {
        // The background tasks, then the schedule rows.
        std::vector<AssistantBackgroundTask> tasks;
        // Changes whenever what the pill says does.
        std::string signature;
        std::vector<AssistantBackgroundTask> justEnded;
        std::set<std::string> stopping;
        friend bool operator==(const Work &, const Work &) = default;
    };
    ActionsPill(std::function<void(const std::string &id)> onStop, std::function<Date()> now, QWidget *trailing,
                QWidget *parent = nullptr);

    void setWork(Work work);
    const Work &work() const { return m_work; }
    // The chat's record of whether its pill is open, which outlives this
    // view: a pill made again for a chat whose pill was open comes back
    // open at once instead of fading in. Null: nothing remembered.
    void setPresentation(bool *expanded);
    // The work's label shows (or is fading in); told on every change.
    bool isOpen() const { return m_open; }
    std::function<void(bool open)> onOpenChanged;
    // The label fades in and out over this long.
    static constexpr int fadeMilliseconds = 250;
    // The label of the work, hidden while there is none.
    PillMenuButton *workButton() const { return m_button; }
    static QString label(const Work &work);
    QMenu *makeMenu(QWidget *parent) const;
    void setDark(bool dark);

private:
    std::function<void(const std::string &)> m_onStop;
    std::function<Date()> m_now;
    PillMenuButton *m_button = nullptr;
    class PillFade *m_fade = nullptr;
    bool *m_presentation = nullptr;
    bool m_open = false;
    Work m_work;
};

// The chat's usage gauge: a ring of how full the context window was at the
// last reply. A click opens or closes the usage popover.
class UsageGaugeButton final : public QWidget {
public:
    UsageGaugeButton(std::shared_ptr<AssistantState> state, std::function<void()> toggle, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }
    double ratio() const;
    void setDark(bool dark) { m_dark = dark; update(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
    std::function<void()> m_toggle;
    bool m_dark = false;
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

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    bool m_dark = false;
    Connection m_changed;
};

} // namespace tamb
