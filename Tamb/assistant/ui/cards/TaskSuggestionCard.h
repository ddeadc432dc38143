#pragma once

#include "assistant/model/TranscriptNotices.h"
#include "assistant/ui/cards/CardChrome.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tamb {

class CappedScroll;
class CardStepPill;
class CardTitleView;

// A follow-up task the agent suggested, one of its batch at a time: the
// header with the step pill, the rationale, the prompt on request, and the
// worktree choice with the two run buttons; folded, a one-line bar. The
// card changes nothing itself: every control calls its callback. The card
// is as tall as the batch's tallest suggestion, so stepping keeps its
// height: only the suggestion on show has widgets, the rest are measured
// once each. Main thread.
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
    // prompt box. Suggestions that only join the batch are taken in place.
    // False when nothing changed.
    bool setSuggestion(const AssistantTaskSuggestion &suggestion, int index, const std::vector<AssistantTaskSuggestion> &batch);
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
    // The blocks the card holds (expanded only): the one on show alone.
    std::vector<QWidget *> blocks() const;
    QWidget *shownBlock() const { return m_shownBlock; }
    // How many of the batch's suggestions are measured for the card's
    // height at the width it was last asked about.
    std::size_t measuredCount() const;
    // How many suggestions the card has measured since it was made, each
    // width's and each pass's counted: a step measures none again.
    std::size_t suggestionsMeasured() const { return m_suggestionsMeasured; }

    static constexpr double promptBoxMaximum = 140;
    // How long a turn of the event loop measures suggestions before it
    // leaves the rest to the next turns.
    static constexpr int measureBudgetMilliseconds = 8;
    // So many suggestions left to measure are measured whatever the budget.
    static constexpr std::size_t fewToMeasure = 16;

private:
    // A block that is never shown, in which each suggestion is measured.
    struct MeasuredBlock {
        std::unique_ptr<QWidget> block;
        CardTitleView *title = nullptr;
        CardStepPill *pill = nullptr;
        QLabel *rationale = nullptr;
    };
    void rebuild();
    QWidget *expandedContent();
    QWidget *foldedBar();
    QWidget *block(const AssistantTaskSuggestion &suggestion, bool current, MeasuredBlock *measured = nullptr);
    std::function<std::vector<QString>()> batchTitles() const;
    // The height of the batch's tallest block at `width`.
    int tallestOfBatch(int width) const;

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
    // The batch's first `count` suggestions measured at `width` with a
    // pill `pill` wide, and the tallest of them.
    struct Measured {
        int width = -1;
        int pill = 0;
        std::size_t count = 0;
        int tallest = 0;
    };
    mutable std::vector<Measured> m_measured;
    // Measuring in this turn of the event loop, for so many milliseconds;
    // some left for the next.
    mutable bool m_measuringTurn = false;
    mutable qint64 m_measuredThisTurn = 0;
    mutable bool m_measureLeft = false;
    mutable std::unique_ptr<MeasuredBlock> m_measure;
    mutable std::size_t m_suggestionsMeasured = 0;
};

} // namespace tamb
