#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "assistant/ui/view/ChatMenus.h"
#include "foundation/Observable.h"

class QMenu;

namespace tamb {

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
    void setBold(bool bold);
    void setFixedWidthHint(int width) { m_fixedWidth = width; updateGeometry(); }
    void setIconPainter(std::function<void(QPainter &, const QRectF &)> paint) { m_icon = std::move(paint); update(); }
    // The menu while it is open.
    QMenu *openMenu() const { return m_menu; }
    // Presses as a click would: opens the menu, or closes the open one.
    void press();
    void setDark(bool dark) { m_dark = dark; update(); }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_text;
    std::function<QMenu *(QWidget *)> m_build;
    std::function<void(QPainter &, const QRectF &)> m_icon;
    QPointer<QMenu> m_menu;
    bool m_pressing = false;
    bool m_hover = false;
    bool m_bold = false;
    bool m_dark = false;
    int m_fixedWidth = 0;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<AssistantState> m_state;
    ChatActions m_chatActions;
    PillMenuButton *m_actions = nullptr;
    UsageGaugeButton *m_gauge = nullptr;
    PillMenuButton *m_account = nullptr;
    PillMenuButton *m_model = nullptr;
    PillMenuButton *m_effort = nullptr;
    QWidget *m_capsule = nullptr;
    bool m_dark = false;
    Connection m_changed;
};

} // namespace tamb
