#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ui/side/SideChatState.h"
#include "foundation/JSONValue.h"
#include "foundation/Observable.h"

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tamb {

class SideChatWorkspace;
class ComposerTextView;

// One exchange of the side chat, top to bottom: the question, then its
// answer (as the chat renders the agent's prose, one point above the
// editor's text at `bodySize`), its failure, or "Asking…" while it waits.
class SideExchangeRow final : public QWidget {
public:
    SideExchangeRow(const SideChatState::Exchange &exchange, double bodySize, std::weak_ptr<SideChatWorkspace> model, QWidget *parent);
    // Whether the row already shows that exchange as it is now, at that
    // size and in that appearance: such a row stays, with its selection.
    bool shows(const SideChatState::Exchange &exchange, double bodySize, bool dark) const
    {
        return exchange == m_exchange && bodySize == m_bodySize && dark == m_dark;
    }

private:
    SideChatState::Exchange m_exchange;
    double m_bodySize;
    bool m_dark;
};

// The side chat's floating panel beside its workspace window: a header
// with Clear, the questions and answers (plain text: nothing in them runs
// or opens), and a composer whose Return asks. The list scrolls on under
// the header and the composer, which lie over it, faded into the editor's
// background. Closing it clears the side chat. One per window, made on
// first use. Main thread only.
class SideChatPanel final : public QWidget {
public:
    SideChatPanel(std::shared_ptr<SideChatWorkspace> model, QWidget *window);
    ~SideChatPanel() override;

    // The window's panel, made when it has none, shown and brought forward.
    static SideChatPanel *show(const std::shared_ptr<SideChatWorkspace> &model, QWidget *window);
    // The window's panel; none before the side chat first opened.
    static SideChatPanel *of(QWidget *window);

    // The chat composer's text input, with no chat of its own: its text is
    // the side chat's draft.
    ComposerTextView *composer() const { return m_composer; }
    QString composerText() const;
    QToolButton *sendButton() const { return m_send; }
    QPushButton *clearButton() const { return m_clear; }
    // The rows' texts, top to bottom: each question, then its answer,
    // failure or "Asking…" (the empty-state lines when there is none).
    std::vector<QString> rowTexts() const;
    // The symbol drawn before each of those rows ("" for none).
    std::vector<std::string> rowSymbols() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The room below the newest exchange that lets it reach the top: at
    // least 12, else what the viewport leaves under that exchange.
    int bottomFillerHeight() const;
    static constexpr int defaultWidth = 360, defaultHeight = 460;
    static constexpr int minimumWidth = 300, minimumHeight = 240;
    // How long the newest exchange takes to glide to the top.
    static constexpr int scrollMilliseconds = 180;
    // The answers drawn as markdown, top to bottom.
    std::vector<class SideChatAnswerView *> answerViews() const;
    // The reason shown in place of the composer; empty while it shows.
    QString blockerText() const;
    bool canSend() const;
    void submit();
    // The composer's height for a text of that many lines: it grows up to
    // six lines, then scrolls.
    int composerHeight(int lines) const;
    // The measured heights of the header and of the composer's area, and
    // where the rows start: 8 under the header.
    int headerHeight() const;
    int composerAreaHeight() const;
    int contentTop() const { return headerHeight() + 8; }
    // The panel's ground: the editor background at 60 % over the window colour.
    static QColor groundColor(const QColor &window, const QColor &editor);
    // The header's bottom edge, where its hairline is drawn.
    int headerBottom() const;
    // What the panel shows, for the running instance's report of its
    // windows: whether it is up, its title, and each exchange's question
    // with its answer or failure (neither while it waits).
    JSONValue report() const;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The editor's background at 60 % over the window's.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SideChatState &state() const;
    void render();
    void syncComposer();
    void applyInks();
    void updateFiller();
    void scrollToTop();
    void scrollToLatest();
    // The list fills the panel; the header lies over its top and the
    // composer's area over its foot, and the rows keep clear of both.
    void placeLayers();

    std::shared_ptr<SideChatWorkspace> m_model;
    QWidget *m_header;
    class SideComposerArea *m_composerArea = nullptr;
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_clear;
    QScrollArea *m_scroll = nullptr;
    QPropertyAnimation *m_scrollAnimation = nullptr;
    QWidget *m_rows;
    QWidget *m_lastRow = nullptr;
    QWidget *m_filler = nullptr;
    QWidget *m_emptyState = nullptr;
    // The exchanges' rows, top to bottom; only those that changed are made anew.
    std::vector<SideExchangeRow *> m_exchangeRows;
    size_t m_shownCount = 0;
    std::optional<std::string> m_shownLastAnswer;
    QVBoxLayout *m_rowsLayout;
    ComposerTextView *m_composer;
    QToolButton *m_send;
    QLabel *m_blocker;
    std::vector<Connection> m_connections;
    Connection m_fontSize;
    bool m_syncingDraft = false;
    // Set once every part exists: a change of appearance before that has nothing to follow.
    bool m_built = false;
    bool m_appearanceQueued = false;
};

} // namespace tamb
