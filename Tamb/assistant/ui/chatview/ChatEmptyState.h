#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <string>

#include "foundation/Observable.h"

class QLabel;
class QPushButton;

namespace tamb {

class AssistantState;

// What a chat with no messages shows: a greeting and a hint, or what keeps
// the chat from running (no API key, the agent not installed) with the way
// out. It follows the chat's kind and the installed agents. Main thread.
class ChatEmptyStateView final : public QWidget {
public:
    ChatEmptyStateView(std::shared_ptr<AssistantState> state, double topInset, QWidget *parent = nullptr);
    ~ChatEmptyStateView() override;

    QString title() const;
    QString subtitle() const;
    // "Open Settings", "Check Again", or none (hidden).
    QPushButton *button() const { return m_button; }
    void refresh();
    void setDark(bool dark);
    // The window chrome over the screen's top: the greeting starts 12 below it.
    void setTopInset(double topInset);

private:
    std::shared_ptr<AssistantState> m_state;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_button = nullptr;
    std::string m_subtitleText;
    Connection m_changed;
    Connection m_agents;
};

} // namespace tamb
