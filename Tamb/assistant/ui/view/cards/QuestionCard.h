#pragma once

#include <QtWidgets/QAbstractButton>

#include <memory>

#include "assistant/ui/view/cards/CardChrome.h"
#include "assistant/ui/view/cards/QuestionCardModel.h"

class QLineEdit;
class QPushButton;

namespace tamb {

class AssistantState;
class CappedScroll;
class CardStepPill;
class CardTitleView;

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
    QLineEdit *otherField() const { return m_other; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *backButton() const { return m_back; }
    CardStepPill *stepPill() const { return m_pill; }
    CardTitleView *title() const { return m_title; }
    class CardChromeButtons *chromeButtons() const { return m_buttons; }
    CappedScroll *answerArea() const { return m_area; }
    QWidget *restoredNote() const { return m_note; }
    // The minimized bar, while minimized.
    QWidget *minimizedBar() const { return m_bar; }

    void togglePick(const std::string &label);
    void advance();
    void stepBy(int offset);
    void setMinimized(bool minimized);

private:
    void rebuild();
    void changed();
    void submit();
    QWidget *header(QWidget *lead);

    QuestionCardModel m_model;
    std::weak_ptr<AssistantState> m_state;
    double m_maxHeight;
    double m_bodySize;
    bool m_dark;
    std::vector<QuestionOptionRow *> m_options;
    QLineEdit *m_other = nullptr;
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
