#pragma once

// What the chat's screen gives a transcript, for a transcript shown on its
// own: every input, by the screen's rules, whenever the chat changes. The
// chat's plain fields (whether its window is key, its pane active) signal
// nothing: a test that changes them tells the view itself.

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Observable.h"

#include <QPointer>

#include <memory>

namespace tamb::transcript_testing {

inline void pushTranscriptInputs(TranscriptView &view, const AssistantState &chat)
{
    const double bodySize = appDefaults().number("editorFontSize", 12);
    view.setMode(chat_screen::shownTranscriptMode(chat.hub().settings().transcriptMode, chat.providerKind()));
    view.setBodySize(bodySize);
    view.setQueue(std::make_shared<const std::vector<PendingMessage>>(chat.visibleQueue()), chat.queueHeld());
    view.setStatusMessageID(chat_screen::statusMessageID(chat.messages()));
    view.setUnreadTopContext(chat_screen::unreadTopContext(bodySize));
    view.setPaused(chat_screen::paused(chat.pendingPermissions(), chat.pendingQuestion()));
    view.setWorkingInBackground(!chat.backgroundWork().tasks.empty());
    view.setResponding(chat.isResponding());
    view.setPendingUnreadAnchor(chat.unreadAnchorID());
    view.setRevealAnchorRequest(chat.revealAnchorRequest());
    view.setWindowKey(chat.isWindowKey);
    view.setPaneActive(chat.isPaneActive);
    view.setSelectionDrop(chat.selectionDropCount());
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
