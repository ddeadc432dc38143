#pragma once

#include <QtWidgets/QAbstractButton>

#include <memory>

#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/QuestionCardModel.h"

class QPushButton;

namespace tamb {

class AssistantState;
class CappedScroll;
class CardStepPill;
class CardTitleView;
class CardTextField;

// One offered answer of a question card: its check glyph, label and
// explaining line, washed in the accent colour while picked.
class QuestionOptionRow final : public QAbstractButton {
public:
    QuestionOptionRow(const AssistantQuestion::Option &option, bool multiSelect, bool picked, double textSize, bool dark,
                      QWidget *parent = nullptr);
    bool picked() const { return m_picked; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Space or Return on the row that has the keyboard picks it.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_detail;
    bool m_multi;
    bool m_picked;
    double m_size;
    bool m_dark;
};

// The card of the chat's pending question: one question at a time, its
// options to click, a free answer, Back and Skip/Next/Submit; it minimizes
// to a bar and keeps its progress in the chat. Answers go only through
// the chat state, held weakly.
class QuestionCard final : public CardFrame {
public:
    QuestionCard(AssistantQuestionRequest request, std::weak_ptr<AssistantState> state, double maxHeight, double bodySize,
                 bool dark, QWidget *parent = nullptr);

    const QuestionCardModel &model() const { return m_model; }
    void setMaxHeight(double maxHeight);
    double maxHeight() const { return m_maxHeight; }
    const std::vector<QuestionOptionRow *> &optionRows() const { return m_options; }
    CardTextField *otherField() const { return m_other; }
    // The check mark beside the free answer, on while an answer is typed.
    bool otherChecked() const;
    // The Back and primary buttons, laid over the card's bottom trailing
    // corner; the free answer stops this far short of them.
    QWidget *actionButtons() const { return m_actions; }
    static constexpr double actionsGap = 13;
    // How far the answers reach out past the header toward the leading
    // edge (2.75 points, on whole pixels).
    static constexpr int answersOutset = 3;
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *backButton() const { return m_back; }
    CardStepPill *stepPill() const { return m_pill; }
    CardTitleView *title() const { return m_title; }
    class CardChromeButtons *chromeButtons() const { return m_buttons; }
    CappedScroll *answerArea() const { return m_area; }
    QWidget *restoredNote() const { return m_note; }
    // The minimized bar, while minimized.
    QWidget *minimizedBar() const { return m_bar; }

    // Gives the keyboard to the card: its first option, else the free
    // answer, else its primary button (the bar while minimized).
    void takeKeyboard();
    void togglePick(const std::string &label);
    void advance();
    void stepBy(int offset);
    void setMinimized(bool minimized);

private:
    void rebuild();
    void changed();
    void submit();
    QWidget *header(QWidget *lead);
    void placeActions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QuestionCardModel m_model;
    std::weak_ptr<AssistantState> m_state;
    double m_maxHeight;
    double m_bodySize;
    bool m_dark;
    std::vector<QuestionOptionRow *> m_options;
    CardTextField *m_other = nullptr;
    QWidget *m_otherCheck = nullptr;
    QWidget *m_otherRow = nullptr;
    QWidget *m_actions = nullptr;
    QWidget *m_content = nullptr;
    double m_actionsWidth = 0;
    bool m_filling = false;
    QPushButton *m_primary = nullptr;
    QPushButton *m_back = nullptr;
    CardStepPill *m_pill = nullptr;
    CardTitleView *m_title = nullptr;
    class CardChromeButtons *m_buttons = nullptr;
    CappedScroll *m_area = nullptr;
    QWidget *m_note = nullptr;
    QWidget *m_bar = nullptr;
};

} // namespace tamb
