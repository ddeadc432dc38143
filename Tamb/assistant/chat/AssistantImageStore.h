#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tamb {

// The shared folder of images attached to chats. A chat file names each
// image by its key, "<64 lower-case hex digits of SHA-256>.png"; the bytes
// live here once. The folder is private (0700, files 0600) and kept under a
// size cap by deleting the images stored longest ago — but never one that a
// saved chat still names or a live chat holds (its composer, its queue, a
// save still on its way), so a cap can never silently strip a chat of its
// pictures. The cap is enforced off the caller's thread, on a queue of the
// store's own ("org.tamb.assistantimages"). Any thread.
class AssistantImageStore {
public:
    static constexpr long long maxBytes = 67108864; // 64 MiB

    // `referencedKeys` answers the keys saved chats still name; empty: the
    // keys found in the transcript folder `transcriptFolder`, when given.
    AssistantImageStore(std::optional<std::string> folder, std::optional<std::string> transcriptFolder = std::nullopt);
    // Waits for a prune still running.
    ~AssistantImageStore();
    AssistantImageStore(const AssistantImageStore &) = delete;
    AssistantImageStore &operator=(const AssistantImageStore &) = delete;

    // The application's store: the "AssistantImages" storage folder.
    static AssistantImageStore &shared();

    const std::optional<std::string> &folder() const { return m_folder; }

    // Reads the image of a key; nothing for a malformed key, a missing
    // file, or anything but a regular file (a planted link is not followed).
    std::optional<std::string> read(std::string_view key) const;
    // Stores the bytes and returns their key; an image already there (same
    // name and size) only has its date refreshed. Nothing when the folder is
    // missing or the write fails.
    std::optional<std::string> store(std::string_view bytes) const;
    // The file of a well-formed key ("<64 lower-case hex digits>.png");
    // any other text is refused without touching the disk.
    std::optional<std::string> fileForKey(std::string_view key) const;
    static bool isValidKey(std::string_view key);
    static std::string keyFor(std::string_view bytes);
    // Marks an image as used now, so the cap counts it as new.
    void touch(std::string_view key) const;
    // A live chat needs the image (counted: each hold is released once).
    void hold(const std::string &key) const;
    void release(const std::string &key) const;
    // Deletes the oldest images neither referenced nor held until the folder
    // is within the cap. Blocking; store() runs it on the store's queue.
    void prune() const;
    // Waits until queued prunes have run (tests).
    void waitUntilIdle() const;
    // The image keys named by the chat files in `transcriptFolder`.
    static std::set<std::string> keysNamedIn(const std::string &transcriptFolder);
    // The keys one chat file names; empty when it cannot be read.
    static std::set<std::string> keysNamedInFile(const std::string &file);
    // Deletes those of `keys` that no saved chat names and no live chat
    // holds (a deleted chat's pictures). Without a way to know the saved
    // chats' keys, nothing is deleted. Blocking.
    void discard(const std::set<std::string> &keys) const;

    std::function<std::set<std::string>()> referencedKeys;

private:
    struct Shared;
    std::optional<std::string> m_folder;
    std::optional<std::string> m_transcriptFolder;
    std::unique_ptr<Shared> m_shared;
};

} // namespace tamb
