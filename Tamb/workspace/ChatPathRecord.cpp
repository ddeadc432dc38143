/*
 * Keeps one answer per path for the current basis and collects the paths that failed, so that
 * epoch has something to judge when the files change.
 */
#include "workspace/ChatPathRecord.h"

namespace tamb {

bool ChatPathRecord::resolve(const std::string &path, Basis basis, const std::function<bool(const std::string &)> &resolves)
{
    if (basis != m_basis || m_answers.size() >= kAnswerLimit) {
        m_answers.clear();
        m_basis = std::move(basis);
    }
    auto [answer, asked] = m_answers.try_emplace(path, false);
    if (asked) answer->second = resolves(path);
    // Noted on a kept answer too, since epoch empties the set but leaves the answers.
    if (!answer->second) noteUnresolved(path);
    return answer->second;
}

void ChatPathRecord::noteUnresolved(const std::string &path)
{
    if (m_overflowed) return;
    if (path.find(' ') != std::string::npos) return;
    if (m_unresolvedPaths.size() < kUnresolvedPathLimit) {
        m_unresolvedPaths.insert(path);
        return;
    }
    m_overflowed = true;
    m_unresolvedPaths.clear();
}

int64_t ChatPathRecord::epoch(int64_t filesGeneration, const std::function<bool()> &moves)
{
    if (filesGeneration == m_judgedGeneration) return m_epoch;
    // Stored before moves is asked, so that a no also settles this generation.
    m_judgedGeneration = filesGeneration;
    if (!moves()) return m_epoch;
    m_unresolvedPaths.clear();
    m_overflowed = false;
    return ++m_epoch;
}

} // namespace tamb
