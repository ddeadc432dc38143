// The composer's content: insertions into the draft, attachments with their
// undo steps, the placeholder, the carried selection and the focus hook.

#include <chrono>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/ComposerImages.h"
#include "foundation/Dispatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "workspace-tools/FileMention.h"

namespace tamb {

using namespace chat_detail;

// --- Insertions -------------------------------------------------------------------

void AssistantState::appendToDraft(const std::string &text, const std::string &actionName)
{
    // The undo captures the whole draft, so undoing puts back the earlier text as it stood instead
    // of cutting off a suffix that may have changed since.
    const std::string previous = m_composer.draft;
    setDraft(m_composer.draft + text);
    composerUndo.registerUndo(actionName, [previous](AssistantState &chat) { chat.setDraft(previous); });
}

// Appends the quote as a paragraph of its own, adding just the newlines the draft lacks: "a" gets
// two, "a\n" gets one, and an empty draft or one ending in a blank line gets none.
void AssistantState::insertQuote(const std::string &text)
{
    if (text.empty()) return;
    std::string separator;
    if (m_composer.draft.empty() || m_composer.draft.ends_with("\n\n")) separator = "";
    else if (m_composer.draft.ends_with("\n")) separator = "\n";
    else separator = "\n\n";
    appendToDraft(separator + text, "Insert Quote");
}

void AssistantState::insertPaths(const std::vector<std::string> &paths)
{
    // Returning here keeps an empty list from leaving an undo step that changes nothing.
    if (paths.empty()) return;
    std::string mentions;
    for (const std::string &path : paths) {
        if (!mentions.empty()) mentions += " ";
        mentions += mentionToken(path);
    }
    // The mentions are already joined by single spaces, so only the seam with the draft is open:
    // "see" gains a space before the first mention, "see " and "see\n" do not.
    const bool needsSpace = !m_composer.draft.empty() && !m_composer.draft.ends_with(" ") && !m_composer.draft.ends_with("\n");
    appendToDraft((needsSpace ? " " : "") + mentions, paths.size() == 1 ? "Insert Path" : "Insert Paths");
}

// --- Attachments --------------------------------------------------------------------

void AssistantState::addAttachment(AssistantAttachment attachment, int index, const std::string &actionName)
{
    // An undone removal passes the index it had then, and the list may have shrunk since: index 4
    // in a list of two becomes 2. The undo below records this clamped position, not the one asked
    // for.
    const int at = std::clamp(index, 0, int(m_composer.attachments.size()));
    // Moved, not copied: each attachment holds a whole encoded picture.
    std::vector<AssistantAttachment> attachments = std::move(m_composer.attachments);
    attachments.insert(attachments.begin() + at, std::move(attachment));
    setAttachments(std::move(attachments));
    // addAttachment and removeAttachment register each other as their inverse, under the same
    // action name, so a step can be played in both directions.
    composerUndo.registerUndo(actionName, [at, actionName](AssistantState &chat) { chat.removeAttachment(at, actionName); });
    scheduleDraftSave();
}

void AssistantState::removeAttachment(int index, const std::string &actionName)
{
    // A recorded undo may name a position that no longer exists; it then changes nothing and
    // registers no step.
    if (index < 0 || index >= int(m_composer.attachments.size())) return;
    std::vector<AssistantAttachment> attachments = std::move(m_composer.attachments);
    // Taken out before the erase, because the undo step below must own the whole attachment to be
    // able to put it back.
    AssistantAttachment removed = std::move(attachments[size_t(index)]);
    attachments.erase(attachments.begin() + index);
    setAttachments(std::move(attachments));
    composerUndo.registerUndo(actionName, [index, actionName, removed](AssistantState &chat) {
        chat.addAttachment(removed, index, actionName);
    });
    scheduleDraftSave();
}

void AssistantState::removeAttachmentWithID(const std::string &id)
{
    for (size_t i = 0; i < m_composer.attachments.size(); ++i)
        if (m_composer.attachments[i].id == id) {
            // The call replaces the list this loop walks, so the loop must end right after it.
            removeAttachment(int(i), "Remove Image");
            return;
        }
}

// Returns false when there was nothing to remove, so a caller can tell whether the list changed.
bool AssistantState::removeLastAttachment()
{
    if (m_composer.attachments.empty()) return false;
    removeAttachment(int(m_composer.attachments.size()) - 1, "Remove Image");
    return true;
}

void AssistantState::attachImageFile(std::string path)
{
    // The file is read on the image queue, never here: opened without
    // blocking, it must be a regular file within the size cap (a pipe or a
    // device named like a picture would hang the reader).
    prepareAttachment([path = std::move(path)]() -> std::optional<AssistantAttachment> {
        std::optional<AssistantAttachment> made;
        // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer, and O_CLOEXEC
        // keeps the descriptor out of programs started meanwhile.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) return made;
        struct stat info {};
        // The checks ask the open descriptor, not the path, so they describe the very file that is
        // read. The read is capped again because the file can grow after its size was taken.
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= maxImageFileBytes)
            if (std::optional<std::string> bytes = readUpTo(descriptor, size_t(maxImageFileBytes)))
                made = composer_images::attachmentFromImage(*bytes, maxAttachmentSide);
        ::close(descriptor);
        return made;
    });
}

// For a picture already in memory; it shares the limit, the queue and the insertion with
// attachImageFile.
void AssistantState::attachImage(std::string encoded)
{
    prepareAttachment([encoded = std::move(encoded)] { return composer_images::attachmentFromImage(encoded, maxAttachmentSide); });
}

void AssistantState::prepareAttachment(std::function<std::optional<AssistantAttachment>()> make)
{
    // Pictures still in preparation count as taken places. With a cap of 5, three attached and two
    // pending refuse another, though the list shows only three.
    if (int(m_composer.attachments.size()) + m_composer.pendingAttachments >= maxAttachments) return;
    ++m_composer.pendingAttachments;
    // Decoding, scaling and encoding a photo, storing it and making its
    // Base64 key take far longer than a frame: all of it runs on the image
    // queue, whose single thread keeps the pictures in the order they were
    // attached. The main thread only inserts the finished attachment.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    DispatchQueue *main = &m_hub->queue();
    AssistantImageStore *store = &m_hub->imageStore();
    // The work holds the chat weakly and locks it only back on the main queue, so a chat closed
    // meanwhile is neither kept alive nor touched from the image queue.
    composer_images::imageQueue().async([weak, main, store, make = std::move(make)] {
        std::optional<AssistantAttachment> made = make();
        // Stored here, so the main thread never hashes or encodes it; a
        // failed store leaves it to the next save.
        std::optional<std::string> key = made ? store->store(made->data) : std::nullopt;
        // Null stands for a picture that could not be made. It still travels to the main queue,
        // where its pending place has to be given back.
        auto attachment = made ? std::make_shared<AssistantAttachment>(std::move(*made)) : nullptr;
        main->async([weak, attachment, key = std::move(key)] {
            auto chat = weak.lock();
            if (!chat) return;
            // Comes before every early return below; otherwise a failed picture would occupy a
            // place for good.
            --chat->m_composer.pendingAttachments;
            // The cap is tested again because the list can grow during preparation: undoing a
            // removal goes through addAttachment, which tests no cap.
            if (!attachment || int(chat->m_composer.attachments.size()) >= maxAttachments) return;
            // The key and the hold are in place before addAttachment schedules the draft save.
            if (key) {
                chat->m_saving.attachmentKeys[attachment->id] = *key;
                chat->holdImage(*key);
            }
            chat->addAttachment(std::move(*attachment), int(chat->m_composer.attachments.size()), "Attach Image");
        });
    });
}

// --- Presentation and focus ----------------------------------------------------------

std::optional<std::string> AssistantState::composerPlaceholder() const
{
    // The order is the priority: a suggested next move shows even while a reply is running, and
    // the opening question appears only in an idle chat without messages.
    if (m_nextMove.suggestion) return m_nextMove.suggestion;
    if (m_turnState.isResponding) return std::string("Queue a message\xE2\x80\xA6");
    if (m_messages.empty()) return std::string("Where do you want to go today?");
    return std::nullopt;
}

void AssistantState::carryComposerSelection()
{
    const ChatRange range = m_presentation.composerSelection();
    m_composer.carriedSelection = range;
    // The carried selection expires if nobody takes it. The comparison spares a different range
    // that was carried after this timer started.
    after(1.0, [range](AssistantState &chat) {
        if (chat.m_composer.carriedSelection == range) chat.m_composer.carriedSelection.reset();
    });
}

std::optional<ChatRange> AssistantState::takeCarriedSelection()
{
    // Reading it also clears it, so one carried selection is applied at most once.
    std::optional<ChatRange> carried = m_composer.carriedSelection;
    m_composer.carriedSelection.reset();
    return carried;
}

void AssistantState::setComposerDrop(std::optional<ComposerDrop> drop)
{
    // Observers are notified only when the setter returns true.
    if (m_presentation.setComposerDrop(std::move(drop))) notify(Field::ComposerDropHover);
}

void AssistantState::focusComposer() { composerFocus().request(); }

void AssistantState::releaseComposerFocus(const std::string &owner) { composerFocus().release(owner); }

void ComposerFocus::request()
{
    // Only the first request of a measured tab switch is stamped; later ones leave its time alone.
    if (tabSwitchTiming && !tabSwitchTiming->focusedAt)
        tabSwitchTiming->focusedAt =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The caret is sent to the end only when the field lacks focus, so a repeated request does not
    // move it while someone is typing. With no handler mounted, the request is remembered in
    // pending.
    if (handler) handler(!hasFocus);
    else pending = true;
}

// Mounted hooks form a stack. If A mounts and then B, B answers requests and A waits in m_earlier
// until B is released.
void ComposerFocus::mount(std::string name, std::function<void(bool caretToEnd)> hook)
{
    if (owner && handler) m_earlier.emplace_back(*owner, std::move(handler));
    owner = std::move(name);
    handler = std::move(hook);
}

void ComposerFocus::release(const std::string &name)
{
    // A name that is not on top leaves the current handler alone and only drops its waiting
    // entries, so an owner that goes away late cannot take the focus hook from its successor.
    if (owner != name) {
        std::erase_if(m_earlier, [&](const auto &each) { return each.first == name; });
        return;
    }
    // Cleared before looking at the stack, so releasing the last owner leaves neither a name nor a
    // hook behind.
    handler = nullptr;
    owner.reset();
    if (m_earlier.empty()) return;
    owner = std::move(m_earlier.back().first);
    handler = std::move(m_earlier.back().second);
    m_earlier.pop_back();
}

} // namespace tamb
