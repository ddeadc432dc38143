#pragma once

// What the chat's screen gives a transcript, for a transcript shown on its
// own: the status message and the turn's state, by the screen's rules,
// whenever the chat changes.

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/view/ChatScreenLayout.h"
#include "assistant/ui/view/TranscriptView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Observable.h"

#include <QPointer>

#include <memory>

namespace tamb::transcript_testing {

inline void pushTranscriptInputs(TranscriptView &view, const AssistantState &chat)
{
    view.setStatusMessageID(chat_screen::statusMessageID(chat.messages()));
    view.setUnreadTopContext(chat_screen::unreadTopContext(appDefaults().number("editorFontSize", 12)));
    view.setPaused(chat_screen::paused(chat.pendingPermissions(), chat.pendingQuestion()));
    view.setWorkingInBackground(!chat.backgroundWork().tasks.empty());
    view.setResponding(chat.isResponding());
}

inline Connection hostTranscript(TranscriptView &view, const std::shared_ptr<AssistantState> &chat)
{
    pushTranscriptInputs(view, *chat);
    QPointer<TranscriptView> shown(&view);
    std::weak_ptr<AssistantState> weak = chat;
    return chat->changed.connect([shown, weak](AssistantState::Field) {
        const auto state = weak.lock();
        if (shown && state) pushTranscriptInputs(*shown, *state);
    });
}

} // namespace tamb::transcript_testing
