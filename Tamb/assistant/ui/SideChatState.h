#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/Observable.h"

namespace tamb {

class AssistantState;

// Side chat of one window: short questions asked about a chat without
// disturbing it, each answered in one exchange. Main thread only.
class SideChatState {
public:
    struct Exchange {
        std::string question;
        std::string answer;
        friend bool operator==(const Exchange &, const Exchange &) = default;
    };

    const std::vector<Exchange> &exchanges() const { return m_exchanges; }
    const std::string &draft() const { return m_draft; }
    // Notifies `draftChanged` only when the text really changed.
    void setDraft(std::string draft)
    {
        if (draft == m_draft) return;
        m_draft = std::move(draft);
        draftChanged.emit();
    }
    // The chat the questions are about; held weakly.
    std::weak_ptr<AssistantState> conversation;

    Signal<> draftChanged;

private:
    std::vector<Exchange> m_exchanges;
    std::string m_draft;
};

} // namespace tamb
