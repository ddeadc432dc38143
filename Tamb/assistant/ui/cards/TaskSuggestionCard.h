#pragma once

#include "assistant/model/TranscriptNotices.h"
#include "assistant/ui/cards/CardChrome.h"

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace tamb {

class CappedScroll;
class CardStepPill;
class CardTitleView;

// A follow-up task the agent suggested, one of its batch at a time: the
// header with the step pill, the rationale, the prompt on request, and the
// worktree choice with the two run buttons; folded, a one-line bar. The
// card changes nothing itself: every control calls its callback. Every
// suggestion of the batch is laid out under the shown one, so stepping
// keeps the card's height. Main thread.
class TaskSuggestionCard final : public CardFrame {
public:
    struct Callbacks {
        std::function<void(int)> step;
        std::function<bool()> inWorktree;
        std::function<void(bool)> setInWorktree;
        std::function<void()> runHere;
        std::function<void()> runInNewChat;
        std::function<void(bool)> fold;
        std::function<void()> dismiss;
    };
    TaskSuggestionCard(AssistantTaskSuggestion suggestion, int index, std::vector<AssistantTaskSuggestion> batch, Callbacks callbacks,
                       double bodySize, bool dark, QWidget *parent = nullptr);
    ~TaskSuggestionCard() override;

    // Shows another state of the batch; a new suggestion on show closes the
    // prompt box.
    void setSuggestion(AssistantTaskSuggestion suggestion, int index, std::vector<AssistantTaskSuggestion> batch);
    const AssistantTaskSuggestion &suggestion() const { return m_suggestion; }
    bool folded() const { return m_suggestion.folded; }
    bool showingPrompt() const { return m_showingPrompt; }
    void setShowingPrompt(bool showing);
    // Reads the worktree choice again (it is the window's, shared by chats).
    void syncWorktree();

    // The controls of the suggestion on show (none that the state lacks).
    CardTitleView *title() const { return m_title; }
    CardStepPill *stepPill() const { return m_pill; }
    QAbstractButton *foldButton() const { return m_foldButton; }
    QAbstractButton *dismissButton() const { return m_dismissButton; }
    QAbstractButton *promptToggle() const { return m_promptToggle; }
    QCheckBox *worktreeBox() const { return m_worktree; }
    QPushButton *runHereButton() const { return m_runHere; }
    QPushButton *runInNewChatButton() const { return m_runNew; }
    CappedScroll *promptBox() const { return m_promptBox; }
    // The rationale shown, empty without one.
    QString rationaleText() const;
    // Every suggestion's block, the one on show among them (expanded only).
    std::vector<QWidget *> blocks() const;
    QWidget *shownBlock() const { return m_shownBlock; }

    static constexpr double promptBoxMaximum = 140;

private:
    void rebuild();
    QWidget *expandedContent();
    QWidget *foldedBar();
    QWidget *block(const AssistantTaskSuggestion &suggestion, bool current);

    AssistantTaskSuggestion m_suggestion;
    int m_index = 0;
    std::vector<AssistantTaskSuggestion> m_batch;
    Callbacks m_callbacks;
    double m_bodySize;
    bool m_dark;
    bool m_showingPrompt = false;

    CardTitleView *m_title = nullptr;
    CardStepPill *m_pill = nullptr;
    QAbstractButton *m_foldButton = nullptr;
    QAbstractButton *m_dismissButton = nullptr;
    QAbstractButton *m_promptToggle = nullptr;
    QCheckBox *m_worktree = nullptr;
    QPushButton *m_runHere = nullptr;
    QPushButton *m_runNew = nullptr;
    CappedScroll *m_promptBox = nullptr;
    QLabel *m_rationale = nullptr;
    QWidget *m_blocks = nullptr;
    QWidget *m_shownBlock = nullptr;
};

} // namespace tamb
