#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "assistant/ui/side/SideExchange.h"

namespace tamb {

// What the side chat needs of the chat it asks about. The chat's owner
// implements it; the side chat holds it weakly, so a closed chat is gone.
class SideChatTarget {
public:
    using Earlier = SideExchange;
    using Answer = SideAnswer;

    // Going away counts as a change: whoever follows the chat reads it
    // again and finds it gone.
    virtual ~SideChatTarget() { sideChatChanged.emit(); }
    virtual std::string sideChatTitle() const = 0;
    // Why the chat cannot take side questions now; none when it can.
    virtual std::optional<std::string> sideQuestionBlocker() const = 0;
    // Asks the chat's agent, without tools, from the conversation its
    // session holds; `done` once on the main thread, none: no answer.
    virtual void askSideQuestion(const std::string &question, const std::vector<Earlier> &history,
                                 std::function<void(std::optional<Answer>)> done) = 0;

    // The title or what decides the blocker may have changed.
    Signal<> sideChatChanged;
};

// Side chat of one window: short questions asked about one chat without
// disturbing it, each answered in one exchange, kept in memory only. Main
// thread only.
class SideChatState {
public:
    static constexpr const char *goneText = "This chat is gone.";
    static constexpr const char *noAnswerText = "No answer \u2014 the chat's process may have gone away.";

    struct Exchange {
        Uuid id;
        std::string question;
        std::optional<std::string> answer;
        std::optional<std::string> failure;
        bool synthetic = false;
        std::optional<std::string> fallbackNotice;
        bool pending() const { return !answer && !failure; }
        friend bool operator==(const Exchange &, const Exchange &) = default;
    };

    SideChatState();
    ~SideChatState();

    const std::vector<Exchange> &exchanges() const { return m_exchanges; }
    const std::string &draft() const { return m_draft; }
    // Notifies only when the text really changed.
    void setDraft(std::string draft);
    const std::weak_ptr<SideChatTarget> &conversation() const { return m_conversation; }

    // Appends the trimmed question and asks the chat; nothing for a blank
    // question or while the last one waits. A chat that is gone or cannot
    // answer now gives a failed exchange at once.
    void ask(const std::string &question);
    bool isAwaitingAnswer() const;
    void clear();
    // Follows another chat (by identity): the exchanges and draft go.
    void attach(const std::shared_ptr<SideChatTarget> &chat);
    // The chat's title, else "Assistant".
    std::string title() const;

    Signal<> exchangesChanged;
    Signal<> draftChanged;
    Signal<> conversationChanged;
    // The followed chat's title or its readiness for questions may have
    // changed, or the chat went away.
    Signal<> chatChanged;

private:
    std::vector<Exchange> m_exchanges;
    std::string m_draft;
    std::weak_ptr<SideChatTarget> m_conversation;
    Connection m_chatWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
