#pragma once

// What the chat's screen gives a transcript, for a transcript shown on its
// own: the status message, named by the screen's rule whenever the chat's
// messages change.

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/view/ChatScreenLayout.h"
#include "assistant/ui/view/TranscriptView.h"
#include "foundation/Observable.h"

#include <QPointer>

#include <memory>

namespace tamb::transcript_testing {

inline Connection hostTranscript(TranscriptView &view, const std::shared_ptr<AssistantState> &chat)
{
    view.setStatusMessageID(chat_screen::statusMessageID(chat->messages()));
    QPointer<TranscriptView> shown(&view);
    std::weak_ptr<AssistantState> weak = chat;
    return chat->changed.connect([shown, weak](AssistantState::Field field) {
        const auto state = weak.lock();
        if (field == AssistantState::Field::Messages && shown && state) shown->setStatusMessageID(chat_screen::statusMessageID(state->messages()));
    });
}

} // namespace tamb::transcript_testing
