#pragma once

#include <QtWidgets/QFrame>

#include <memory>

#include "foundation/Observable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamb {

class AssistantState;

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    std::shared_ptr<AssistantState> m_state;
    bool m_dark;
    bool m_showContext = false;
    bool m_showSpent = false;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_compact = nullptr;
    QPushButton *m_contextButton = nullptr;
    QPushButton *m_spentButton = nullptr;
    Connection m_changed;
};

} // namespace tamb
