#pragma once

#include <map>
#include <string>

namespace tamb {

struct PendingMessage;

// What each queued row of a transcript was last made from, by row key, so
// a queued message that changed is measured again while one that stayed
// keeps its row; and the room the picture last kept under the queue.
// Main thread.
class QueuedRowStamps {
public:
    // What a queued row is made from: its pictures' count, its text, and
    // whether it is the next in line.
    static std::string signatureOf(const PendingMessage &message, bool next);

    // The rows were all built again: they start a new set of stamps.
    void clear() { m_signatures.clear(); }
    void note(const std::string &key, std::string signature) { m_signatures[key] = std::move(signature); }
    // The row under `key` was made from something else than `signature`
    // (a row not met before was not).
    bool changed(const std::string &key, const std::string &signature) const;
    // The queue's rows as they are now made, in the place of those before.
    void replace(std::map<std::string, std::string> signatures) { m_signatures = std::move(signatures); }

    double appliedInset() const { return m_appliedInset; }
    void setAppliedInset(double inset) { m_appliedInset = inset; }

private:
    std::map<std::string, std::string> m_signatures;
    double m_appliedInset = 0;
};

} // namespace tamb
