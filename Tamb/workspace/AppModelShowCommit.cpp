// A commit opened from a blame column or a commit card: git's patch of it,
// shown as a generated document of the window.

#include "workspace/AppModel.h"

#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "foundation/Utf8.h"
#include "git/GitBlame.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>

namespace tamb {

std::string AppModel::commitTabName(const BlameCommit &commit)
{
    std::string name = commit.sha.substr(0, 8) + " " + commit.summary;
    std::replace(name.begin(), name.end(), '/', '-');
    return leadingGraphemes(name, 60);
}

void AppModel::showCommit(const BlameCommit &commit, const std::string &url)
{
    const std::optional<GitRepositoryLocation> repository = enclosingGitRepository(url);
    if (!repository) return;
    // The hash comes from text a person or an agent wrote: only an object
    // name may reach git, never an option or a path.
    if (!isHexObjectName(commit.sha)) {
        Log::app().error("show commit: refused \"" + leadingGraphemes(decodeUtf8Lossy(commit.sha), 80) +
                         "\", which is no commit hash");
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    queue.async([commit, root = repository->root, weak, main] {
        GitResult<std::string> patch = GitCommand::runData({"show", "--patch", "--no-color", "--end-of-options", commit.sha, "--"},
                                                           root, std::nullopt, GitCommand::kQueryTimeout);
        if (!patch) {
            Log::app().info("show commit " + commit.sha.substr(0, 8) + ": " + patch.error().message());
            return;
        }
        if (patch->empty()) return;
        DispatchQueue::asyncIfAlive(main, [weak, root, text = decodeUtf8Lossy(*patch), name = commitTabName(commit)] {
            if (auto model = weak.lock()) model->panesAndTabs().openTransientDocument(name, "diff", text, root);
        });
    });
}

} // namespace tamb
