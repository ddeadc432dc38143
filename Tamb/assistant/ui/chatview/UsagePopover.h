#pragma once

#include <QtWidgets/QFrame>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtGui/QColor>

#include "assistant/ui/chatview/UsageResetSection.h"
#include "foundation/Date.h"

#include "foundation/Observable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamb {

class AssistantState;
class SpokeSpinner;

// The colour of a usage fill: red from 0.95 of the allowance, orange when
// warned or above 0.8, else the accent 12 % towards the text colour at
// 92 %; a stale reading's colour is blended 55 % towards the secondary
// text colour of the same appearance.
QColor usageTint(bool stale, bool warned, double fraction, bool dark);

// One plan window's bar in the usage popover: its title and figure, the
// bar, and when it resets. A bar whose window is not read yet is a
// placeholder with a note ("Not read yet", "Refreshing…").
class UsageBar final : public QWidget {
public:
    struct Inputs {
        std::string title;
        double fraction = 0;
        std::string detail;
        std::optional<Date> reset;
        bool atLimit = false;
        bool stale = false;
        bool warned = false;
        bool placeholder = false;
        std::string placeholderNote;
        bool placeholderBusy = false;
        friend bool operator==(const Inputs &, const Inputs &) = default;
    };
    UsageBar(Inputs inputs, Date now, bool dark, QWidget *parent);
    const Inputs &inputs() const { return m_inputs; }
    // The fill's colour: usageTint of the bar's reading.
    QColor fillColour() const;
    // The figure's colour: red at the limit (70 % when stale), else the
    // secondary label colour, the tertiary one when stale.
    QColor detailColour() const;
    // The last row's colour: a placeholder's note in the tertiary label
    // colour (clear when the note is empty), "Resets …" in the secondary.
    QColor captionColour() const;
    // The spinner after the title of a placeholder whose reading runs.
    SpokeSpinner *spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Inputs m_inputs;
    Date m_now;
    bool m_dark;
    SpokeSpinner *m_spinner = nullptr;
};

// The chat's context and usage popover: how full the context window was at
// the last reply (and, for a Claude Code chat, what it holds), the Compact
// button, what a Codex conversation spent, and the plan's usage. A pop-up
// window: a click elsewhere closes it. Main thread.
class UsagePopover final : public QFrame {
public:
    UsagePopover(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent);
    ~UsagePopover() override;

    static constexpr int popoverWidth = 260;

    bool showContextBreakdown() const { return m_showContext; }
    bool showSpentBreakdown() const { return m_showSpent; }
    void setShowContextBreakdown(bool show);
    void toggleSpentBreakdown();
    // The texts shown now, top to bottom (for a reader and for tests).
    QStringList texts() const;
    QPushButton *compactButton() const { return m_compact; }
    QPushButton *contextButton() const { return m_contextButton; }
    QPushButton *spentButton() const { return m_spentButton; }
    // The context ratio its bar shows.
    double contextRatio() const;
    // The context bar's fill: red from 0.95, orange above 0.8, else the
    // context ink (the accent 12 % towards the text colour, at 0.92).
    static QColor contextFill(double ratio, bool dark);
    static QColor contextInk(bool dark);
    // The plan's bars shown now, top to bottom.
    QList<UsageBar *> planBars() const;
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    // The shown account's banked resets, when it has any it can use.
    UsageResetSection *resetSection() const { return m_resetSection; }
    // Placed above what opened it: grown or shrunk while open, its foot
    // stays where it was.
    void setGrowsUpwards(bool upwards) { m_growsUpwards = upwards; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    void addPlanSection(QVBoxLayout *stack);
    // To the height its content takes at its width.
    void fitHeight();

    std::shared_ptr<AssistantState> m_state;
    bool m_dark;
    bool m_showContext = false;
    bool m_showSpent = false;
    bool m_growsUpwards = false;
    // Where its bottom edge was placed, in screen pixels.
    std::optional<int> m_foot;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_compact = nullptr;
    QPushButton *m_contextButton = nullptr;
    QPushButton *m_spentButton = nullptr;
    QPushButton *m_tryAgain = nullptr;
    UsageResetSection *m_resetSection = nullptr;
    UsageResetSection::Local m_resetLocal;
    Connection m_changed;
    std::vector<Connection> m_usageChanged;
};

} // namespace tamb
