#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "assistant/chat/PersistedChat.h"
#include "foundation/Observable.h"

namespace tamb {

class WorkItem;

// What a chat's saves keep between writes: the pending save (a second after
// the last change, at most the longest wait after the first one not saved),
// the store's word on each write, the stored form of each saved message so
// a grown message stores only its new blocks, the image store keys of the
// chat's pictures (held while the chat lives), and the signature of the
// last record handed out, so an unchanged chat is not written again.
struct ChatSaving {
    std::shared_ptr<WorkItem> draftSaveWork;
    // The first and the last change the pending save holds.
    std::chrono::steady_clock::time_point unsavedSince, lastUnsavedChange;
    // The transcript store's word on each write of this chat.
    Connection saveWatch;
    // Each saved message as last stored, with the version and the count of
    // content replacements it was made at: a message that only grew since
    // stores again only the blocks from its old last one on.
    struct SavedMessage {
        long long version = 0;
        long long contentReplacements = 0;
        PersistedAssistantMessage saved;
    };
    std::map<std::string, SavedMessage> persistedMessageMemo;
    std::set<std::string> heldImages;
    // Base64 text of a message image's bytes -> its key in the image store.
    std::map<std::string, std::string> imageKeys;
    // The key in the image store of each composer or queued image, by the
    // attachment's id: a save finds it without encoding the picture again.
    std::map<std::string, std::string> attachmentKeys;
    // The signature of the last record persistIfChanged handed out.
    std::optional<std::string> persistedSignature;
};

} // namespace tamb
