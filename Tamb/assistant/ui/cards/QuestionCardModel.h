#pragma once

#include <map>
#include <optional>
#include <string>

#include "assistant/model/PermissionRequests.h"

namespace tamb {

// What a question card holds while the user steps through an agent's
// questions: the question shown, the options picked and the free answers
// typed, per question text, and whether the card is minimized. Plain
// value logic; the card view shows it and the chat stores it as progress.
class QuestionCardModel {
public:
    // Starts from `stored` when it belongs to this request, else fresh; a
    // stored index outside the questions is clamped.
    QuestionCardModel(AssistantQuestionRequest request, const std::optional<AssistantQuestionProgress> &stored);

    enum class Step { Stayed, Moved, Submit };

    const AssistantQuestionRequest &request() const { return m_request; }
    int index() const { return m_index; }
    int count() const { return int(m_request.questions.size()); }
    bool minimized() const { return m_minimized; }
    // The question shown; none for a request without questions.
    const AssistantQuestion *current() const;
    bool isLast() const { return m_index + 1 >= count(); }
    // The free answer of the question shown, spaces and tabs trimmed.
    std::string trimmedOther() const;
    bool hasAnswer() const;
    bool isPicked(const std::string &label) const;
    std::string otherText() const;
    // "Submit" on the last question, else "Next" with an answer, "Skip"
    // without.
    std::string primaryTitle() const;

    // A multiple-choice pick toggles; a single-choice pick replaces the
    // pick, clears the typed answer and advances (Submit on the last).
    Step togglePick(const std::string &label);
    // Typing into a single-choice question clears its pick.
    void setOther(const std::string &text);
    // Next question, or Submit on the last one.
    Step advance();
    void goBack();
    // Moves by `offset`, wrapping around both ways.
    void stepBy(int offset);
    void setMinimized(bool minimized) { m_minimized = minimized; }

    // The record sent on Submit: per question text, the picked labels in
    // the options' order then the trimmed free answer (multiple choice), or
    // the free answer else the first pick (single choice); unanswered
    // questions have no entry.
    std::map<std::string, AssistantAnswer> answers() const;
    AssistantQuestionProgress progress() const;

private:
    AssistantQuestionRequest m_request;
    int m_index = 0;
    std::map<std::string, std::set<std::string>> m_picks;
    std::map<std::string, std::string> m_other;
    bool m_minimized = false;
};

} // namespace tamb
