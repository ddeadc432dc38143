#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

#include "foundation/Observable.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tamb {

class AppModel;
class SideChatState;

// The side chat's floating panel beside its workspace window: a header
// with Clear, the questions and answers (plain text: nothing in them runs
// or opens), and a composer whose Return asks. Closing it clears the side
// chat. One per window, made on first use. Main thread only.
class SideChatPanel final : public QWidget {
public:
    SideChatPanel(std::shared_ptr<AppModel> model, QWidget *window);
    ~SideChatPanel() override;

    // The window's panel, made when it has none, shown and brought forward.
    static SideChatPanel *show(const std::shared_ptr<AppModel> &model, QWidget *window);
    // The window's panel; none before the side chat first opened.
    static SideChatPanel *of(QWidget *window);

    QPlainTextEdit *composer() const { return m_composer; }
    QToolButton *sendButton() const { return m_send; }
    QPushButton *clearButton() const { return m_clear; }
    // The rows' texts, top to bottom: each question, then its answer,
    // failure or "Asking…" (the empty-state lines when there is none).
    std::vector<QString> rowTexts() const;
    // The answers drawn as markdown, top to bottom.
    std::vector<class SideChatAnswerView *> answerViews() const;
    // The reason shown in place of the composer; empty while it shows.
    QString blockerText() const;
    bool canSend() const;
    void submit();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SideChatState &state() const;
    void render();

    std::shared_ptr<AppModel> m_model;
    QLabel *m_title;
    QPushButton *m_clear;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QPlainTextEdit *m_composer;
    QToolButton *m_send;
    QLabel *m_blocker;
    std::vector<Connection> m_connections;
    bool m_syncingDraft = false;
};

} // namespace tamb
